#include "ui/workbench/LiveWindow.h"

#include "ui/common/Settings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/reply_watch.h"
#include "core/rounding.h"
#include "device/numbers.h"
#include "master/session.h"
#include "serial/cComm.h"
#include "ui/common/AppIcon.h"
#include "ui/common/Language.h"
#include "ui/common/Placement.h"
#include "ui/common/PortComboBox.h"
#include "ui/main/frmMain.h"
#include "ui/workbench/NetworkPorts.h"
#include "ui/workbench/TrendPlot.h"

namespace tq {

namespace {

constexpr std::chrono::milliseconds kRedrawInterval{250};
// 0 is the module's general address: it answers it whatever its own station, and it is the
// main window's default station.
constexpr int kMinStation = 0;
constexpr int kMaxStation = 247;
const QColor kChannelColours[tq::kTrendChannels] = {QColor(200, 30, 30), QColor(30, 110, 200),
                                                    QColor(20, 150, 60), QColor(170, 90, 0)};

QString qs(const std::string& s) { return QString::fromStdString(s); }

QComboBox* findCombo(frmMain& main, const char* name) {
    return main.findChild<QComboBox*>(QLatin1String(name));
}

}  // namespace

LiveWindow::LiveWindow(frmMain& main, QWidget* parent) : QWidget(parent, Qt::Window), m_main(main) {
    setObjectName(QStringLiteral("LiveWindow"));
    setWindowIcon(tq::programIcon());
    build();
    retranslate();
    takeMainSettings();
    updateControls();
    // Room for the plot where there is room; a small laptop screen gets a window that fits it.
    QSize size(980, 700);
    if (const QScreen* sc = QGuiApplication::primaryScreen())
        size = size.boundedTo(sc->availableGeometry().size() - QSize(16, 48));
    resize(size.expandedTo(minimumSizeHint()));
    tq::centreOnScreen(*this);
    m_redrawTimer = new QTimer(this);
    m_redrawTimer->setInterval(kRedrawInterval);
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
}

void LiveWindow::build() {
    auto* root = new QVBoxLayout(this);

    m_lineGroup = new QGroupBox(this);
    auto* line = new QGridLayout(m_lineGroup);
    auto addField = [&](QLabel*& label, QWidget* field, int row, int col, const char* name) {
        label = new QLabel(m_lineGroup);
        label->setBuddy(field);
        field->setObjectName(QLatin1String(name));
        line->addWidget(label, row, col);
        line->addWidget(field, row, col + 1);
    };
    m_port = new tq::PortComboBox(m_lineGroup);
    m_port->beforePopup = [this] { refreshPorts(); };
    addField(m_portLabel, m_port, 0, 0, "port");
    m_baud = new QComboBox(m_lineGroup);
    addField(m_baudLabel, m_baud, 0, 2, "baud");
    m_parity = new QComboBox(m_lineGroup);
    m_parity->addItems({QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even")});
    addField(m_parityLabel, m_parity, 0, 4, "parity");
    m_stop = new QComboBox(m_lineGroup);
    m_stop->addItems({QStringLiteral("1"), QStringLiteral("2")});
    addField(m_stopLabel, m_stop, 0, 6, "stopBits");
    m_station = new QLineEdit(m_lineGroup);
    addField(m_stationLabel, m_station, 1, 0, "station");
    m_resolution = new QComboBox(m_lineGroup);
    m_resolution->addItems({QStringLiteral("0.1 °C"), QStringLiteral("0.01 °C")});
    addField(m_resolutionLabel, m_resolution, 1, 2, "resolution");
    m_interval = new QLineEdit(QStringLiteral("1"), m_lineGroup);
    addField(m_intervalLabel, m_interval, 1, 4, "interval");
    auto* buttons = new QHBoxLayout;
    m_start = new QPushButton(m_lineGroup);
    m_start->setObjectName(QStringLiteral("start"));
    m_pause = new QPushButton(m_lineGroup);
    m_pause->setObjectName(QStringLiteral("pause"));
    m_stopButton = new QPushButton(m_lineGroup);
    m_stopButton->setObjectName(QStringLiteral("stop"));
    buttons->addWidget(m_start);
    buttons->addWidget(m_pause);
    buttons->addWidget(m_stopButton);
    line->addLayout(buttons, 1, 6, 1, 2);
    auto* log = new QHBoxLayout;
    m_logEnabled = new QCheckBox(m_lineGroup);
    m_logEnabled->setObjectName(QStringLiteral("logEnabled"));
    m_logFile = new QLineEdit(m_lineGroup);
    m_logFile->setObjectName(QStringLiteral("logFile"));
    m_browse = new QPushButton(m_lineGroup);
    m_browse->setObjectName(QStringLiteral("browse"));
    log->addWidget(m_logEnabled);
    log->addWidget(m_logFile, 1);
    log->addWidget(m_browse);
    line->addLayout(log, 2, 0, 1, 8);
    root->addWidget(m_lineGroup);

    auto* status = new QHBoxLayout;
    m_requestsLabel = new QLabel(this);
    m_requestsLabel->setObjectName(QStringLiteral("requests"));
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    status->addWidget(m_requestsLabel);
    status->addWidget(m_message, 1);
    root->addLayout(status);

    auto* middle = new QHBoxLayout;
    m_stats = new QTableWidget(tq::kTrendChannels, 5, this);
    m_stats->setObjectName(QStringLiteral("stats"));
    m_stats->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_stats->setSelectionMode(QAbstractItemView::NoSelection);
    m_stats->setFocusPolicy(Qt::NoFocus);
    m_stats->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_stats->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int r = 0; r < tq::kTrendChannels; ++r) {
        m_stats->setVerticalHeaderItem(r, new QTableWidgetItem(QStringLiteral("CH%1").arg(r + 1)));
        // The plot's colour as a swatch beside the name: a text colour on a header item made
        // every repaint of the header hold more memory (about 180 B a sample).
        QPixmap swatch(10, 10);
        swatch.fill(kChannelColours[r]);
        m_stats->verticalHeaderItem(r)->setIcon(QIcon(swatch));
        for (int c = 0; c < 5; ++c) {
            auto* item = new QTableWidgetItem(QStringLiteral("-"));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_stats->setItem(r, c, item);
        }
    }
    m_stats->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_stats->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stats->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stats->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    middle->addWidget(m_stats, 0, Qt::AlignTop);

    m_offsetGroup = new QGroupBox(this);
    auto* off = new QGridLayout(m_offsetGroup);
    m_channelLabel = new QLabel(m_offsetGroup);
    m_offsetChannel = new QComboBox(m_offsetGroup);
    m_offsetChannel->setObjectName(QStringLiteral("offsetChannel"));
    for (int c = 1; c <= tq::kTrendChannels; ++c)
        m_offsetChannel->addItem(QStringLiteral("CH%1").arg(c));
    m_referenceLabel = new QLabel(m_offsetGroup);
    m_reference = new QLineEdit(m_offsetGroup);
    m_reference->setObjectName(QStringLiteral("reference"));
    m_compute = new QPushButton(m_offsetGroup);
    m_compute->setObjectName(QStringLiteral("compute"));
    m_proposalLabel = new QLabel(m_offsetGroup);
    m_proposalLabel->setObjectName(QStringLiteral("proposal"));
    m_proposalLabel->setWordWrap(true);
    m_writeOffset = new QPushButton(m_offsetGroup);
    m_writeOffset->setObjectName(QStringLiteral("writeOffset"));
    off->addWidget(m_channelLabel, 0, 0);
    off->addWidget(m_offsetChannel, 0, 1);
    off->addWidget(m_referenceLabel, 1, 0);
    off->addWidget(m_reference, 1, 1);
    off->addWidget(m_compute, 2, 0);
    off->addWidget(m_writeOffset, 2, 1);
    off->addWidget(m_proposalLabel, 3, 0, 1, 2);
    off->setRowStretch(4, 1);
    middle->addWidget(m_offsetGroup, 1);
    root->addLayout(middle);

    auto* spanRow = new QHBoxLayout;
    m_spanLabel = new QLabel(this);
    m_span = new QComboBox(this);
    m_span->setObjectName(QStringLiteral("span"));
    for (std::size_t i = 0; i < std::size(kSpansMs); ++i) m_span->addItem(QString());
    m_span->setCurrentIndex(1);
    m_resetView = new QPushButton(this);
    m_resetView->setObjectName(QStringLiteral("resetView"));
    m_resetView->setEnabled(false);
    spanRow->addWidget(m_spanLabel);
    spanRow->addWidget(m_span);
    spanRow->addWidget(m_resetView);
    spanRow->addStretch(1);
    root->addLayout(spanRow);

    m_plot = new tq::TrendPlot(this);
    m_plot->setObjectName(QStringLiteral("plot"));
    m_plot->setMinimumSize(560, 220);
    m_plot->setStore(&m_store, m_decimals, m_wallStartMs);
    m_plot->setSpan(kSpansMs[static_cast<std::size_t>(m_span->currentIndex())]);
    for (int c = 0; c < tq::kTrendChannels; ++c)
        m_plot->setSeries(c, QStringLiteral("CH%1").arg(c + 1), kChannelColours[c]);
    root->addWidget(m_plot, 1);

    connect(m_start, &QPushButton::clicked, this, &LiveWindow::start);
    connect(m_pause, &QPushButton::clicked, this, &LiveWindow::togglePause);
    connect(m_stopButton, &QPushButton::clicked, this, &LiveWindow::stopPolling);
    connect(m_browse, &QPushButton::clicked, this, &LiveWindow::browseLog);
    connect(m_compute, &QPushButton::clicked, this, &LiveWindow::computeOffset);
    connect(m_writeOffset, &QPushButton::clicked, this, &LiveWindow::writeOffset);
    connect(m_span, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_plot->setSpan(kSpansMs[static_cast<std::size_t>(std::max(0, i))]); });
    connect(m_resetView, &QPushButton::clicked, m_plot, &tq::TrendPlot::resetView);
    connect(m_plot, &tq::TrendPlot::viewChanged, this,
            [this] { m_resetView->setEnabled(!m_plot->following()); });
    // A proposal belongs to the channel and reading it was computed for.
    auto dropProposal = [this] {
        m_proposal.reset();
        m_proposalLabel->clear();
        updateControls();
    };
    connect(m_offsetChannel, &QComboBox::currentIndexChanged, this, dropProposal);
    connect(m_reference, &QLineEdit::textEdited, this, dropProposal);
}

void LiveWindow::retranslate() {
    setWindowTitle(tr("实时曲线"));
    m_lineGroup->setTitle(tr("串口与采样"));
    m_portLabel->setText(tr("串口"));
    m_baudLabel->setText(tr("波特率"));
    m_parityLabel->setText(tr("校验"));
    m_stopLabel->setText(tr("停止位"));
    m_stationLabel->setText(tr("站号"));
    m_resolutionLabel->setText(tr("分辨率"));
    m_intervalLabel->setText(tr("间隔 (秒)"));
    m_interval->setToolTip(tr("0.2 到 60 秒"));
    m_station->setToolTip(tr("0 到 247 (0: 通用地址)"));
    m_start->setText(tr("开始"));
    m_pause->setText(m_paused ? tr("继续") : tr("暂停"));
    m_stopButton->setText(tr("停止"));
    m_logEnabled->setText(tr("记录到 CSV 文件"));
    m_browse->setText(tr("浏览…"));
    m_offsetGroup->setTitle(tr("偏移校准"));
    m_channelLabel->setText(tr("通道"));
    m_referenceLabel->setText(tr("参考温度 (°C)"));
    m_reference->setToolTip(tr("参考温度计的读数"));
    m_compute->setText(tr("计算偏移"));
    m_writeOffset->setText(tr("写入并核对"));
    m_spanLabel->setText(tr("显示范围"));
    const QString spans[] = {tr("最近 1 分钟"), tr("最近 10 分钟"), tr("最近 1 小时"),
                             tr("最近 24 小时"), tr("全部")};
    for (int i = 0; i < m_span->count(); ++i) m_span->setItemText(i, spans[i]);
    m_stats->setHorizontalHeaderLabels(
        {tr("当前"), tr("最小"), tr("最大"), tr("平均"), tr("故障")});
    m_resetView->setText(tr("复位视图"));
    m_resetView->setToolTip(
        tr("在曲线上滚动滚轮缩放时间，拖动平移；双击曲线或按此按钮回到所选范围。"));
    m_plot->setValueTitle(tr("温度 (°C)"));
    updateStats();
}

void LiveWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange && m_start) retranslate();
    QWidget::changeEvent(event);
}

