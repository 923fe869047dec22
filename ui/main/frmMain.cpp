/*
 * Builds the form under a menu bar, turns clicks into calls on the serial link and writes what the
 * link reports into the monitor box. The constructor prepares widgets, menus, keys and panel
 * first; Form_Load then creates the link from them and lists the ports. Form_Unload destroys the
 * link when the window closes or is destroyed, so the port and request handlers test m_link before
 * using it. Text for the monitor ends in appendShown, which inserts it, trims old lines and copies
 * it to stdout when asked. Message boxes pass through one hook that can replace them.
 */
#include "ui/main/frmMain.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTextCursor>
#include <cstdio>
#include <string>
#include <vector>

#include "detect/cAutoComm.h"
#include "serial/cComm.h"
#include "serial/sio.h"
#include "tq417_version.h"
#include "ui/common/AppIcon.h"
#include "ui/common/FitLabel.h"
#include "ui/common/Fonts.h"
#include "ui/common/Language.h"
#include "ui/common/Placement.h"
#include "ui/common/PortComboBox.h"
#include "ui/main/Keyboard.h"
#include "ui/main/ModOpenFile.h"
#include "ui/main/qt_timing.h"
#include "ui_frmMain.h"

namespace {

// A function-local static is built on first use and is shared by all windows, so the hook can be
// set before a window exists and notify can reach it without one.
frmMain::MessageHook& messageHook() {
    static frmMain::MessageHook hook;
    return hook;
}

QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

void frmMain::setMessageHook(MessageHook hook) { messageHook() = std::move(hook); }

// With a hook set this returns as soon as the hook does; without one, exec blocks until the box is
// answered.
void frmMain::notify(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
    if (messageHook()) {
        messageHook()(text, applicationTitle(), icon);
        return;
    }
    QMessageBox box(icon, applicationTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

QString frmMain::applicationTitle() {
    const QString t = QGuiApplication::applicationDisplayName();
    return t.isEmpty() ? tq::Settings::defaultAppName() : t;
}

QString frmMain::caption(const QString& makerHost) {
    return tr("TQ417 热敏电阻变送器 调试软件 ") + makerHost + QStringLiteral(" V1.0");
}

// Takes Qt's clock and timers; the other constructor does the work and accepts timing from the
// caller.
frmMain::frmMain(QWidget* parent) : frmMain(tq::qtLinkTiming(), parent) {}

frmMain::frmMain(tq::LinkTiming timing, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::frmMain>()), m_timing(std::move(timing)) {
    tq::installFontSubstitutes();
    // The form is the client area; the menu bar sits above it and the window grows by its height,
    // so every control keeps its layout coordinates.
    m_client = new QWidget(this);
    ui->setupUi(m_client);
    // A log: its own insertions must not pile up in an undo history as well.
    ui->txtMonitor->setUndoRedoEnabled(false);
    m_monitorLines = m_settings.monitorLines();
    // The label is fitted to its text after this, because the size it needs depends on the final
    // font.
    applyFonts();
    tq::fitLabelToText(*ui->Label5);
    m_menuBar = new QMenuBar(this);
    buildMenus();
    // The bar's height depends on its entries, so it is asked for once the menus are built. With a
    // bar of 25 pixels and a form of 600, the form moves to y = 25 and the window is 625 high.
    const int menuHeight = m_menuBar->sizeHint().height();
    m_menuBar->setGeometry(0, 0, m_client->width(), menuHeight);
    m_client->move(0, menuHeight);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(m_client->width(), m_client->height() + menuHeight);
    setWindowTitle(caption(m_settings.makerHost()));
    setWindowIcon(tq::programIcon());
    tq::centreOnScreen(*this);
    // This works on the boxes and buttons that exist at the time of the call, so it has to follow
    // setupUi.
    tq::applyKeyboardHabits(*this);

    m_keys = m_settings.deviceKeys();
    m_panel = std::make_unique<tq::WindowPanel>(*this, [this](const QString& text) {
        showBox(text, applicationTitle(), QMessageBox::NoIcon);
    });
    // A selection made by code gets the same guard as a click. It matters when the position stays
    // the same, since the list then emits no currentIndexChanged.
    m_panel->onListClick = [this](const QString& list) {
        if (list == QLatin1String("bt")) bt_Guard();
    };
    connectControls();
    Form_Load();
}

// After a normal close the link is already gone and this call returns at once. Otherwise it
// destroys the link while the window's other members, which the link was built from, still exist.
frmMain::~frmMain() { Form_Unload(); }

// Designer fonts carry whole points only; the exact sizes (14.25, 10.5, 27.75) ride along as a
// property. Every control gets its own font, so a group's caption size does not reach its children.
void frmMain::applyFonts() {
    // findChildren leaves out the widget it is called on, so the client area is added by hand.
    QList<QWidget*> widgets = m_client->findChildren<QWidget*>();
    widgets.prepend(m_client);
    for (QWidget* w : widgets) {
        const QVariant pt = w->property("pointSizeF");
        if (!pt.isValid()) continue;
        QFont f = w->font();
        f.setPointSizeF(pt.toDouble());
        w->setFont(f);
    }
}

// The entries are created without text and retranslateMenus fills them at the end, so the first
// build and a later language change share one set of titles.
void frmMain::buildMenus() {
    m_toolsMenu = m_menuBar->addMenu(QString());
    m_scanAction = m_toolsMenu->addAction(QString(), this, [this] { openTool("scan"); });
    m_batchAction = m_toolsMenu->addAction(QString(), this, [this] { openTool("batch"); });
    m_liveAction = m_toolsMenu->addAction(QString(), this, [this] { openTool("live"); });
    m_recordsAction = m_toolsMenu->addAction(QString(), this, [this] { openTool("records"); });
    m_toolsMenu->addSeparator();
    m_saveMonitorAction = m_toolsMenu->addAction(QString(), this, &frmMain::saveMonitorAs);

    m_settingsMenu = m_menuBar->addMenu(QString());
    m_languageMenu = m_settingsMenu->addMenu(QString());
    auto* languages = new QActionGroup(this);
    // The language names are written in their own language, whatever the current one is.
    m_chineseAction = m_languageMenu->addAction(QString::fromUtf8("中文"), this,
                                                [this] { chooseLanguage(tq::Language::Chinese); });
    m_englishAction = m_languageMenu->addAction(QStringLiteral("English"), this,
                                                [this] { chooseLanguage(tq::Language::English); });
    for (QAction* a : {m_chineseAction, m_englishAction}) {
        a->setCheckable(true);
        languages->addAction(a);
    }

    m_helpMenu = m_menuBar->addMenu(QString());
    m_aboutAction = m_helpMenu->addAction(QString(), this, &frmMain::showAbout);
    m_makerAction = m_helpMenu->addAction(
        QString(), this, [this] { tq::ShellOpen(m_settings.makerUrl(), QString(), 1); });
    retranslateMenus();
}

void frmMain::retranslateMenus() {
    m_toolsMenu->setTitle(tr("工具"));
    m_scanAction->setText(tr("总线扫描…"));
    m_batchAction->setText(tr("批量调试…"));
    m_liveAction->setText(tr("实时曲线…"));
    m_recordsAction->setText(tr("调试记录…"));
    m_saveMonitorAction->setText(tr("保存监视记录…"));
    m_settingsMenu->setTitle(tr("设置", "menu"));
    m_languageMenu->setTitle(tr("语言"));
    m_helpMenu->setTitle(tr("帮助"));
    m_aboutAction->setText(tr("关于…"));
    m_makerAction->setText(m_settings.makerUrl());
    // Uses the same test as ShellOpen, so the entry is grey when a click on it would be refused.
    m_makerAction->setEnabled(tq::isOpenableWebAddress(m_settings.makerUrl()));
    const bool english = tq::currentLanguage() == tq::Language::English;
    // setChecked does not emit triggered, so moving the mark here does not call chooseLanguage
    // again.
    m_chineseAction->setChecked(!english);
    m_englishAction->setChecked(english);
    // The tool entries stay grey while no factory is set. This is looked at only when the menus
    // are translated, so the factory has to be installed before the window is built.
    for (QAction* a : {m_scanAction, m_batchAction, m_liveAction, m_recordsAction})
        a->setEnabled(static_cast<bool>(toolFactory()));
}

void frmMain::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange && m_menuBar) retranslate();
    QWidget::changeEvent(event);
}

// The form's retranslation also puts back the boxes' initial texts: keep what they hold.
void frmMain::retranslate() {
    std::vector<std::pair<QLineEdit*, QString>> boxes;
    for (QLineEdit* e : m_client->findChildren<QLineEdit*>()) boxes.emplace_back(e, e->text());
    const QString monitor = ui->txtMonitor->toPlainText();
    const int cursor = ui->txtMonitor->textCursor().position();
    std::vector<std::pair<QComboBox*, int>> lists;
    for (QComboBox* c : m_client->findChildren<QComboBox*>())
        lists.emplace_back(c, c->currentIndex());
    {
        // Both the retranslation and the restored index can change bt's position for a moment. Its
        // signals are held back so that bt_Guard does not act on a passing value.
        const QSignalBlocker quiet(ui->bt);
        ui->retranslateUi(m_client);
        for (auto& [c, i] : lists) c->setCurrentIndex(i);
    }
    for (auto& [e, t] : boxes) e->setText(t);
    tq::fitLabelToText(*ui->Label5);
    ui->txtMonitor->setPlainText(monitor);
    QTextCursor c = ui->txtMonitor->textCursor();
    // characterCount includes the closing paragraph mark, so the last valid position is one less:
    // a text of 5 characters counts 6 and allows positions 0 to 5. The clamp covers a text that
    // came back shorter.
    c.setPosition(std::min(cursor, ui->txtMonitor->document()->characterCount() - 1));
    ui->txtMonitor->setTextCursor(c);
    setWindowTitle(caption(m_settings.makerHost()));
    retranslateMenus();
}

void frmMain::chooseLanguage(tq::Language lang) {
    // The choice is stored before the translation is loaded, so it is kept for the next start even
    // if loading fails now.
    m_settings.saveLanguage(lang);
    if (lang != tq::currentLanguage() && !tq::setLanguage(lang))
        showBox(tr("找不到英文翻译文件。"), applicationTitle(), QMessageBox::Warning);
    // The click has already moved the check mark. This puts it back on the language in force,
    // which matters when the change failed.
    retranslateMenus();
}

void frmMain::setToolFactory(ToolFactory factory) { toolFactory() = std::move(factory); }

frmMain::ToolFactory& frmMain::toolFactory() {
    static ToolFactory factory;
    return factory;
}

void frmMain::openTool(const QString& tool) {
    if (!toolFactory()) return;
    // The slot is a QPointer and the tool is deleted on close, so it turns null by itself and the
    // next call builds a new window. While the tool is open, the same window is shown and raised
    // again. If the factory returns null, the slot stays empty and the next call asks once more.
    QPointer<QWidget>& slot = m_tools[tool];
    if (!slot) {
        slot = toolFactory()(tool, *this);
        if (!slot) return;
        slot->setAttribute(Qt::WA_DeleteOnClose);
    }
    slot->show();
    slot->raise();
    slot->activateWindow();
}

// Null both for a tool that was not opened and for one that has been closed since.
QWidget* frmMain::tool(const QString& name) const {
    const auto it = m_tools.find(name);
    return it == m_tools.end() ? nullptr : it->second.data();
}

// A port that is merely chosen in the list does not count: it has to be open in this window.
bool frmMain::holdsPort(int port) const {
    return m_link && m_link->comm().PortOpen() && m_link->comm().PortNo() == port;
}

bool frmMain::usePort(int port, int baud, int parityPos, int stopPos, int station) {
    if (!m_link) return false;
    // Closing comes first because refreshPortList does nothing while the port is open. A false
    // return further down therefore leaves this window's port closed.
    if (m_link->comm().PortOpen()) cmdClosePort_Click();
    refreshPortList();
    // findText matches the whole entry, so COM1 does not find COM10. Busy ports are listed too, so
    // finding an entry does not mean that it will open.
    const int p = ui->ComboPort->findText(QStringLiteral("COM%1").arg(port));
    const int r = ui->Combt->findText(QString::number(baud));
    if (p < 0 || r < 0 || parityPos < 0 || parityPos > 2 || stopPos < 0 || stopPos > 1)
        return false;
    ui->ComboPort->setCurrentIndex(p);
    ui->Combt->setCurrentIndex(r);
    ui->Parity->setCurrentIndex(parityPos);
    ui->StopBit->setCurrentIndex(stopPos);
    ui->Slaveaddr->setText(QString::number(station));
    // Going through the click handler also saves the choice and updates the buttons. The handler
    // returns nothing, so success is read from the port itself.
    cmdOpenPort_Click();
    return m_link->comm().PortOpen();
}

void frmMain::saveMonitorAs() {
    const QString file = QFileDialog::getSaveFileName(this, tr("保存监视记录"), QString(),
                                                      tr("文本文件 (*.txt);;所有文件 (*)"));
    if (!file.isEmpty()) saveMonitor(file);
}

// UTF-8 with CR LF line ends, as the lines were written; nothing is replaced unless the whole
// text was written.
bool frmMain::saveMonitor(const QString& file) {
    QString text = ui->txtMonitor->toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        // The result of write needs no check: QSaveFile remembers a write error and commit then
        // returns false.
        out.write(text.toUtf8());
        if (out.commit()) return true;
    }
    showBox(tr("无法保存监视记录到 %1: %2").arg(QDir::toNativeSeparators(file), out.errorString()),
            applicationTitle(), QMessageBox::Warning);
    return false;
}

