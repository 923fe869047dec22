/*
 * Runs the operator's window, joining the designer form to the serial port object, the exchange of
 * requests and replies, and the port and rate scan. A request button goes by its name to
 * tq::RunRequest, which is handed the exchange's send function; incoming data raises OnComm,
 * passes to the exchange, and its decoder fills the value boxes. Monitor lines and message boxes
 * come back to the window through its two sink interfaces. Form_Load builds the port, scan and
 * exchange objects and Form_Unload releases them when the window closes, so handlers that can run
 * outside that span check for null.
 */
#include "ui/frmMain.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextCursor>
#include <cstdio>
#include <string>
#include <vector>

#include "detect/cAutoComm.h"
#include "serial/cComm.h"
#include "serial/sio.h"
#include "ui/AppIcon.h"
#include "ui/Fonts.h"
#include "ui_frmMain.h"

namespace {

// One hook for the whole process, made at first use, so it can be set before any window exists.
frmMain::MessageHook& messageHook() {
    static frmMain::MessageHook hook;
    return hook;
}

QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

void frmMain::setMessageHook(MessageHook hook) { messageHook() = std::move(hook); }

QString frmMain::applicationTitle() {
    const QString t = QGuiApplication::applicationDisplayName();
    return t.isEmpty() ? tq::Settings::defaultAppName() : t;
}

QString frmMain::caption(const QString& makerHost) {
    return QString::fromUtf8("TQ417 热敏电阻变送器 调试软件 ") + makerHost +
           QStringLiteral(" V1.0");
}

// The order matters: setupUi creates the controls that the fonts and connections need, and the
// keys and the panel must be there before Form_Load installs the decoder that uses them.
frmMain::frmMain(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::frmMain>()) {
    tq::InstallFontSubstitutes();
    ui->setupUi(this);
    applyFonts();
    // CustomizeWindowHint turns off the default title bar buttons, so just the title and the close
    // button are left; there is no minimise or maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(666, 655);
    setWindowTitle(caption(m_settings.makerHost()));
    setWindowIcon(tq::programIcon());
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), s->availableGeometry())
                 .topLeft());

    m_keys = m_settings.deviceKeys();
    m_panel = std::make_unique<tq::WindowPanel>(*this, [this](const QString& text) {
        showBox(text, applicationTitle(), QMessageBox::NoIcon);
    });
    // Clicks on the bt list reported by the panel get the same guard as the operator's own.
    m_panel->onListClick = [this](const QString& list) {
        if (list == QLatin1String("bt")) bt_Guard();
    };
    connectControls();
    Form_Load();
}

frmMain::~frmMain() { Form_Unload(); }

// Designer fonts carry whole points only; the exact sizes (14.25, 10.5, 27.75) ride along as a
// property. Every control gets its own font, so a group's caption size does not reach its children.
void frmMain::applyFonts() {
    QList<QWidget*> widgets = findChildren<QWidget*>();
    // findChildren leaves out the window itself, which can carry a size of its own.
    widgets.prepend(this);
    for (QWidget* w : widgets) {
        const QVariant pt = w->property("pointSizeF");
        if (!pt.isValid()) continue;
        QFont f = w->font();
        f.setPointSizeF(pt.toDouble());
        w->setFont(f);
    }
}

void frmMain::connectControls() {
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
    // The form's button names double as request names. The lambda copies the name, as it runs long
    // after the loop, and a name without a button on the form is skipped.
    for (const std::string& name : tq::RequestButtons()) {
        auto* button = findChild<QPushButton*>(QString::fromStdString(name));
        if (!button) continue;
        connect(button, &QPushButton::clicked, this, [this, name] { runRequest(name); });
    }
}

void frmMain::Form_Load() {
    oAC = std::make_unique<tq::cAutoComm>(m_pump);
    oComm = std::make_unique<tq::cComm>(m_clock);
    oComm->InitObject(timerPCComm);
    // The sink bases are private, so the conversions are made here: inside make_unique they would
    // not be accessible.
    m_exchange = std::make_unique<tq::Exchange>(
        *oComm, Timer1, static_cast<tq::MonitorSink&>(*this), static_cast<tq::MessageSink&>(*this));
    m_exchange->AllowMonitor = true;
    // The decoder reads Nums and m_keys through the window at each reply, so it works with their
    // values at that moment.
    m_exchange->setDecoder([this](std::int32_t kind, const tq::Bytes& rx) {
        tq::DecodeReply(kind, rx, *m_panel, Nums, m_keys);
    });
    oComm->OnComm.connect([this] {
        // The port object outlives the exchange during Form_Unload, so an event in between must
        // find this check.
        if (m_exchange) m_exchange->oComm_OnComm();
    });
    // An unplugged adapter closes the port behind the panel's back: show the closed state.
    oComm->OnDeviceLost.connect([this] { SetButtonState(); });

    ui->StopBit->setCurrentIndex(0);
    ui->Parity->setCurrentIndex(0);
    SetButtonState();

    std::vector<std::int32_t> ports;
    const int count = oComm->GetComPortList(ports);
    if (count <= 0) {
        showBox(QString::fromUtf8("未发现串口!"), QString::fromUtf8("警告"),
                QMessageBox::Information);
    } else {
        // Cleared first, so that row i of the list is entry i of ports and the tooltip below lands
        // on its own item.
        ui->ComboPort->clear();
        for (int i = 0; i < count; ++i) {
            const int n = ports[static_cast<std::size_t>(i)];
            QString tip = qs(tq::sio_devicePath(n).value_or(std::string()));
            const std::string desc = tq::sio_deviceDescription(n);
            if (!desc.empty()) tip += QStringLiteral(" (") + qs(desc) + QLatin1Char(')');
            ui->ComboPort->addItem(QStringLiteral("COM%1").arg(n));
            ui->ComboPort->setItemData(i, tip, Qt::ToolTipRole);
        }
        const int p = m_settings.comPort();
        // The stored value is a position in the list, not a COM number. One beyond the present
        // list selects nothing, and cmdOpenPort_Click then stops at its empty-text check.
        ui->ComboPort->setCurrentIndex(p >= 0 && p < ui->ComboPort->count() ? p : -1);
    }
    // A stored rate position outside the list would leave the open click without a rate.
    const int b = m_settings.baudrate();
    ui->Combt->setCurrentIndex(b >= 0 && b < ui->Combt->count() ? b : 0);
}

