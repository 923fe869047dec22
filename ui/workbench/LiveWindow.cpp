/*
 * Polls one module for its channel temperatures and shows them as a plot, a table of statistics
 * and, if wanted, rows in a CSV file. start() checks the form, opens the port and hands the
 * session to a LivePoller, whose callbacks are queued to the window's thread and end in
 * addSample(), onFailure() or onLost(). A non-null m_poller means that a run is active, and the
 * controls follow it. An offset is corrected in two steps, computeOffset() and then writeOffset(),
 * both posted to the poller so that they share its session with the polling.
 */
#include "ui/workbench/LiveWindow.h"

#include "ui/common/Settings.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "core/reply_watch.h"
#include "core/rounding.h"
#include "device/numbers.h"
#include "modbus/session.h"
#include "procedures/watch.h"
#include "serial/cComm.h"
#include "settings/session_settings.h"
#include "ui/common/AppIcon.h"
#include "ui/common/Language.h"
#include "ui/common/Placement.h"
#include "ui/common/PortComboBox.h"
#include "ui/common/Teardown.h"
#include "ui/main/frmMain.h"
#include "ui/workbench/NetworkPorts.h"
#include "ui/workbench/TrendPlot.h"
#include "ui_LiveWindow.h"

namespace tq {

namespace {

// Samples only mark the plot as dirty, and a timer draws it at most four times a second from
// there, so a burst of samples costs one drawing.
constexpr std::chrono::milliseconds kRedrawInterval{250};
// 0 is the module's general address: it answers it whatever its own station, and it is the
// main window's default station.
constexpr int kMinStation = 0;
constexpr int kMaxStation = 247;
const QColor kChannelColours[tq::kTrendChannels] = {QColor(200, 30, 30), QColor(30, 110, 200),
                                                    QColor(20, 150, 60), QColor(170, 90, 0)};

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The form's span list is in the order of kSpansMs.
std::int64_t spanMs(int index) {
    // The index is clamped because a combo box with nothing selected reports -1, which here gives
    // the first span.
    const auto last = static_cast<int>(std::size(LiveWindow::kSpansMs)) - 1;
    return LiveWindow::kSpansMs[static_cast<std::size_t>(std::clamp(index, 0, last))];
}

// Looks a main window control up by its object name. The result is null when there is none, and
// callers then leave their own field as it is.
QComboBox* findCombo(frmMain& main, const char* name) {
    return main.findChild<QComboBox*>(QLatin1String(name));
}

}  // namespace

LiveWindow::LiveWindow(frmMain& main, QWidget* parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::LiveWindow>()), m_main(main) {
    ui->setupUi(this);
    setWindowIcon(tq::programIcon());
    setUp();
    retranslate();
    takeMainSettings();
    updateControls();
    // Room for the plot where there is room; a small laptop screen gets a window that fits it.
    QSize size(980, 700);
    // Leaves 16 by 48 pixels for the window's frame and title: with 1024 by 600 available, the 980
    // by 700 wish becomes 980 by 552.
    if (const QScreen* sc = QGuiApplication::primaryScreen())
        size = size.boundedTo(sc->availableGeometry().size() - QSize(16, 48));
    // The minimum size is applied last, so it wins over the screen limit and no control is
    // squeezed.
    resize(size.expandedTo(minimumSizeHint()));
    tq::centreOnScreen(*this);
    m_redrawTimer = new QTimer(this);
    m_redrawTimer->setInterval(kRedrawInterval);
    // Nothing is drawn while no new sample has come, such as during a pause.
    connect(m_redrawTimer, &QTimer::timeout, this, [this] {
        if (m_dirty) redraw();
    });
    m_redrawTimer->start();
}

LiveWindow::~LiveWindow() {
    // The poller's callbacks queue onto this object; stopping first means none runs half-built.
    if (m_poller) m_poller->stop();
    m_poller.reset();
    closeLog();
    disconnectChildren(*this);
}

// What the form cannot hold: a row and a plot line per channel, and the wiring.
void LiveWindow::setUp() {
    // The port list is filled again through this hook, so a port plugged in while the window is
    // open can be chosen.
    ui->port->beforePopup = [this] { refreshPorts(); };
    ui->stats->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->stats->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->stats->setRowCount(tq::kTrendChannels);
    for (int r = 0; r < tq::kTrendChannels; ++r) {
        ui->stats->setVerticalHeaderItem(r,
                                         new QTableWidgetItem(QStringLiteral("CH%1").arg(r + 1)));
        // The plot's colour as a swatch beside the name: a text colour on a header item made
        // every repaint of the header hold more memory (about 180 B a sample).
        QPixmap swatch(10, 10);
        swatch.fill(kChannelColours[r]);
        ui->stats->verticalHeaderItem(r)->setIcon(QIcon(swatch));
        // Every cell gets its item here, because updateStats() uses the items without testing for
        // null.
        for (int c = 0; c < ui->stats->columnCount(); ++c) {
            auto* item = new QTableWidgetItem(QStringLiteral("-"));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            ui->stats->setItem(r, c, item);
        }
    }
    for (int c = 1; c <= tq::kTrendChannels; ++c)
        ui->offsetChannel->addItem(QStringLiteral("CH%1").arg(c));

    ui->plot->setStore(&m_store, m_decimals, m_wallStartMs);
    // The form's list and kSpansMs are tied together by position alone; adding a span means
    // changing both.
    Q_ASSERT(ui->span->count() == static_cast<int>(std::size(kSpansMs)));
    ui->plot->setSpan(spanMs(ui->span->currentIndex()));
    for (int c = 0; c < tq::kTrendChannels; ++c)
        ui->plot->setSeries(c, QStringLiteral("CH%1").arg(c + 1), kChannelColours[c]);

    connect(ui->start, &QPushButton::clicked, this, &LiveWindow::start);
    connect(ui->pause, &QPushButton::clicked, this, &LiveWindow::togglePause);
    connect(ui->stop, &QPushButton::clicked, this, &LiveWindow::stopPolling);
    connect(ui->browse, &QPushButton::clicked, this, &LiveWindow::browseLog);
    connect(ui->compute, &QPushButton::clicked, this, &LiveWindow::computeOffset);
    connect(ui->writeOffset, &QPushButton::clicked, this, &LiveWindow::writeOffset);
    connect(ui->span, &QComboBox::currentIndexChanged, this,
            [this](int i) { ui->plot->setSpan(spanMs(i)); });
    connect(ui->resetView, &QPushButton::clicked, ui->plot, &tq::TrendPlot::resetView);
    // Resetting the view is offered only after the operator has moved it away from the newest
    // samples.
    connect(ui->plot, &tq::TrendPlot::viewChanged, this,
            [this] { ui->resetView->setEnabled(!ui->plot->following()); });
    // A proposal belongs to the channel and reading it was computed for.
    auto dropProposal = [this] {
        // Without a proposal updateControls() disables the write button, so a value worked out for
        // CH1 cannot be written to CH2 after the channel is changed.
        m_proposal.reset();
        ui->proposal->clear();
        updateControls();
    };
    connect(ui->offsetChannel, &QComboBox::currentIndexChanged, this, dropProposal);
    // textEdited fires for typing but not for setText(), so only the operator's own edits drop the
    // proposal.
    connect(ui->reference, &QLineEdit::textEdited, this, dropProposal);
}

void LiveWindow::retranslate() {
    ui->retranslateUi(this);
    // retranslateUi() puts the form's own caption back, so the caption that depends on the pause
    // state has to be set after it.
    ui->pause->setText(m_paused ? tr("继续") : tr("暂停"));
    updateStats();
}

void LiveWindow::changeEvent(QEvent* event) {
    // The form's members are null until setupUi has made them.
    if (event->type() == QEvent::LanguageChange && ui->start) retranslate();
    QWidget::changeEvent(event);
}

void LiveWindow::closeEvent(QCloseEvent* event) {
    // Closing the window ends the run and gives the port back; the window object may live on and
    // be shown again.
    stopPolling();
    QWidget::closeEvent(event);
}

// The main window's port panel is where the operator set the line up: start from it.
void LiveWindow::takeMainSettings() {
    if (QComboBox* rates = findCombo(m_main, "Combt")) {
        for (int i = 0; i < rates->count(); ++i) ui->baud->addItem(rates->itemText(i));
        ui->baud->setCurrentIndex(rates->currentIndex());
    }
    const QComboBox* mainPorts = findCombo(m_main, "ComboPort");
    // A null combo box gives an empty name, so the list is filled with no port to prefer.
    tq::fillToolPortList(ui->port, &m_main, mainPorts ? mainPorts->currentText() : QString());
    // A main window list with nothing selected gives -1, which becomes the first entry here.
    if (QComboBox* p = findCombo(m_main, "Parity"))
        ui->parity->setCurrentIndex(std::max(0, p->currentIndex()));
    if (QComboBox* s = findCombo(m_main, "StopBit"))
        ui->stopBits->setCurrentIndex(std::max(0, s->currentIndex()));
    if (auto* s = m_main.findChild<QLineEdit*>(QStringLiteral("Slaveaddr")))
        ui->station->setText(s->text());
}

void LiveWindow::refreshPorts() {
    // Passes the current text along so that the choice can survive the refill.
    tq::fillToolPortList(ui->port, &m_main, ui->port->currentText());
}

void LiveWindow::start() {
    // One run at a time: the poller owns the session, and a second start would replace it in the
    // middle of its work.
    if (m_poller) return;
    // Every field is checked before anything is opened or sent.
    const QString portText = ui->port->currentText();
    const bool network = tq::isNetworkPortName(portText);
    // Network ports have no COM number and use 0, so for a serial port 0 or less means that no
    // usable port was picked.
    const int port = network ? 0 : tq::comPortNumber(portText);
    if (!network && port <= 0) return showError(tr("请选择串口。"));
    bool baudOk = false;
    const int baud = ui->baud->currentText().toInt(&baudOk);
    if (!baudOk || baud <= 0) return showError(tr("请选择波特率。"));
    const auto station = tq::parseNumber(ui->station->text().toStdString());
    // parseNumber() gives a fraction as well, so 1.5 has to be refused here: the later cast to int
    // would turn it into station 1.
    if (!station || *station != std::floor(*station) || *station < kMinStation ||
        *station > kMaxStation)
        return showError(tr("站号必须是 %1 到 %2 的整数。").arg(kMinStation).arg(kMaxStation));
    const auto seconds = tq::parseNumber(ui->interval->text().toStdString());
    // The limits are in seconds; the value becomes milliseconds further down, 0.2 giving 200.
    if (!seconds || *seconds < 0.2 || *seconds > 60.0)
        return showError(tr("间隔必须是 0.2 到 60 秒之间的数。"));
    if (ui->logEnabled->isChecked() && ui->logFile->text().trimmed().isEmpty())
        return showError(tr("请选择 CSV 文件，或取消记录。"));
    // One port, one owner: the main window's open port is not opened a second time.
    if (tq::cComm* c = m_main.comm(); !network && c && c->PortOpen() && c->PortNo() == port)
        return showError(
            tr("COM%1 已在主窗口中打开。请先在主窗口关闭该串口，再开始采样。").arg(port));

    tq::LineConfig cfg;
    cfg.baud = baud;
    // Goes by position in the form's list: 1 is odd, 2 is even and anything else is no parity, so
    // the list's order must not change.
    cfg.parity = ui->parity->currentIndex() == 1   ? tq::LineParity::Odd
                 : ui->parity->currentIndex() == 2 ? tq::LineParity::Even
                                                   : tq::LineParity::None;
    cfg.stopBits = ui->stopBits->currentIndex() == 1 ? 2 : 1;
    // The saved session settings supply the rest, while port, line and station come from this
    // form.
    tq::SessionConfig session =
        tq::sessionFromSettings(tq::Settings().session(), port, cfg, static_cast<int>(*station));
    session.master.retries = 0;  // a missed poll is counted; the next one is the retry
    std::string error;
    std::unique_ptr<tq::MasterSession> opened;
    if (tq::toolSessionPort(portText, session, error))
        opened = tq::MasterSession::open(session, error);
    // Both steps above report through `error`, so one message serves a port name that cannot be
    // used and a port that does not open.
    if (!opened) return showError(tr("无法打开 %1: %2").arg(portText, qs(error)));
    QString logError;
    // The log is opened after the port, so a port failure creates no CSV file. If the log fails,
    // returning destroys `opened`, and no session is left behind without a poller.
    if (ui->logEnabled->isChecked() && !openLog(logError)) return showError(logError);

    // Stored values are whole numbers whose unit depends on m_decimals. The old ones must go
    // before the resolution changes, or 253 (25.3 °C) would be read as 2.53 °C.
    m_store.clear();
    m_requests = m_failures = 0;
    m_lastFailure.clear();
    m_decimals = ui->resolution->currentIndex() == 1 ? 2 : 1;
    // 0 means that the wall time is not known yet; the first sample sets it.
    m_wallStartMs = 0;
    m_paused = false;
    ui->plot->resetView();  // a view panned over the last run means nothing in this one
    const auto interval =
        std::chrono::milliseconds(static_cast<std::int64_t>(tq::roundHalfEven(*seconds * 1000.0)));
    // Each callback carries the number of its run. One queued before a restart finds a different
    // m_run and is dropped, so it cannot add an old sample to the cleared store.
    const int run = ++m_run;
    m_poller = std::make_unique<tq::LivePoller>(
        std::move(opened), m_decimals == 2, interval,
        // What an earlier run still had queued is not this run's.
        [this, run](const tq::LiveSample& s) {
            // The callbacks are handed over by a queued call, because the store, the log and the
            // widgets may be used only in the window's thread. The sample is copied into the call,
            // and Qt drops calls still waiting when the window is destroyed.
            QMetaObject::invokeMethod(
                this,
                [this, run, s] {
                    if (run == m_run) addSample(s);
                },
                Qt::QueuedConnection);
        },
        [this, run](const tq::Result& r) {
            QMetaObject::invokeMethod(
                this,
                [this, run, r] {
                    if (run == m_run) onFailure(r);
                },
                Qt::QueuedConnection);
        },
        [this, run] {
            QMetaObject::invokeMethod(
                this,
                [this, run] {
                    if (run == m_run) onLost();
                },
                Qt::QueuedConnection);
        });
    showInfo(tr("正在采样 %1, %2, 站号 %3").arg(portText, qs(tq::describe(cfg))).arg(*station));
    updateStats();
    // Shows the empty store at once, with the new number of decimals, instead of the last run's
    // curves until the first sample.
    redraw();
    updateControls();
}

void LiveWindow::togglePause() {
    if (!m_poller) return;
    m_paused = !m_paused;
    // Pausing keeps the poller and its session, so the port stays taken and an offset can still be
    // computed.
    m_poller->setPaused(m_paused);
    ui->pause->setText(m_paused ? tr("继续") : tr("暂停"));
    showInfo(m_paused ? tr("已暂停") : tr("继续采样"));
    updateControls();
}

void LiveWindow::stopPolling() {
    // Does nothing without a run, so closing an idle window is harmless and leaves the last
    // message in place.
    if (!m_poller) return;
    // The poller is stopped before the log is closed. A sample already queued may still reach the
    // plot, but addSample() finds the log closed and writes no row.
    m_poller->stop();
    m_poller.reset();
    closeLog();
    m_paused = false;
    ui->pause->setText(tr("暂停"));
    m_proposal.reset();
    showInfo(tr("已停止，串口已关闭"));
    updateControls();
}

void LiveWindow::onLost() {
    // The notice is queued, so the operator may have stopped the run before it arrives; the
    // stopped message then stays.
    if (!m_poller) return;
    m_poller.reset();  // its thread has ended
    closeLog();
    m_paused = false;
    ui->pause->setText(tr("暂停"));
    m_proposal.reset();
    showError(tr("串口已断开，采样停止。"));
    updateControls();
}

void LiveWindow::browseLog() {
    // No question about overwriting is asked, because openLog() appends to an existing file.
    const QString f = QFileDialog::getSaveFileName(this, tr("CSV 记录文件"), ui->logFile->text(),
                                                   tr("CSV 文件 (*.csv);;所有文件 (*)"), nullptr,
                                                   QFileDialog::DontConfirmOverwrite);
    // An empty name means that the dialog was cancelled; the field keeps what it had.
    if (!f.isEmpty()) ui->logFile->setText(QDir::toNativeSeparators(f));
}

// Appends, as watch does: the header only into an empty file, so an earlier run's rows stay.
bool LiveWindow::openLog(QString& error) {
    // QFile must not be given a new name while it is open.
    closeLog();
    m_log.setFileName(QDir::fromNativeSeparators(ui->logFile->text().trimmed()));
    // Tested separately so that the message names the real reason instead of whatever the system
    // says about opening a folder.
    if (QFileInfo(m_log.fileName()).isDir()) {
        error = tr("无法打开 CSV 文件 %1: 这是一个文件夹").arg(ui->logFile->text());
        return false;
    }
    if (!m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        error = tr("无法打开 CSV 文件 %1: %2").arg(ui->logFile->text(), m_log.errorString());
        return false;
    }
    if (m_log.size() == 0) {
        m_log.write(tq::kWatchCsvHeader);
        m_log.write("\n");
        // Puts the header in the file even if no sample ever arrives.
        m_log.flush();
    }
    return true;
}

void LiveWindow::closeLog() {
    if (m_log.isOpen()) m_log.close();
}

void LiveWindow::addSample(const tq::LiveSample& s) {
    // Good and failed polls both count as requests, so the failures shown are a share of this
    // number.
    ++m_requests;
    if (m_wallStartMs == 0)
        m_wallStartMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(s.wall.time_since_epoch())
                .count() -
            s.tMs;
    // A channel with a fault is stored as empty, not as 0, so it does not pull the minimum or the
    // mean down.
    std::array<std::optional<std::int32_t>, tq::kTrendChannels> v;
    for (std::size_t c = 0; c < v.size(); ++c)
        if (!s.values.fault[c]) v[c] = s.values.value[c];
    m_store.add(s.tMs, v);
    if (m_log.isOpen()) {
        const std::string row = tq::watchCsvRow(s.wall, s.values) + "\n";
        // Flushed per row: an unplug or a crash loses nothing already shown.
        if (m_log.write(row.data(), static_cast<qint64>(row.size())) < 0 || !m_log.flush()) {
            const QString why = m_log.errorString();
            // The first failed write ends the logging but not the sampling. Clearing the box also
            // keeps the next start from logging until the operator asks for it again.
            closeLog();
            ui->logEnabled->setChecked(false);
            showError(tr("CSV 文件写入失败，记录已停止: %1").arg(why));
        }
    }
    m_dirty = true;
    updateStats();
}

void LiveWindow::onFailure(const tq::Result& r) {
    // A failed poll adds no sample to the store; it shows up only in the counters and the last
    // failure text.
    ++m_requests;
    ++m_failures;
    m_lastFailure = failureText(r);
    updateStats();
}

QString LiveWindow::failureText(const tq::Result& r) const {
    switch (r.outcome) {
        case tq::Outcome::Timeout:
            return tr("无应答");
        case tq::Outcome::Incomplete:
            return tr("应答不完整");
        case tq::Outcome::CrcError:
            return tr("CRC 校验错误");
        case tq::Outcome::WrongReply:
            return tr("应答不符 (站号或功能码不对)");
        case tq::Outcome::Exception:
            return tq::messageText(tq::exceptionLine(r.exceptionCode));
        case tq::Outcome::EchoMismatch:
            return tr("回显与请求不符");
        case tq::Outcome::LineLost:
            return tr("串口已断开");
        case tq::Outcome::Cancelled:
            return tr("已取消");
        case tq::Outcome::Closed:
            return tr("网络连接已断开");
        case tq::Outcome::NeverQuiet:
            return tr("线路始终不空闲 (干扰、另一主站或速率不对)");
        case tq::Outcome::Reply:
            // A proper reply is no failure, so it falls through to the empty text. The switch has
            // no default, which lets the compiler warn about an outcome added later.
            break;
    }
    return QString();
}

QString LiveWindow::valueText(std::optional<double> v, int decimals) const {
    if (!v) return QStringLiteral("-");
    return QString::number(*v, 'f', decimals);
}

void LiveWindow::updateStats() {
    // Turns stored whole numbers into degrees: with one decimal the scale is 10 and 253 becomes
    // 25.3.
    const double scale = std::pow(10.0, m_decimals);
    for (int c = 0; c < tq::kTrendChannels; ++c) {
        const tq::TrendStats& s = m_store.stats(c);
        auto scaled = [&](std::optional<std::int32_t> x) -> std::optional<double> {
            if (!x) return std::nullopt;
            return *x / scale;
        };
        QTableWidgetItem* current = ui->stats->item(c, 0);
        if (s.lastWasFault) {
            current->setText(tq::trCore("错误"));
            current->setForeground(QColor(255, 0, 0));
        } else {
            current->setText(valueText(scaled(s.last), m_decimals));
            // The colour stays on the item, so it has to be set back after a fault or a good
            // reading would remain red.
            current->setForeground(palette().text());
        }
        ui->stats->item(c, 1)->setText(valueText(scaled(s.min), m_decimals));
        ui->stats->item(c, 2)->setText(valueText(scaled(s.max), m_decimals));
        const auto mean = s.mean();
        // The mean gets one more decimal than the readings, since averaging tells more than a
        // single value: a mean of 253.4 at scale 10 shows as 25.34.
        ui->stats->item(c, 3)->setText(
            valueText(mean ? std::optional(*mean / scale) : std::nullopt, m_decimals + 1));
        ui->stats->item(c, 4)->setText(QString::number(s.faults));
    }
    QString text = tr("请求 %1 次, 失败 %2 次").arg(m_requests).arg(m_failures);
    if (!m_lastFailure.isEmpty()) text += tr(" (最近一次: %1)").arg(m_lastFailure);
    ui->requests->setText(text);
}

void LiveWindow::redraw() {
    m_dirty = false;
    // Passed again on each drawing because the wall start is known only after the first sample and
    // the decimals can differ between runs.
    ui->plot->setStore(&m_store, m_decimals, m_wallStartMs);
    ui->plot->refresh();
}

void LiveWindow::computeOffset() {
    // An older proposal is dropped before anything can fail, so the write button never belongs to
    // a computation that did not finish.
    m_proposal.reset();
    ui->proposal->clear();
    if (!m_poller) return showError(tr("请先开始采样: 计算偏移需要模块的读数。"));
    const auto ref = tq::parseNumber(ui->reference->text().toStdString());
    if (!ref || *ref < -100.0 || *ref > 300.0)
        return showError(tr("参考温度必须是 -100 到 300 之间的数 (°C)。"));
    const int ch = ui->offsetChannel->currentIndex();
    const double reference = *ref;
    // Disabled until the answer comes, so that impatient clicks do not queue more readings.
    ui->compute->setEnabled(false);
    showInfo(tr("正在读取 CH%1 的读数和偏移…").arg(ch + 1));
    // A fresh 0.01 °C reading and the offset it was made with, in one go on the poller's thread.
    m_poller->post([this, ch, reference](tq::Tq417Client& client) {
        tq::Temperatures t;
        std::array<std::int16_t, tq::kChannelCount> offsets{};
        tq::Result r = client.readTemperatures(true, t);
        // The offsets are read only if the temperatures were, so r holds the first failure.
        if (r.ok()) r = client.readOffsets(offsets);
        // Widgets and m_proposal belong to the window's thread, so this job only reads the module
        // and sends copies of the results back.
        QMetaObject::invokeMethod(
            this,
            [this, ch, reference, r, t, offsets] {
                ui->compute->setEnabled(true);
                const auto c = static_cast<std::size_t>(ch);
                if (!r.ok()) return showError(tr("读取失败: %1").arg(failureText(r)));
                // A faulty or missing reading has to stop here, before its value is used in the
                // sum below.
                if (t.fault[c] || !t.value[c])
                    return showError(tr("CH%1 显示故障，无法计算偏移。").arg(ch + 1));
                // The reading already contains the present offset, so the remaining error is added
                // to that offset. A reading of 2534 with offset -50 against 25.00 °C gives -50 +
                // (-34) = -84, that is -0.84 °C. Rounding removes the small errors of the
                // floating-point subtraction.
                const double proposed =
                    offsets[c] + tq::roundHalfEven((reference - *t.value[c] / 100.0) * 100.0);
                // Tested while still a double, since the register is a signed 16-bit number and a
                // cast beyond its range would not keep the value.
                if (proposed < INT16_MIN || proposed > INT16_MAX)
                    return showError(tr("所需偏移 %1 °C 超出模块的范围 (-327.68 到 327.67)。")
                                         .arg(proposed / 100.0, 0, 'f', 2));
                const auto word = static_cast<std::int16_t>(proposed);
                // The channel is kept with the value, so the write goes to the channel that was
                // measured.
                m_proposal = std::make_pair(ch, word);
                ui->proposal->setText(
                    tr("CH%1 读数 %2 °C，当前偏移 %3 °C。\n写入偏移 %4 °C 后读数应为 %5 °C。")
                        .arg(ch + 1)
                        .arg(qs(tq::fixedText(*t.value[c], 2)), qs(tq::fixedText(offsets[c], 2)),
                             qs(tq::fixedText(word, 2)))
                        .arg(reference, 0, 'f', 2));
                showInfo(tr("偏移已算出，按“写入并核对”写入模块。"));
                updateControls();
            },
            Qt::QueuedConnection);
    });
}

void LiveWindow::writeOffset() {
    // Both are needed: the proposal says what to write, and the poller holds the only session to
    // write it through.
    if (!m_poller || !m_proposal) return showError(tr("请先计算偏移。"));
    // Named copies, not a structured binding: clang before 16 (make tidy) cannot capture those.
    const int ch = m_proposal->first;
    const std::int16_t word = m_proposal->second;
    // Stops a second click from posting the same write again while this one is waiting.
    ui->writeOffset->setEnabled(false);
    m_poller->post([this, ch, word](tq::Tq417Client& client) {
        // A write is worth its retries: the module may miss one request on a noisy line.
        tq::Master& m = client.master();
        // Polling runs with no retries, so the configuration is saved here and put back once the
        // read-back is over. Otherwise later polls would repeat quietly and misses would go
        // uncounted.
        const tq::MasterConfig saved = m.config();
        tq::MasterConfig retrying = saved;
        retrying.retries = 2;
        m.setConfig(retrying);
        std::array<std::int16_t, tq::kChannelCount> back{};
        tq::Result r = client.writeOffset(ch, word);
        // Remembered apart from r, because r is replaced by the read-back's result. The two
        // failures need different messages: after the second one the module may already hold the
        // new offset.
        const bool written = r.ok();
        if (written) r = client.readOffsets(back);
        m.setConfig(saved);
        QMetaObject::invokeMethod(
            this,
            [this, ch, word, r, written, back] {
                // The proposal is used up whatever the outcome. It was based on the old offset, so
                // another attempt starts with a new computation.
                m_proposal.reset();
                updateControls();
                if (!written) return showError(tr("写入偏移失败: %1").arg(failureText(r)));
                if (!r.ok())
                    return showError(tr("偏移已发送，但读回失败: %1。按“计算偏移”可再读回核对。")
                                         .arg(failureText(r)));
                const std::int16_t got = back[static_cast<std::size_t>(ch)];
                // An accepted write is not taken as proof; the offset counts as written only when
                // the module returns the same word.
                if (got != word)
                    return showError(
                        tr("读回不符: CH%1 写入 %2 °C，模块读回 %3 °C。")
                            .arg(ch + 1)
                            .arg(qs(tq::fixedText(word, 2)), qs(tq::fixedText(got, 2))));
                ui->proposal->setText(tr("CH%1 偏移已写入并读回核对: %2 °C。")
                                          .arg(ch + 1)
                                          .arg(qs(tq::fixedText(got, 2))));
                showInfo(tr("偏移已写入。"));
            },
            Qt::QueuedConnection);
    });
}

void LiveWindow::updateControls() {
    const bool on = static_cast<bool>(m_poller);
    // start() reads these fields once, so they are locked during a run to keep showing the
    // settings really in use.
    for (QWidget* w : std::initializer_list<QWidget*>{ui->port, ui->baud, ui->parity, ui->stopBits,
                                                      ui->station, ui->resolution, ui->interval,
                                                      ui->logEnabled, ui->logFile, ui->browse})
        w->setEnabled(!on);
    ui->start->setEnabled(!on);
    ui->pause->setEnabled(on);
    ui->stop->setEnabled(on);
    ui->compute->setEnabled(on);
    // Writing needs a running poller and a computed value, so this has to be called again after
    // each change to either.
    ui->writeOffset->setEnabled(on && m_proposal.has_value());
}

void LiveWindow::showError(const QString& text) {
    ui->message->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
    ui->message->setText(text);
}

void LiveWindow::showInfo(const QString& text) {
    // An empty style sheet removes the red that showError() may have left.
    ui->message->setStyleSheet(QString());
    ui->message->setText(text);
}

QString LiveWindow::message() const { return ui->message->text(); }

tq::TrendPlot* LiveWindow::plot() const { return ui->plot; }

}  // namespace tq