// What this build links and loads, each with its licence, and where the full texts are: the
// Windows zip carries them beside the programs, the Debian package in its copyright file.
QString frmMain::aboutText() const {
    QStringList lines{
        tr("TQ417 调试软件 %1\n构建: %2\nQt %3 (运行时 %4)")
            .arg(QStringLiteral(TQ417_VERSION), QStringLiteral(TQ417_BUILD),
                 QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion())),
        QString(),
        tr("版权所有 (c) %1。本程序按 MIT 许可证发布。").arg(QStringLiteral(TQ417_COPYRIGHT)),
        QString(),
        tr("使用的组件及其许可证:"),
        QStringLiteral("Qt 6 (Core, Gui, Widgets): LGPL-3.0"),
        tr("GCC C++ 运行库 (libstdc++, libgcc): GPL-3.0, 附 GCC 运行库例外 3.1"),
#ifdef _WIN32
        tr("mingw-w64 运行库: ZPL-2.1 及宽松许可证 (静态链接)"),
        tr("winpthreads: MIT, BSD-3-Clause (静态链接)"),
        QString(),
        tr("许可证全文见程序文件夹中的 LICENSE.txt 和 licenses 文件夹。"),
#else
        tr("GNU C 库 (glibc): LGPL-2.1+"),
        tr("Noto Sans CJK 字体: SIL Open Font License 1.1"),
        QString(),
        tr("许可证全文见 /usr/share/doc/tq417/copyright (本程序) 和 /usr/share/common-licenses "
           "(LGPL, GPL)。"),
#endif
    };
    return lines.join(QLatin1Char('\n'));
}