void LiveWindow::closeEvent(QCloseEvent* event) {
    stopPolling();
    QWidget::closeEvent(event);
}

// The main window's port panel is where the operator set the line up: start from it.
void LiveWindow::takeMainSettings() {
    if (QComboBox* rates = findCombo(m_main, "Combt")) {
        for (int i = 0; i < rates->count(); ++i) m_baud->addItem(rates->itemText(i));
        m_baud->setCurrentIndex(rates->currentIndex());
    }
    refreshPorts();
    if (QComboBox* p = findCombo(m_main, "ComboPort")) m_port->setCurrentIndex(p->currentIndex());
    if (QComboBox* p = findCombo(m_main, "Parity"))
        m_parity->setCurrentIndex(std::max(0, p->currentIndex()));
    if (QComboBox* s = findCombo(m_main, "StopBit"))
        m_stop->setCurrentIndex(std::max(0, s->currentIndex()));
    if (auto* s = m_main.findChild<QLineEdit*>(QStringLiteral("Slaveaddr")))
        m_station->setText(s->text());
}

// The main window's list, refreshed; the choice is kept by name.
void LiveWindow::refreshPorts() {
    const QString chosen = m_port->currentText();
    m_main.refreshPortList();
    m_port->clear();
    if (QComboBox* ports = findCombo(m_main, "ComboPort")) {
        for (int i = 0; i < ports->count(); ++i) {
            m_port->addItem(ports->itemText(i));
            m_port->setItemData(i, ports->itemData(i, Qt::ToolTipRole), Qt::ToolTipRole);
        }
    }
    tq::addNetworkPortEntries(m_port);
    m_port->setCurrentIndex(m_port->findText(chosen));
}

