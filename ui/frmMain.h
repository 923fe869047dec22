#pragma once
// The operator window: port panel, request buttons, value boxes and the monitor box.
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "core/exchange.h"
#include "core/reply_watch.h"
#include "device/device.h"
#include "ui/Language.h"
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

class QMenuBar;
class QMenu;
class QAction;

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
    // A message box of any of the program's windows, through the same hook.
    static void notify(QWidget* parent, const QString& text,
                       QMessageBox::Icon icon = QMessageBox::Warning);
    // Title of every box but "未发现串口!": the application's title.
    static QString applicationTitle();
    static QString caption(const QString& makerHost);

    // The form's own area below the menu bar: 666 x 655, every control at its layout place.
    QWidget* clientArea() const { return m_client; }
    QMenuBar* menuBar() const { return m_menuBar; }

    // Menu actions, for the start-up options and the tests.
    // The tool windows ("scan", "batch", "live") come from a factory the program installs, so the
    // window library does not depend on them. One window of each, deleted when closed.
    using ToolFactory = std::function<QWidget*(const QString& tool, frmMain& main)>;
    static void setToolFactory(ToolFactory factory);
    void openTool(const QString& tool);
    QWidget* tool(const QString& name) const;
    bool saveMonitor(const QString& file);
    void chooseLanguage(tq::Language lang);
    QString aboutText() const;

    // The port panel as the tool windows see it: what is chosen, and whether a port is held open.
    struct PortChoice {
        int port = 0;  // 0: none chosen
        int baud = 9600;
        int parityPos = 0;  // None, Odd, Even
        int stopPos = 0;    // 1, 2
        QString station;    // Slaveaddr as typed
    };
    PortChoice portChoice() const;
    bool holdsPort(int port) const;
    // Sets port, rate, parity, stop bits and Slaveaddr and opens the port, as the operator would.
    // False when the port is not in the list or the rate is not in the rate list.
    bool usePort(int port, int baud, int parityPos, int stopPos, int station);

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
    tq::ReplyWatch* replyWatch() const { return m_replyWatch.get(); }
    tq::Timer& timer1() { return Timer1; }
    tq::Timer& pollTimer() { return timerPCComm; }
    tq::EventPump& eventPump() { return m_pump; }
    tq::Clock& clock() { return m_clock; }
    tq::Panel& panel() { return *m_panel; }
    std::int32_t PendingKind() const;
    float Nums = 0.0f;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void appendText(std::string_view text) override;
    void showMessage(std::string_view text, tq::MsgIcon icon, std::string_view title) override;
    void showBox(const QString& text, const QString& title, QMessageBox::Icon icon);

    void applyFonts();
    void buildMenus();
    void retranslate();
    void retranslateMenus();
    void saveMonitorAs();
    void showAbout();
    void connectControls();
    void Form_Load();
    void Form_Unload();
    int fillPortList();

  public:
    void refreshPortList();

  private:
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

    static ToolFactory& toolFactory();

    std::unique_ptr<Ui::frmMain> ui;
    std::map<QString, QPointer<QWidget>> m_tools;
    QWidget* m_client = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_settingsMenu = nullptr;
    QMenu* m_languageMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_scanAction = nullptr;
    QAction* m_batchAction = nullptr;
    QAction* m_liveAction = nullptr;
    QAction* m_saveMonitorAction = nullptr;
    QAction* m_chineseAction = nullptr;
    QAction* m_englishAction = nullptr;
    QAction* m_aboutAction = nullptr;
    QAction* m_makerAction = nullptr;
    tq::QtClock m_clock;
    tq::QtTimer timerPCComm;
    tq::QtTimer Timer1;
    tq::QtEventPump m_pump;
    tq::QtTimer m_replyTimer;
    tq::Settings m_settings;
    tq::DeviceKeys m_keys;
    std::unique_ptr<tq::WindowPanel> m_panel;
    std::unique_ptr<tq::cAutoComm> oAC;
    std::unique_ptr<tq::cComm> oComm;
    std::unique_ptr<tq::Exchange> m_exchange;
    std::unique_ptr<tq::ReplyWatch> m_replyWatch;
    std::optional<tq::Bytes> m_replyThisTick;
    bool m_monitorStdout = false;
};