void frmMain::Form_Unload() {
    // Closing the window runs this once and the destructor calls it again; the second call ends
    // here.
    if (!oComm) return;
    oComm->CloseComm();
    oAC.reset();
    // Released before oComm, because the exchange was built on a reference to it.
    m_exchange.reset();
    oComm.reset();
}

void frmMain::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    // The event is only watched: the base class result lets the list handle its own loss of focus.
    if (watched == ui->bt && event->type() == QEvent::FocusOut) bt_Guard();
    return QWidget::eventFilter(watched, event);
}

void frmMain::SetButtonState() {
    // Asks the port instead of remembering a state, so this can be called after any open, close or
    // lost device. Without a port object the window shows the closed state.
    const bool open = oComm && oComm->PortOpen();
    ui->ComboPort->setEnabled(!open);
    ui->cmdOpenPort->setEnabled(!open);
    ui->cmdClosePort->setEnabled(open);
}

void frmMain::cmdOpenPort_Click() {
    if (!oComm || ui->ComboPort->currentText().isEmpty()) return;
    // Drops the three letters of the name: "COM12" gives 12.
    const int port = ui->ComboPort->currentText().mid(3).toInt();
    const int rate = ui->Combt->currentText().toInt();
    oComm->OpenComm(port, rate, ui->StopBit->currentIndex(), ui->Parity->currentIndex());
    SetButtonState();
    // List positions are stored, as Form_Load expects, not the port number or the rate.
    m_settings.saveComPort(ui->ComboPort->currentIndex());
    m_settings.saveBaudrate(ui->Combt->currentIndex());
    ui->Command1->setEnabled(false);
}

void frmMain::cmdClosePort_Click() {
    if (oComm) oComm->CloseComm();
    SetButtonState();
    ui->Command1->setEnabled(true);
}

void frmMain::Command1_Click() {
    if (!oComm || !m_exchange) return;
    m_panel->setText("CH1", " ");
    ui->bt->setCurrentIndex(0);
    m_panel->setText("just1", " ");
    m_panel->setText("fhGPRSaddr", " ");
    const tq::Bytes probe = tq::BuildProbeFrame();
    ui->Command1->setEnabled(false);
    // Set before the scan starts, so the kind is in place when the first probe answer arrives.
    m_exchange->PendingKind = tq::kKindDetecting;
    // Each scan gets a new engine with its handlers connected once; assigning it destroys the
    // previous engine. The one made in Form_Load has no handlers and is never started.
    oAC = std::make_unique<tq::cAutoComm>(m_pump);
    connectDetector();
    oAC->InitComm(*oComm, Timer1, probe);
    // Kept last: oAC_AllOK releases the engine and enables the button again, so nothing after this
    // call may count on oAC.
    oAC->StartAutoDetect();
}

// The exchange took Timer1 and OnComm at load, before any engine, so on a shared tick the
// window's handler stops the timer first and the engine's re-arm stands.
void frmMain::connectDetector() {
    tq::cAutoComm& e = *oAC;
    e.StartDetect.connect(
        [this](std::int32_t port, std::int32_t rate) { oAC_StartDetect(port, rate); });
    e.EndDetect.connect(
        [this](std::int32_t port, std::int32_t rate, bool ok) { oAC_EndDetect(port, rate, ok); });
    e.RecvData.connect(
        [this](tq::Bytes& bytes, bool& isContinue) { oAC_RecvData(bytes, isContinue); });
    e.AllOK.connect([this] { oAC_AllOK(); });
}

void frmMain::oAC_StartDetect(std::int32_t ComPort, std::int32_t Baudrate) {
    AppendMonitor(tq::StartDetectLine(ComPort, Baudrate));
}

