#pragma once
// The operator window: port panel, request buttons, value boxes and the monitor box.
#include <QMessageBox>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/exchange.h"
#include "device/device.h"
#include "ui/Settings.h"
#include "ui/WindowPanel.h"
#include "ui/qt_timing.h"

namespace Ui {
class frmMain;
}

namespace tq {
class cComm;
class cAutoComm;
}  // namespace tq

class frmMain : public QWidget, private tq::MonitorSink, private tq::MessageSink {
    Q_OBJECT

  public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // Every message box of the window goes through here; tests install a hook that records it.
    // An empty hook restores the real modal boxes.
    using MessageHook =
        std::function<void(const QString& text, const QString& title, QMessageBox::Icon icon)>;
    static void setMessageHook(MessageHook hook);
    // Title of every box but "未发现串口!": the application's title.
    static QString applicationTitle();
    static QString caption(const QString& makerHost);

    // Also print every line written to the monitor box on stdout (UTF-8, flushed per line).
    void setMonitorStdout(bool on) { m_monitorStdout = on; }

    void SetButtonState();
    void AppendMonitor(std::string_view text);
    // The hidden auto-search button's click: a port and rate scan by a fresh engine.
    void Command1_Click();

    // What the detection wiring and the tests reach: null after unload.
    tq::cComm* comm() const { return oComm.get(); }
    tq::cAutoComm* detector() const { return oAC.get(); }
    tq::Exchange* exchange() const { return m_exchange.get(); }
    tq::Timer& timer1() { return Timer1; }
    tq::Timer& pollTimer() { return timerPCComm; }
    tq::EventPump& eventPump() { return m_pump; }
    tq::Clock& clock() { return m_clock; }
    tq::Panel& panel() { return *m_panel; }
    std::int32_t PendingKind() const;
    float Nums = 0.0f;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void appendText(std::string_view text) override;
    void showMessage(std::string_view text, tq::MsgIcon icon, std::string_view title) override;
    void showBox(const QString& text, const QString& title, QMessageBox::Icon icon);

    void applyFonts();
    void connectControls();
    void Form_Load();
    void Form_Unload();
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    void Command23_Click();
    void Command24_Click();
    void Command56_Click();
    void bt_Guard();
    void runRequest(const std::string& button);
    void connectDetector();
    void oAC_StartDetect(std::int32_t ComPort, std::int32_t Baudrate);
    void oAC_EndDetect(std::int32_t ComPort, std::int32_t Baudrate, bool isOK);
    void oAC_RecvData(tq::Bytes& outData, bool& isContinue);
    void oAC_AllOK();

    std::unique_ptr<Ui::frmMain> ui;
    tq::QtClock m_clock;
    tq::QtTimer timerPCComm;
    tq::QtTimer Timer1;
    tq::QtEventPump m_pump;
    tq::Settings m_settings;
    tq::DeviceKeys m_keys;
    std::unique_ptr<tq::WindowPanel> m_panel;
    std::unique_ptr<tq::cAutoComm> oAC;
    std::unique_ptr<tq::cComm> oComm;
    std::unique_ptr<tq::Exchange> m_exchange;
    bool m_monitorStdout = false;
};