void LiveWindow::start() {
    if (m_poller) return;
    // Every field is checked before anything is opened or sent.
    const QString portText = m_port->currentText();
    const bool network = tq::isNetworkPortName(portText);
    bool portOk = portText.startsWith(QLatin1String("COM"));
    const int port = portOk ? portText.mid(3).toInt(&portOk) : 0;
    if (!network && (!portOk || port <= 0)) return showError(tr("请选择串口。"));
    bool baudOk = false;
    const int baud = m_baud->currentText().toInt(&baudOk);
    if (!baudOk || baud <= 0) return showError(tr("请选择波特率。"));
    const auto station = tq::ParseNumber(m_station->text().toStdString());
    if (!station || *station != std::floor(*station) || *station < kMinStation ||
        *station > kMaxStation)
        return showError(tr("站号必须是 %1 到 %2 的整数。").arg(kMinStation).arg(kMaxStation));
    const auto seconds = tq::ParseNumber(m_interval->text().toStdString());
    if (!seconds || *seconds < 0.2 || *seconds > 60.0)
        return showError(tr("间隔必须是 0.2 到 60 秒之间的数。"));
    if (m_logEnabled->isChecked() && m_logFile->text().trimmed().isEmpty())
        return showError(tr("请选择 CSV 文件，或取消记录。"));
    // One port, one owner: the main window's open port is not opened a second time.
    if (tq::cComm* c = m_main.comm(); !network && c && c->PortOpen() && c->PortNo() == port)
        return showError(
            tr("COM%1 已在主窗口中打开。请先在主窗口关闭该串口，再开始采样。").arg(port));

    tq::LineConfig cfg;
    cfg.baud = baud;
    cfg.parity = m_parity->currentIndex() == 1   ? tq::LineParity::Odd
                 : m_parity->currentIndex() == 2 ? tq::LineParity::Even
                                                 : tq::LineParity::None;
    cfg.stopBits = m_stop->currentIndex() == 1 ? 2 : 1;
    tq::SessionConfig session =
        tq::SessionFromSettings(tq::Settings().session(), port, cfg, static_cast<int>(*station));
    session.master.retries = 0;  // a missed poll is counted; the next one is the retry
    std::string error;
    std::unique_ptr<tq::MasterSession> opened;
    if (tq::toolSessionPort(portText, session, error))
        opened = tq::MasterSession::open(session, error);
    if (!opened) return showError(tr("无法打开 %1: %2").arg(portText, qs(error)));
    QString logError;
    if (m_logEnabled->isChecked() && !openLog(logError)) return showError(logError);

    m_store.clear();
    m_requests = m_failures = 0;
    m_lastFailure.clear();
    m_decimals = m_resolution->currentIndex() == 1 ? 2 : 1;
    m_wallStartMs = 0;
    m_paused = false;
    m_plot->resetView();  // a view panned over the last run means nothing in this one
    const auto interval =
        std::chrono::milliseconds(static_cast<std::int64_t>(tq::RoundHalfEven(*seconds * 1000.0)));
    const int run = ++m_run;
    m_poller = std::make_unique<tq::LivePoller>(
        std::move(opened), m_decimals == 2, interval,
        // What an earlier run still had queued is not this run's.
        [this, run](const tq::LiveSample& s) {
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
    redraw();
    updateControls();
}

void LiveWindow::togglePause() {
    if (!m_poller) return;
    m_paused = !m_paused;
    m_poller->setPaused(m_paused);
    m_pause->setText(m_paused ? tr("继续") : tr("暂停"));
    showInfo(m_paused ? tr("已暂停") : tr("继续采样"));
    updateControls();
}

void LiveWindow::stopPolling() {
    if (!m_poller) return;
    m_poller->stop();
    m_poller.reset();
    closeLog();
    m_paused = false;
    m_pause->setText(tr("暂停"));
    m_proposal.reset();
    showInfo(tr("已停止，串口已关闭"));
    updateControls();
}

void LiveWindow::onLost() {
    if (!m_poller) return;
    m_poller.reset();  // its thread has ended
    closeLog();
    m_paused = false;
    m_pause->setText(tr("暂停"));
    m_proposal.reset();
    showError(tr("串口已断开，采样停止。"));
    updateControls();
}

void LiveWindow::browseLog() {
    const QString f = QFileDialog::getSaveFileName(this, tr("CSV 记录文件"), m_logFile->text(),
                                                   tr("CSV 文件 (*.csv);;所有文件 (*)"), nullptr,
                                                   QFileDialog::DontConfirmOverwrite);
    if (!f.isEmpty()) m_logFile->setText(QDir::toNativeSeparators(f));
}

// Appends, as watch does: the header only into an empty file, so an earlier run's rows stay.
bool LiveWindow::openLog(QString& error) {
    closeLog();
    m_log.setFileName(QDir::fromNativeSeparators(m_logFile->text().trimmed()));
    if (QFileInfo(m_log.fileName()).isDir()) {
        error = tr("无法打开 CSV 文件 %1: 这是一个文件夹").arg(m_logFile->text());
        return false;
    }
    if (!m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        error = tr("无法打开 CSV 文件 %1: %2").arg(m_logFile->text(), m_log.errorString());
        return false;
    }
    if (m_log.size() == 0) {
        m_log.write(tq::kWatchCsvHeader);
        m_log.write("\n");
        m_log.flush();
    }
    return true;
}

void LiveWindow::closeLog() {
    if (m_log.isOpen()) m_log.close();
}

void LiveWindow::addSample(const tq::LiveSample& s) {
    ++m_requests;
    if (m_wallStartMs == 0)
        m_wallStartMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(s.wall.time_since_epoch())
                .count() -
            s.tMs;
    std::array<std::optional<std::int32_t>, tq::kTrendChannels> v;
    for (std::size_t c = 0; c < v.size(); ++c)
        if (!s.values.fault[c]) v[c] = s.values.value[c];
    m_store.add(s.tMs, v);
    if (m_log.isOpen()) {
        const std::string row = tq::WatchCsvRow(s.wall, s.values) + "\n";
        // Flushed per row: an unplug or a crash loses nothing already shown.
        if (m_log.write(row.data(), static_cast<qint64>(row.size())) < 0 || !m_log.flush()) {
            const QString why = m_log.errorString();
            closeLog();
            m_logEnabled->setChecked(false);
            showError(tr("CSV 文件写入失败，记录已停止: %1").arg(why));
        }
    }
    m_dirty = true;
    updateStats();
}

void LiveWindow::onFailure(const tq::Result& r) {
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
            return tq::messageText(tq::ExceptionLine(r.exceptionCode));
        case tq::Outcome::EchoMismatch:
            return tr("回显与请求不符");
        case tq::Outcome::LineLost:
            return tr("串口已断开");
        case tq::Outcome::Cancelled:
            return tr("已取消");
        case tq::Outcome::Closed:
            return tr("网络连接已断开");
        case tq::Outcome::Reply:
            break;
    }
    return QString();
}

QString LiveWindow::valueText(std::optional<double> v, int decimals) const {
    if (!v) return QStringLiteral("-");
    return QString::number(*v, 'f', decimals);
}

void LiveWindow::updateStats() {
    const double scale = std::pow(10.0, m_decimals);
    for (int c = 0; c < tq::kTrendChannels; ++c) {
        const tq::TrendStats& s = m_store.stats(c);
        auto scaled = [&](std::optional<std::int32_t> x) -> std::optional<double> {
            if (!x) return std::nullopt;
            return *x / scale;
        };
        QTableWidgetItem* current = m_stats->item(c, 0);
        if (s.lastWasFault) {
            current->setText(tq::trCore("错误"));
            current->setForeground(QColor(255, 0, 0));
        } else {
            current->setText(valueText(scaled(s.last), m_decimals));
            current->setForeground(palette().text());
        }
        m_stats->item(c, 1)->setText(valueText(scaled(s.min), m_decimals));
        m_stats->item(c, 2)->setText(valueText(scaled(s.max), m_decimals));
        const auto mean = s.mean();
        m_stats->item(c, 3)->setText(
            valueText(mean ? std::optional(*mean / scale) : std::nullopt, m_decimals + 1));
        m_stats->item(c, 4)->setText(QString::number(s.faults));
    }
    QString text = tr("请求 %1 次, 失败 %2 次").arg(m_requests).arg(m_failures);
    if (!m_lastFailure.isEmpty()) text += tr(" (最近一次: %1)").arg(m_lastFailure);
    m_requestsLabel->setText(text);
}

void LiveWindow::redraw() {
    m_dirty = false;
    m_plot->setStore(&m_store, m_decimals, m_wallStartMs);
    m_plot->refresh();
}

void LiveWindow::computeOffset() {
    m_proposal.reset();
    m_proposalLabel->clear();
    if (!m_poller) return showError(tr("请先开始采样: 计算偏移需要模块的读数。"));
    const auto ref = tq::ParseNumber(m_reference->text().toStdString());
    if (!ref || *ref < -100.0 || *ref > 300.0)
        return showError(tr("参考温度必须是 -100 到 300 之间的数 (°C)。"));
    const int ch = m_offsetChannel->currentIndex();
    const double reference = *ref;
    m_compute->setEnabled(false);
    showInfo(tr("正在读取 CH%1 的读数和偏移…").arg(ch + 1));
    // A fresh 0.01 °C reading and the offset it was made with, in one go on the poller's thread.
    m_poller->post([this, ch, reference](tq::Tq417Client& client) {
        tq::Temperatures t;
        std::array<std::int16_t, tq::kChannelCount> offsets{};
        tq::Result r = client.readTemperatures(true, t);
        if (r.ok()) r = client.readOffsets(offsets);
        QMetaObject::invokeMethod(
            this,
            [this, ch, reference, r, t, offsets] {
                m_compute->setEnabled(true);
                const auto c = static_cast<std::size_t>(ch);
                if (!r.ok()) return showError(tr("读取失败: %1").arg(failureText(r)));
                if (t.fault[c] || !t.value[c])
                    return showError(tr("CH%1 显示故障，无法计算偏移。").arg(ch + 1));
                const double proposed =
                    offsets[c] + tq::RoundHalfEven((reference - *t.value[c] / 100.0) * 100.0);
                if (proposed < INT16_MIN || proposed > INT16_MAX)
                    return showError(tr("所需偏移 %1 °C 超出模块的范围 (-327.68 到 327.67)。")
                                         .arg(proposed / 100.0, 0, 'f', 2));
                const auto word = static_cast<std::int16_t>(proposed);
                m_proposal = std::make_pair(ch, word);
                m_proposalLabel->setText(
                    tr("CH%1 读数 %2 °C，当前偏移 %3 °C。\n写入偏移 %4 °C 后读数应为 %5 °C。")
                        .arg(ch + 1)
                        .arg(qs(tq::ScaledText(*t.value[c], 2)), qs(tq::ScaledText(offsets[c], 2)),
                             qs(tq::ScaledText(word, 2)))
                        .arg(reference, 0, 'f', 2));
                showInfo(tr("偏移已算出，按“写入并核对”写入模块。"));
                updateControls();
            },
            Qt::QueuedConnection);
    });
}

void LiveWindow::writeOffset() {
    if (!m_poller || !m_proposal) return showError(tr("请先计算偏移。"));
    const auto [ch, word] = *m_proposal;
    m_writeOffset->setEnabled(false);
    m_poller->post([this, ch, word](tq::Tq417Client& client) {
        // A write is worth its retries: the module may miss one request on a noisy line.
        tq::Master& m = client.master();
        const tq::MasterConfig saved = m.config();
        tq::MasterConfig retrying = saved;
        retrying.retries = 2;
        m.setConfig(retrying);
        std::array<std::int16_t, tq::kChannelCount> back{};
        tq::Result r = client.writeOffset(ch, word);
        const bool written = r.ok();
        if (written) r = client.readOffsets(back);
        m.setConfig(saved);
        QMetaObject::invokeMethod(
            this,
            [this, ch, word, r, written, back] {
                m_proposal.reset();
                updateControls();
                if (!written) return showError(tr("写入偏移失败: %1").arg(failureText(r)));
                if (!r.ok())
                    return showError(tr("偏移已发送，但读回失败: %1。按“计算偏移”可再读回核对。")
                                         .arg(failureText(r)));
                const std::int16_t got = back[static_cast<std::size_t>(ch)];
                if (got != word)
                    return showError(
                        tr("读回不符: CH%1 写入 %2 °C，模块读回 %3 °C。")
                            .arg(ch + 1)
                            .arg(qs(tq::ScaledText(word, 2)), qs(tq::ScaledText(got, 2))));
                m_proposalLabel->setText(tr("CH%1 偏移已写入并读回核对: %2 °C。")
                                             .arg(ch + 1)
                                             .arg(qs(tq::ScaledText(got, 2))));
                showInfo(tr("偏移已写入。"));
            },
            Qt::QueuedConnection);
    });
}

void LiveWindow::updateControls() {
    const bool on = static_cast<bool>(m_poller);
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_port, m_baud, m_parity, m_stop, m_station, m_resolution,
                                         m_interval, m_logEnabled, m_logFile, m_browse})
        w->setEnabled(!on);
    m_start->setEnabled(!on);
    m_pause->setEnabled(on);
    m_stopButton->setEnabled(on);
    m_compute->setEnabled(on);
    m_writeOffset->setEnabled(on && m_proposal.has_value());
}

void LiveWindow::showError(const QString& text) {
    m_message->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
    m_message->setText(text);
}

void LiveWindow::showInfo(const QString& text) {
    m_message->setStyleSheet(QString());
    m_message->setText(text);
}

QString LiveWindow::message() const { return m_message->text(); }

}  // namespace tq