void frmMain::oAC_EndDetect(std::int32_t ComPort, std::int32_t Baudrate, bool isOK) {
    AppendMonitor(tq::EndDetectLine(ComPort, Baudrate, isOK));
}

// The first answer ends the scan; the port panel then shows where it came from.
void frmMain::oAC_RecvData(tq::Bytes& outData, bool& isContinue) {
    AppendMonitor(tq::RecvDataLine(outData));
    isContinue = false;
    const auto texts = [](const QComboBox* list) {
        std::vector<std::string> out;
        for (int i = 0; i < list->count(); ++i) out.push_back(list->itemText(i).toStdString());
        return out;
    };
    // A negative position means the list has no such entry, and the operator's selection stays.
    // Selecting here only changes what the panel shows; it does not open the port.
    if (const int p = tq::FindPortEntry(texts(ui->ComboPort), oAC->ComPort()); p >= 0)
        ui->ComboPort->setCurrentIndex(p);
    if (const int r = tq::FindRateEntry(texts(ui->Combt), oAC->Baudrate()); r >= 0)
        ui->Combt->setCurrentIndex(r);
}

// Releasing the engine inside its own event is safe: it touches nothing of itself afterwards.
void frmMain::oAC_AllOK() {
    AppendMonitor(tq::AllOKLine());
    oAC.reset();
    ui->Command1->setEnabled(true);
}

void frmMain::Command23_Click() {
    QTextCursor keep = ui->txtMonitor->textCursor();
    // Read before the text is replaced, which moves the widget's cursor to the start.
    const int pos = keep.position();
    ui->txtMonitor->setPlainText(QStringLiteral(" "));
    QTextCursor c = ui->txtMonitor->textCursor();
    // characterCount includes the closing paragraph mark: the single space counts 2, so the last
    // valid position is 1 and an old position of 120 becomes 1. QTextCursor refuses a position
    // beyond the end.
    c.setPosition(std::min(pos, ui->txtMonitor->document()->characterCount() - 1));
    ui->txtMonitor->setTextCursor(c);
}

void frmMain::Command24_Click() {
    for (const char* box : {"just1", "just2", "just3", "just4"}) m_panel->setText(box, "0");
}

void frmMain::Command56_Click() {
    for (const char* box : {"Array_type_CH1", "Array_type_CH2", "Array_type_CH3", "Array_type_CH4"})
        m_panel->setText(box, "3950");
}

void frmMain::bt_Guard() {
    // The list position is the baud code itself. setCurrentIndex raises currentIndexChanged and so
    // enters this guard again; the nested call finds the 9600 entry and ends there.
    if (ui->bt->currentIndex() == tq::kBaudCode43000) ui->bt->setCurrentIndex(tq::kBaudCode9600);
}

void frmMain::runRequest(const std::string& button) {
    if (!m_exchange) return;
    tq::RequestContext ctx{m_exchange->PendingKind,
                           [this](std::string_view text) { return m_exchange->SendRequest(text); },
                           m_keys};
    tq::RunRequest(button, *m_panel, ctx);
}

// 0 once the exchange is released.
std::int32_t frmMain::PendingKind() const { return m_exchange ? m_exchange->PendingKind : 0; }

void frmMain::AppendMonitor(std::string_view text) {
    // After Form_Unload there is no exchange to pass the line on, so the window writes it itself
    // and adds the line end.
    if (m_exchange) m_exchange->AppendMonitor(text);
    else appendText(std::string(text).append(tq::kCrLf));
}

// Constant time per line: insert at the end of the document, never re-set the whole text.
void frmMain::appendText(std::string_view text) {
    // A cursor of its own on the document, so the text goes to the end wherever the operator has
    // clicked or selected. Making it the widget's cursor afterwards drops that selection and
    // scrolls to the new line.
    QTextCursor c(ui->txtMonitor->document());
    c.movePosition(QTextCursor::End);
    c.insertText(qs(text));
    ui->txtMonitor->setTextCursor(c);
    ui->txtMonitor->ensureCursorVisible();
    if (m_monitorStdout) {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Drops a carriage return only in front of a line feed: "A\r\nB" prints as "A\nB", and
            // a lone one stays. The check below then ends the output with a line feed if it has
            // none, so empty text prints a blank line.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
            out.push_back(text[i]);
        }
        if (out.empty() || out.back() != '\n') out.push_back('\n');
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }
}

void frmMain::showMessage(std::string_view text, tq::MsgIcon icon, std::string_view title) {
    // An empty title stands for the application's title, and any icon but Information shows as
    // none.
    showBox(qs(text), title.empty() ? applicationTitle() : qs(title),
            icon == tq::MsgIcon::Information ? QMessageBox::Information : QMessageBox::NoIcon);
}

void frmMain::showBox(const QString& text, const QString& title, QMessageBox::Icon icon) {
    // With a hook installed nothing blocks; otherwise exec() holds the caller until the box is
    // closed, while timers and port events keep running.
    if (messageHook()) {
        messageHook()(text, title, icon);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, this);
    box.exec();
}
