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
#include "link/Link.h"
#include "ui/common/Language.h"
#include "ui/common/Settings.h"
#include "ui/main/WindowPanel.h"

namespace Ui {
class frmMain;
}

class QMenuBar;
class QMenu;
class QAction;

class frmMain : public QWidget, private tq::MonitorSink, private tq::MessageSink {
    Q_OBJECT

  public:
    // On the Qt clock and timers.
    explicit frmMain(QWidget* parent = nullptr);
    // On the given clock, timers and pump (tests pass simulated ones).
    explicit frmMain(tq::LinkTiming timing, QWidget* parent = nullptr);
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
    // The tool windows ("scan", "batch", "live", "records") come from a factory the program
    // installs, so the window library does not depend on them. One window of each, deleted when
    // closed.
    using ToolFactory = std::function<QWidget*(const QString& tool, frmMain& main)>;
    static void setToolFactory(ToolFactory factory);
    void openTool(const QString& tool);
    QWidget* tool(const QString& name) const;
    bool saveMonitor(const QString& file);
    void chooseLanguage(tq::Language lang);
    QString aboutText() const;

    // Whether the port panel holds `port` open, as the tool windows ask.
    bool holdsPort(int port) const;
    // Sets port, rate, parity, stop bits and Slaveaddr and opens the port, as the operator would.
    // False when the port is not in the list or the rate is not in the rate list.
    bool usePort(int port, int baud, int parityPos, int stopPos, int station);

    // Also print every line written to the monitor box on stdout (UTF-8, flushed per line).
    // Switched on, it first prints what the box already holds (the lines of the first port probe).
    void setMonitorStdout(bool on);

    void SetButtonState();
    void AppendMonitor(std::string_view text);
    // The hidden auto-search button's click: a port and rate scan by a fresh engine.
    void Command1_Click();

    // The link and its parts, for tests: null after unload.
    tq::Link* link() const { return m_link.get(); }
    tq::cComm* comm() const { return m_link ? &m_link->comm() : nullptr; }
    tq::cAutoComm* detector() const { return m_link ? m_link->detector() : nullptr; }
    tq::Exchange* exchange() const { return m_link ? &m_link->exchange() : nullptr; }
    tq::ReplyWatch* replyWatch() const { return m_link ? &m_link->replyWatch() : nullptr; }
    tq::Timer& timer1() { return *m_timing.timer1; }
    tq::Timer& pollTimer() { return *m_timing.pollTimer; }
    tq::EventPump& eventPump() { return *m_timing.pump; }
    tq::Clock& clock() { return *m_timing.clock; }
    tq::Panel& panel() { return *m_panel; }
    std::int32_t PendingKind() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void appendText(std::string_view text) override;
    void appendMessage(const tq::Message& line) override;
    void appendShown(const QString& shown);
    void mirror(const QString& shown);
    void boundMonitor();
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
    // The window's part of the detection events; the link has written their monitor lines.
    void oAC_Found(std::int32_t ComPort, std::int32_t Baudrate);
    void oAC_AllOK();

    static ToolFactory& toolFactory();

    std::unique_ptr<Ui::frmMain> ui;
    tq::LinkTiming m_timing;  // outlives the link that runs on it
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
    QAction* m_recordsAction = nullptr;
    QAction* m_saveMonitorAction = nullptr;
    QAction* m_chineseAction = nullptr;
    QAction* m_englishAction = nullptr;
    QAction* m_aboutAction = nullptr;
    QAction* m_makerAction = nullptr;
    tq::Settings m_settings;
    tq::DeviceKeys m_keys;
    std::unique_ptr<tq::WindowPanel> m_panel;
    std::unique_ptr<tq::Link> m_link;
    bool m_monitorStdout = false;
    int m_monitorLines = 20000;    // the box keeps this many lines
    long long m_droppedLines = 0;  // older lines dropped from the box so far
};