void frmMain::showAbout() { showBox(aboutText(), tr("关于"), QMessageBox::Information); }

void frmMain::connectControls() {
    ui->ComboPort->beforePopup = [this] { refreshPortList(); };
    connect(ui->cmdOpenPort, &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
    connect(ui->cmdClosePort, &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
    connect(ui->Command23, &QPushButton::clicked, this, &frmMain::Command23_Click);
    connect(ui->Command24, &QPushButton::clicked, this, &frmMain::Command24_Click);
    connect(ui->Command56, &QPushButton::clicked, this, &frmMain::Command56_Click);
    connect(ui->Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
    // The guard runs on a click, on a change of the text and on validation when focus leaves.
    connect(ui->bt, &QComboBox::activated, this, &frmMain::bt_Guard);
    connect(ui->bt, &QComboBox::currentIndexChanged, this, &frmMain::bt_Guard);
    ui->bt->installEventFilter(this);
    for (const std::string& name : tq::requestButtons()) {
        // A listed name without a button on the form is skipped. The name is captured by value, so
        // each button keeps its own after the loop has moved on.
        auto* button = findChild<QPushButton*>(QString::fromStdString(name));
        if (!button) continue;
        connect(button, &QPushButton::clicked, this, [this, name] { runRequest(name); });
    }
}

void frmMain::Form_Load() {
    // The window is passed twice, as the sink for monitor lines and as the sink for messages. The
    // timing objects, panel and keys go in by dereference, so they have to exist before this point
    // and stay until Form_Unload has reset the link.
    m_link = std::make_unique<tq::Link>(
        tq::LinkParts{*m_timing.clock, *m_timing.pollTimer, *m_timing.timer1, *m_timing.replyTimer,
                      *m_timing.pump, tq::posixSio(), static_cast<tq::MonitorSink&>(*this),
                      static_cast<tq::MessageSink&>(*this), *m_panel, m_keys});
    m_link->replyWatch().setTimeout(std::chrono::milliseconds(m_settings.replyTimeoutMs()));
    connectDetector();
    // An unplugged adapter closes the port behind the panel's back: show the closed state.
    m_link->comm().OnDeviceLost.connect([this] {
        SetButtonState();
        const QString line = tr("端口已断开 (设备已拔出或已不存在), 已关闭端口。");
        appendShown(line + QStringLiteral("\n"));
    });

    ui->StopBit->setCurrentIndex(0);
    ui->Parity->setCurrentIndex(0);
    SetButtonState();

    const int count = fillPortList();
    // A double-clicked program has no stderr: say in the log why a named device is not listed.
    for (const std::string& line : tq::sio_probeRefusals()) AppendMonitor(line);
    // The count includes busy ports, so the box appears only when nothing at all is listed. It
    // comes after the refusals so that they are in the log first, and without a hook it holds up
    // the constructor until it is answered.
    if (count <= 0) {
        showBox(tr("未发现串口!"), tr("警告"), QMessageBox::Information);
    } else {
        const int p = m_settings.comPort();
        // The setting is a position in the list, not a port number. A stored 4 with three ports
        // listed gives -1: nothing is chosen and an open click does nothing.
        ui->ComboPort->setCurrentIndex(p >= 0 && p < ui->ComboPort->count() ? p : -1);
    }
    // A stored rate position outside the list would leave the open click without a rate.
    const int b = m_settings.baudrate();
    ui->Combt->setCurrentIndex(b >= 0 && b < ui->Combt->count() ? b : 0);
}

// Lists the ports that can be opened now; the tooltip names the device, the adapter and its
// serial number where known. A port another window of this program holds is listed greyed, as
// busy. Returns how many are listed (the list is left alone when there are none).
int frmMain::fillPortList() {
    std::vector<std::int32_t> ports;
    const int count = m_link->comm().GetComPortList(ports);
    std::vector<int> entries(ports.begin(), ports.begin() + std::max(0, count));
    std::vector<int> busy;
    for (const auto& [n, device] : tq::sio_portMap())
        if (tq::sio_isOpen(n)) busy.push_back(n);
    // The count may be zero or negative here, and callers treat both as no ports. The old entries
    // are still in the list at this point.
    if (entries.empty() && busy.empty()) return count;
    entries.insert(entries.end(), busy.begin(), busy.end());
    // Busy ports were appended at the end and are sorted in by number: openable 1 and 4 with busy
    // 3 give COM1, COM3, COM4, with the middle one grey.
    std::sort(entries.begin(), entries.end());
    // Clearing loses the selection, and the first entry added to an empty list becomes the current
    // one. Callers therefore have to set the selection again afterwards.
    ui->ComboPort->clear();
    auto* model = qobject_cast<QStandardItemModel*>(ui->ComboPort->model());
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        const int n = entries[static_cast<std::size_t>(i)];
        QString tip = qs(tq::sio_devicePath(n).value_or(std::string()));
        QStringList about;
        if (const std::string desc = tq::sio_deviceDescription(n); !desc.empty()) about << qs(desc);
        if (const std::string sn = tq::sio_deviceSerialNumber(n); !sn.empty())
            about << tr("序列号 %1").arg(qs(sn));
        const bool held = std::find(busy.begin(), busy.end(), n) != busy.end();
        if (held) about << tr("本程序的另一个窗口正在使用");
        if (!about.isEmpty())
            tip += QStringLiteral(" (") + about.join(QStringLiteral(", ")) + QLatin1Char(')');
        ui->ComboPort->addItem(QStringLiteral("COM%1").arg(n));
        ui->ComboPort->setItemData(i, tip, Qt::ToolTipRole);
        // Greying needs the item model. A disabled entry cannot be picked by the user, but
        // setCurrentIndex can still select it.
        if (held && model)
            if (QStandardItem* item = model->item(i)) item->setEnabled(false);
    }
    return static_cast<int>(entries.size());
}

// Opening the list looks for ports again and keeps the port chosen, if it is still there.
void frmMain::refreshPortList() {
    if (!m_link || m_link->comm().PortOpen()) return;
    const QString chosen = ui->ComboPort->currentText();
    const QSignalBlocker quiet(ui->ComboPort);
    // With no ports fillPortList leaves the old entries alone, so they are removed here. A chosen
    // port that has gone is not found, and index -1 then leaves the list without a selection.
    if (fillPortList() <= 0) ui->ComboPort->clear();
    ui->ComboPort->setCurrentIndex(ui->ComboPort->findText(chosen));
}

void frmMain::Form_Unload() {
    if (!m_link) return;
    // Requests are cancelled while the port is still open, then it is closed, then the link goes;
    // cmdClosePort_Click keeps the same order. A second call finds no link and does nothing.
    m_link->cancelRequests();
    m_link->comm().CloseComm();
    m_link.reset();
}

void frmMain::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed, not consumed, so the list still handles its loss of focus.
    if (watched == ui->bt && event->type() == QEvent::FocusOut) bt_Guard();
    return QWidget::eventFilter(watched, event);
}

// The state is read from the port, not remembered, so this has to be called after each step that
// may open or close it. Without a link the port counts as closed.
void frmMain::SetButtonState() {
    const bool open = m_link && m_link->comm().PortOpen();
    ui->ComboPort->setEnabled(!open);
    ui->cmdOpenPort->setEnabled(!open);
    ui->cmdClosePort->setEnabled(open);
}

void frmMain::cmdOpenPort_Click() {
    // An empty text means that no port is selected, so there is no number to take from it.
    if (!m_link || ui->ComboPort->currentText().isEmpty()) return;
    const int port = tq::comPortNumber(ui->ComboPort->currentText());
    const int rate = ui->Combt->currentText().toInt();
    const std::int32_t result = m_link->comm().OpenComm(port, rate, ui->StopBit->currentIndex(),
                                                        ui->Parity->currentIndex());
    // Why it did not open, or what it opened without (parity on a pty), as said on stderr.
    if (result == 0 || result == 1) {
        const std::string why = tq::sio_openReport(port, result == 0);
        if (!why.empty()) AppendMonitor(why);
    }
    SetButtonState();
    // List positions are saved, as Form_Load expects them, whatever the result of the open was.
    m_settings.saveComPort(ui->ComboPort->currentIndex());
    m_settings.saveBaudrate(ui->Combt->currentIndex());
    ui->Command1->setEnabled(false);
}

void frmMain::cmdClosePort_Click() {
    if (m_link) {
        m_link->cancelRequests();
        m_link->comm().CloseComm();
    }
    SetButtonState();
    ui->Command1->setEnabled(true);
}

void frmMain::Command1_Click() {
    if (!m_link) return;
    m_panel->setText("CH1", " ");
    ui->bt->setCurrentIndex(0);
    m_panel->setText("just1", " ");
    m_panel->setText("fhGPRSaddr", " ");
    // Disabled before the search starts, so that an AllOK raised during the call could still
    // enable it again.
    ui->Command1->setEnabled(false);
    m_link->startAutoSearch();
}

// The link writes the monitor lines of the four events and releases the engine at AllOK.
void frmMain::connectDetector() {
    // The slots hang on this link's own signals, so a newly created link has to be connected
    // again.
    m_link->Found.connect([this](std::int32_t port, std::int32_t rate) { oAC_Found(port, rate); });
    m_link->AllOK.connect([this] { oAC_AllOK(); });
}

// The first answer ends the scan; the port panel then shows where it came from.
void frmMain::oAC_Found(std::int32_t ComPort, std::int32_t Baudrate) {
    const auto texts = [](const QComboBox* list) {
        std::vector<std::string> out;
        for (int i = 0; i < list->count(); ++i) out.push_back(list->itemText(i).toStdString());
        return out;
    };
    // A port or rate that is not in its list gives a negative position and leaves that selection
    // as it was. Only the lists change here; no port is opened.
    if (const int p = tq::findPortEntry(texts(ui->ComboPort), ComPort); p >= 0)
        ui->ComboPort->setCurrentIndex(p);
    if (const int r = tq::findRateEntry(texts(ui->Combt), Baudrate); r >= 0)
        ui->Combt->setCurrentIndex(r);
}

void frmMain::oAC_AllOK() { ui->Command1->setEnabled(true); }

void frmMain::Command23_Click() {
    QTextCursor keep = ui->txtMonitor->textCursor();
    const int pos = keep.position();
    ui->txtMonitor->setPlainText(QStringLiteral(" "));
    QTextCursor c = ui->txtMonitor->textCursor();
    // The box now holds one space, so the old cursor is cut to position 0 or 1: from 500 it goes
    // to 1.
    c.setPosition(std::min(pos, ui->txtMonitor->document()->characterCount() - 1));
    ui->txtMonitor->setTextCursor(c);
}

// Only the boxes change; nothing is sent to the device from here.
void frmMain::Command24_Click() {
    for (const char* box : {"just1", "just2", "just3", "just4"}) m_panel->setText(box, "0");
}

void frmMain::Command56_Click() {
    for (const char* box : {"Array_type_CH1", "Array_type_CH2", "Array_type_CH3", "Array_type_CH4"})
        m_panel->setText(box, "3950");
}

// A correction changes the index, which emits currentIndexChanged and runs this again from within.
// It ends when guardedSelection returns the position it was given, so its rule has to settle on
// one.
void frmMain::bt_Guard() {
    const int pos = ui->bt->currentIndex();
    const int guarded = tq::guardedSelection("bt", pos);
    if (guarded != pos) ui->bt->setCurrentIndex(guarded);
}

void frmMain::runRequest(const std::string& button) {
    if (m_link) m_link->runRequest(button);
}

std::int32_t frmMain::PendingKind() const { return m_link ? m_link->PendingKind() : 0; }

// With a link the text goes through it. Without one, as after Form_Unload, it goes straight to the
// box and the line end is added here.
void frmMain::AppendMonitor(std::string_view text) {
    if (m_link) m_link->AppendMonitor(text);
    else appendText(std::string(text).append(tq::kCrLf));
}

// Constant time per line: insert at the end of the document, never re-set the whole text.
void frmMain::appendText(std::string_view text) {
    QTextCursor c(ui->txtMonitor->document());
    c.movePosition(QTextCursor::End);
    appendShown(qs(text));
}

void frmMain::appendMessage(const tq::Message& line) {
    appendShown(tq::messageText(line) + QStringLiteral("\r\n"));
}

void frmMain::appendShown(const QString& shown) {
    QTextCursor c(ui->txtMonitor->document());
    c.movePosition(QTextCursor::End);
    // insertText takes CR LF as a single line break.
    c.insertText(shown);
    // Trimming removes text before this cursor, and Qt moves the cursor along with it, so it still
    // stands at the end when it is given to the box. That replaces any selection the user had
    // there.
    boundMonitor();
    ui->txtMonitor->setTextCursor(c);
    ui->txtMonitor->ensureCursorVisible();
    // Sends the new text, not the box's contents, so trimming takes nothing away from stdout.
    if (m_monitorStdout) mirror(shown);
}

void frmMain::setMonitorStdout(bool on) {
    // Lines written while the window was loading are already in the box, so switching on prints
    // them first. Switching on twice does not print them again.
    if (on && !m_monitorStdout) {
        const QString held = ui->txtMonitor->toPlainText().trimmed();
        if (!held.isEmpty()) mirror(held);
    }
    m_monitorStdout = on;
}

// The last m_monitorLines lines stay (the box grew by about 3 kB an exchange for as long as the
// window ran); a first line says how many older ones went. Trimmed in steps of a hundredth, so a
// line costs no more than its own insertion.
void frmMain::boundMonitor() {
    QTextDocument* doc = ui->txtMonitor->document();
    const int note = m_droppedLines > 0 ? 1 : 0;
    // The note line is not counted. With a limit of 1000 the step is 10: at 1010 blocks and no
    // note the excess is 10, so 10 go and the note makes 1001. The next trim comes at 1011 blocks,
    // again with an excess of 10. Below a limit of 100 the division gives 0, and max makes the
    // step one line.
    const int excess = doc->blockCount() - note - m_monitorLines;
    if (excess < std::max(1, m_monitorLines / 100)) return;
    QTextCursor cut(doc);
    cut.movePosition(QTextCursor::Start);
    // Steps over the note, so that the cut starts at the oldest line still kept.
    if (note) cut.movePosition(QTextCursor::NextBlock);
    cut.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
    cut.removeSelectedText();
    m_droppedLines += excess;
    QTextCursor head(doc);
    head.movePosition(QTextCursor::Start);
    // Selects the old note so that insertText replaces it. The first time there is none, and the
    // added line break gives the note a line of its own.
    if (note) head.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    const QString says =
        tr("(较早的 %1 行已删除; 监视框最多保留 %2 行)").arg(m_droppedLines).arg(m_monitorLines);
    head.insertText(note ? says : says + QStringLiteral("\n"));
}

void frmMain::mirror(const QString& shown) {
    const QByteArray utf8 = shown.toUtf8();
    const std::string_view text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a CR only when an LF follows, so a lone CR stays. The output then gets a final LF
        // if it has none: "ab\r\n" and "ab" both come out as "ab\n", and an empty text as one
        // empty line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    if (out.empty() || out.back() != '\n') out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Flushed each time, so that a program reading through a pipe gets the text at once.
    std::fflush(stdout);
}

void frmMain::showMessage(std::string_view text, tq::MsgIcon icon, std::string_view title) {
    // An empty title stands for the application's title, and an icon other than Information shows
    // none.
    showBox(tq::trCore(text), title.empty() ? applicationTitle() : qs(title),
            icon == tq::MsgIcon::Information ? QMessageBox::Information : QMessageBox::NoIcon);
}

void frmMain::showBox(const QString& text, const QString& title, QMessageBox::Icon icon) {
    if (messageHook()) {
        messageHook()(text, title, icon);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, this);
    // exec runs its own event loop, so timers and link events are still handled while the box
    // waits for its answer.
    box.exec();
}
