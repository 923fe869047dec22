/*
 * Shows a station's four temperatures live as a chart and a table, logs them to CSV on request,
 * and helps to correct a channel's offset. startPolling() checks the inputs, opens the line and
 * creates the poller; each reading is queued from the poller's thread to addReading(), which feeds
 * the store, the file, the table and the chart. The offset helper works in two steps,
 * computeOffset() and then writeOffset(), both posted as jobs to the same poller. Controls, store
 * and file are touched on the window's thread only, so they need no lock.
 */
#include "ui/LiveWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <cmath>

#include "device/numbers.h"
#include "master/sio_line.h"
#include "serial/sio.h"
#include "ui/frmMain.h"

namespace tq {

namespace {

constexpr int kBauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
// Spans of the chart in seconds; 0 is the whole run.
constexpr int kSpans[] = {60, 600, 3600, 6 * 3600, 24 * 3600, 0};
constexpr int kMaxOffsetHundredths = 1000;  // the module takes -10.00 .. +10.00 degC

QString text(const std::string& s) { return QString::fromStdString(s); }

QString valueText(std::int32_t v, int decimals) {
    return QString::fromStdString(ScaledText(v, decimals));
}

}  // namespace

// The order matters: retranslate() and fillDefaults() both work on the controls that build()
// creates.
LiveWindow::LiveWindow(frmMain* main, QWidget* parent) : QWidget(parent, Qt::Window), m_main(main) {
    setObjectName(QStringLiteral("frmLive"));
    // Closing only hides the window, so its samples and inputs are still there when it is shown
    // again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    build();
    retranslate();
    fillDefaults();
    resize(900, 640);
}

// The poller's thread is joined here, before the members its jobs and callbacks lead to are
// destroyed.
LiveWindow::~LiveWindow() { stopPolling(); }

// Creates the controls mostly without visible text, which retranslate() supplies, so a language
// change needs no rebuild.
void LiveWindow::build() {
    auto* top = new QVBoxLayout(this);

    auto* line = new QHBoxLayout;
    m_portLabel = new QLabel(this);
    m_port = new QComboBox(this);
    m_port->setObjectName("port");
    m_baud = new QComboBox(this);
    m_baud->setObjectName("baud");
    for (int b : kBauds) m_baud->addItem(QString::number(b));
    m_parity = new QComboBox(this);
    m_parity->setObjectName("parity");
    m_parity->addItems({"None", "Odd", "Even"});
    m_stop = new QComboBox(this);
    m_stop->setObjectName("stop");
    m_stop->addItems({"1", "2"});
    m_stationLabel = new QLabel(this);
    m_station = new QLineEdit(this);
    m_station->setObjectName("station");
    m_station->setMaximumWidth(60);
    m_fine = new QComboBox(this);
    m_fine->setObjectName("fine");
    m_fine->addItems({"0.1 °C", "0.01 °C"});
    m_intervalLabel = new QLabel(this);
    m_interval = new QLineEdit(QStringLiteral("1"), this);
    m_interval->setObjectName("interval");
    m_interval->setMaximumWidth(60);
    for (QWidget* w : std::initializer_list<QWidget*>{m_portLabel, m_port, m_baud, m_parity, m_stop,
                                                      m_stationLabel, m_station, m_fine,
                                                      m_intervalLabel, m_interval})
        line->addWidget(w);
    line->addStretch();
    top->addLayout(line);

    auto* run = new QHBoxLayout;
    m_start = new QPushButton(this);
    m_start->setObjectName("start");
    m_pause = new QPushButton(this);
    m_pause->setObjectName("pause");
    m_pause->setCheckable(true);
    m_stopButton = new QPushButton(this);
    m_stopButton->setObjectName("stopButton");
    m_logCsv = new QCheckBox(this);
    m_logCsv->setObjectName("logCsv");
    m_csvPath = new QLineEdit(this);
    m_csvPath->setObjectName("csvPath");
    m_browse = new QPushButton(this);
    m_browse->setObjectName("browse");
    for (QWidget* w : std::initializer_list<QWidget*>{m_start, m_pause, m_stopButton, m_logCsv})
        run->addWidget(w);
    run->addWidget(m_csvPath, 1);
    run->addWidget(m_browse);
    top->addLayout(run);

    auto* middle = new QHBoxLayout;
    m_stats = new QTableWidget(TrendStore::kChannels, 4, this);
    m_stats->setObjectName("stats");
    m_stats->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every cell gets an item now, because updateStats() writes through item(), which returns null
    // for a cell that was never set.
    for (int r = 0; r < TrendStore::kChannels; ++r)
        for (int c = 0; c < 4; ++c) m_stats->setItem(r, c, new QTableWidgetItem);
    m_stats->setVerticalHeaderLabels({"CH1", "CH2", "CH3", "CH4"});
    m_stats->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_stats->setMaximumHeight(150);
    middle->addWidget(m_stats, 2);

    auto* offset = new QGroupBox(this);
    offset->setObjectName("offsetGroup");
    auto* og = new QGridLayout(offset);
    m_offsetLabel = new QLabel(offset);
    m_offsetChannel = new QComboBox(offset);
    m_offsetChannel->setObjectName("offsetChannel");
    m_offsetChannel->addItems({"CH1", "CH2", "CH3", "CH4"});
    m_referenceLabel = new QLabel(offset);
    m_reference = new QLineEdit(offset);
    m_reference->setObjectName("reference");
    m_compute = new QPushButton(offset);
    m_compute->setObjectName("offsetCompute");
    m_write = new QPushButton(offset);
    m_write->setObjectName("offsetWrite");
    // Stays off until computeOffset() has an offset within the module's range.
    m_write->setEnabled(false);
    m_offsetResult = new QLabel(offset);
    m_offsetResult->setObjectName("offsetResult");
    m_offsetResult->setWordWrap(true);
    og->addWidget(m_offsetLabel, 0, 0);
    og->addWidget(m_offsetChannel, 0, 1);
    og->addWidget(m_referenceLabel, 1, 0);
    og->addWidget(m_reference, 1, 1);
    og->addWidget(m_compute, 2, 0);
    og->addWidget(m_write, 2, 1);
    og->addWidget(m_offsetResult, 3, 0, 1, 2);
    middle->addWidget(offset, 1);
    top->addLayout(middle);

    auto* spanRow = new QHBoxLayout;
    m_spanLabel = new QLabel(this);
    m_span = new QComboBox(this);
    m_span->setObjectName("span");
    // Empty entries keep the places; retranslate() puts the texts in by position.
    for (int i = 0; i < static_cast<int>(std::size(kSpans)); ++i) m_span->addItem(QString());
    spanRow->addWidget(m_spanLabel);
    spanRow->addWidget(m_span);
    spanRow->addStretch();
    top->addLayout(spanRow);

    m_chart = new QChart;
    m_timeAxis = new QDateTimeAxis;
    m_timeAxis->setFormat(QStringLiteral("HH:mm:ss"));
    m_valueAxis = new QValueAxis;
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    for (int ch = 0; ch < TrendStore::kChannels; ++ch) {
        auto* s = new QLineSeries;
        s->setName(QStringLiteral("CH%1").arg(ch + 1));
        s->setUseOpenGL(false);
        // The series has to be in the chart before it can be attached to the chart's axes.
        m_chart->addSeries(s);
        s->attachAxis(m_timeAxis);
        s->attachAxis(m_valueAxis);
        m_series[static_cast<std::size_t>(ch)] = s;
    }
    // The view takes ownership of the chart, which already owns its axes and series, so none of
    // them is deleted by hand.
    m_chartView = new QChartView(m_chart, this);
    m_chartView->setObjectName("chart");
    top->addWidget(m_chartView, 1);

    m_status = new QLabel(this);
    m_status->setObjectName("status");
    m_status->setWordWrap(true);
    top->addWidget(m_status);

    connect(m_start, &QPushButton::clicked, this, [this] { startPolling(); });
    connect(m_pause, &QPushButton::toggled, this, [this](bool on) { setPaused(on); });
    connect(m_stopButton, &QPushButton::clicked, this, &LiveWindow::stopPolling);
    connect(m_browse, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getSaveFileName(this, tr("CSV 记录文件"), m_csvPath->text(),
                                                       tr("CSV 文件 (*.csv);;所有文件 (*)"));
        if (!f.isEmpty()) m_csvPath->setText(QDir::toNativeSeparators(f));
    });
    // Connected after the list was filled, so adding the entries above does not set off a redraw.
    connect(m_span, &QComboBox::currentIndexChanged, this, &LiveWindow::redrawChart);
    connect(m_compute, &QPushButton::clicked, this, &LiveWindow::computeOffset);
    connect(m_write, &QPushButton::clicked, this, &LiveWindow::writeOffset);
    // A proposal belongs to the channel it was computed for, so choosing another channel drops it
    // and calls for a new computation.
    connect(m_offsetChannel, &QComboBox::currentIndexChanged, this, [this] {
        m_proposed.reset();
        m_write->setEnabled(false);
    });
    m_pause->setEnabled(false);
    m_stopButton->setEnabled(false);
}

void LiveWindow::retranslate() {
    setWindowTitle(tr("实时曲线"));
    m_portLabel->setText(tr("端口"));
    m_port->setToolTip(tr("端口、波特率、校验和停止位"));
    m_stationLabel->setText(tr("站号"));
    m_station->setToolTip(tr("0 到 247"));
    m_fine->setToolTip(tr("读取 0.1 °C 或 0.01 °C 温度块"));
    m_intervalLabel->setText(tr("间隔 (秒)"));
    m_interval->setToolTip(tr("0.2 到 60 秒"));
    m_start->setText(tr("开始"));
    // The button's text depends on its state, so a language change during a pause must not turn it
    // back into the pause label.
    m_pause->setText(m_pause->isChecked() ? tr("继续") : tr("暂停"));
    m_stopButton->setText(tr("停止"));
    m_logCsv->setText(tr("记录到 CSV"));
    m_browse->setText(tr("浏览…"));
    m_stats->setHorizontalHeaderLabels({tr("当前"), tr("最小"), tr("最大"), tr("平均")});
    m_spanLabel->setText(tr("显示"));
    // Same order and number of entries as kSpans: redrawChart() uses the list position as an index
    // into that table.
    const QString spans[] = {tr("最近 1 分钟"), tr("最近 10 分钟"), tr("最近 1 小时"),
                             tr("最近 6 小时"), tr("最近 24 小时"), tr("全部")};
    for (int i = 0; i < m_span->count(); ++i) m_span->setItemText(i, spans[i]);
    findChild<QGroupBox*>("offsetGroup")->setTitle(tr("偏移值助手"));
    m_offsetLabel->setText(tr("通道"));
    m_referenceLabel->setText(tr("参考温度 (°C)"));
    m_reference->setToolTip(tr("参考温度计的读数"));
    m_compute->setText(tr("计算偏移"));
    m_write->setText(tr("写入并回读"));
    m_chart->setTitle(tr("温度 (°C)"));
}

void LiveWindow::changeEvent(QEvent* event) {
    // m_start stands for the whole set of controls here; without them there is nothing to
    // translate.
    if (event->type() == QEvent::LanguageChange && m_start) retranslate();
    QWidget::changeEvent(event);
}

void LiveWindow::closeEvent(QCloseEvent* event) {
    // A hidden window does not go on polling: the poller goes, and the line it owns with it.
    stopPolling();
    event->accept();
}

// The main window's port panel gives the first choice.
void LiveWindow::fillDefaults() {
    m_port->clear();
    for (const auto& [n, dev] : sio_portMap()) {
        // The port number is kept as item data, which is what startPolling() and the lookup below
        // use instead of the visible text.
        m_port->addItem(QStringLiteral("COM%1").arg(n), n);
        m_port->setItemData(m_port->count() - 1, text(dev), Qt::ToolTipRole);
    }
    m_station->setText(QStringLiteral("1"));
    // This rate and station 1 are the fallbacks when there is no main window or its choice is not
    // usable here.
    m_baud->setCurrentIndex(m_baud->findText(QStringLiteral("9600")));
    if (!m_main) return;
    const frmMain::PortChoice c = m_main->portChoice();
    // findData() gives -1 for a port that is not in the map, and the list then keeps its current
    // entry.
    if (const int i = m_port->findData(c.port); i >= 0) m_port->setCurrentIndex(i);
    if (const int i = m_baud->findText(QString::number(c.baud)); i >= 0) m_baud->setCurrentIndex(i);
    m_parity->setCurrentIndex(c.parityPos);
    m_stop->setCurrentIndex(c.stopPos);
    if (!c.station.trimmed().isEmpty()) m_station->setText(c.station.trimmed());
}

void LiveWindow::message(const QString& t) {
    setStatus(t, true);
    frmMain::notify(this, t);
}

void LiveWindow::setStatus(const QString& t, bool bad) {
    m_status->setText(t);
    m_status->setStyleSheet(bad ? QStringLiteral("color: rgb(192,0,0)") : QString());
}

// Returns nothing for bad input and leaves the message to the caller. A value of 1.5 fails the
// floor test and 248 the range test, so the later cast to 8 bits loses nothing.
std::optional<int> LiveWindow::parseStation() const {
    const auto v = ParseNumber(m_station->text().toStdString());
    if (!v || *v != std::floor(*v) || *v < 0 || *v > 247) return std::nullopt;
    return static_cast<int>(*v);
}

// The limits are tested in seconds before the conversion, so a valid result lies between 200 and
// 60000 ms; 0.25 gives 250 ms.
std::optional<std::chrono::milliseconds> LiveWindow::parseInterval() const {
    const auto v = ParseNumber(m_interval->text().toStdString());
    if (!v || *v < 0.2 || *v > 60) return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(*v * 1000)));
}

std::optional<int> LiveWindow::parseReferenceHundredths() const {
    const auto v = ParseNumber(m_reference->text().toStdString());
    if (!v || *v < -100 || *v > 300) return std::nullopt;
    // Rounded, not truncated: 0.29 * 100 comes out just below 29 in binary floating point, and a
    // plain cast would give 28.
    return static_cast<int>(std::llround(*v * 100));
}

QString LiveWindow::csvFile() const { return m_csvPath->text().trimmed(); }

// Returns true if polling runs at the end, including when it already did. Each failed check
// reports its reason and returns before m_poller is set, so the inputs stay enabled for another
// try.
bool LiveWindow::startPolling() {
    if (m_poller) return true;
    const auto station = parseStation();
    if (!station) {
        message(tr("站号须为 0 到 247 的整数: \"%1\"").arg(m_station->text()));
        return false;
    }
    const auto interval = parseInterval();
    if (!interval) {
        message(tr("间隔须为 0.2 到 60 秒: \"%1\"").arg(m_interval->text()));
        return false;
    }
    if (m_port->currentIndex() < 0) {
        message(tr("没有可用的端口。"));
        return false;
    }
    const int port = m_port->currentData().toInt();
    if (m_main && m_main->holdsPort(port)) {
        message(tr("COM%1 已由主窗口打开; 请先在主窗口关闭它。").arg(port));
        return false;
    }
    // The file comes before the port, so a bad path is reported without opening the line.
    if (m_logCsv->isChecked() && !openCsv()) return false;

    LineConfig cfg;
    cfg.baud = m_baud->currentText().toInt();
    // The list position is cast straight to the enumeration, so the order of the parity entries in
    // build() has to match LineParity.
    cfg.parity = static_cast<LineParity>(m_parity->currentIndex());
    cfg.stopBits = m_stop->currentIndex() + 1;
    std::string error;
    auto line = SioLine::open(port, cfg, error);
    if (!line) {
        // The log may have been opened just above and must not stay open without a poller.
        m_csv.close();
        message(tr("无法打开 COM%1: %2").arg(port).arg(text(error)));
        return false;
    }
    const bool fine = m_fine->currentIndex() == 1;
    // Samples are stored as plain integers, so tenths and hundredths cannot share a store: 253
    // would mean 25.3 in one and 2.53 in the other. A restart at the same resolution carries on
    // with the earlier samples and failure count.
    if (m_store.size() == 0 || (fine ? 2 : 1) != m_decimals) {
        m_store.clear();
        m_failed = 0;
    }
    // Set only after the comparison above, which needs the resolution of the samples already
    // stored.
    m_decimals = fine ? 2 : 1;
    // The callback runs on the poller's thread, so it does no more than queue a copy of the
    // reading for the window's thread. The copy is needed because the reference ends with the
    // call, long before the queued function runs.
    QPointer<LiveWindow> self(this);
    m_poller = std::make_unique<LivePoller>(std::move(line), static_cast<std::uint8_t>(*station),
                                            fine, *interval, [self](const LivePoller::Reading& r) {
                                                QMetaObject::invokeMethod(
                                                    self,
                                                    [self, r] {
                                                        if (self) self->addReading(r);
                                                    },
                                                    Qt::QueuedConnection);
                                            });
    // The poller received these settings when it was created, so edits during a run would have no
    // effect on it.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_port, m_baud, m_parity, m_stop, m_station, m_fine,
                                         m_interval, m_logCsv, m_csvPath, m_browse, m_start})
        w->setEnabled(false);
    m_pause->setEnabled(true);
    m_stopButton->setEnabled(true);
    setStatus(tr("正在读取 COM%1 站号 %2").arg(port).arg(*station));
    return true;
}

void LiveWindow::stopPolling() {
    // This joins the thread, so no further reading is produced. One that is already queued can
    // still reach addReading(); it finds the file closed and goes to the store, the table and the
    // chart.
    m_poller.reset();
    m_csv.close();
    if (!m_start) return;
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_port, m_baud, m_parity, m_stop, m_station, m_fine,
                                         m_interval, m_logCsv, m_csvPath, m_browse, m_start})
        w->setEnabled(true);
    {
        // Unchecking the button would otherwise emit toggled and run setPaused(); the label is
        // reset below instead.
        const QSignalBlocker quiet(m_pause);
        m_pause->setChecked(false);
    }
    m_pause->setText(tr("暂停"));
    m_pause->setEnabled(false);
    m_stopButton->setEnabled(false);
}

void LiveWindow::setPaused(bool paused) {
    if (m_poller) m_poller->setPaused(paused);
    {
        // The method also serves callers other than the button, so the button is brought into step
        // here. Its signal is blocked to keep toggled from calling back into this method.
        const QSignalBlocker quiet(m_pause);
        m_pause->setChecked(paused);
    }
    m_pause->setText(paused ? tr("继续") : tr("暂停"));
}

// An existing file keeps its rows; a new one gets the header.
bool LiveWindow::openCsv() {
    const QString file = csvFile();
    if (file.isEmpty()) {
        message(tr("请填写 CSV 文件的路径。"));
        return false;
    }
    m_csv.setFileName(file);
    // Must be found out before open(), because opening for append creates a missing file. An
    // existing but empty file counts as new and gets the header too.
    const bool fresh = !QFileInfo::exists(file) || QFileInfo(file).size() == 0;
    if (!m_csv.open(QIODevice::WriteOnly | QIODevice::Append)) {
        message(tr("无法写入 %1: %2").arg(file, m_csv.errorString()));
        return false;
    }
    if (fresh) {
        m_csv.write("time,ch1,ch2,ch3,ch4\n");
        m_csv.flush();
    }
    return true;
}

void LiveWindow::writeCsvRow(const LivePoller::Reading& r) {
    // A failed reading leaves no row, so a gap in the time column is its only trace in the file.
    if (!m_csv.isOpen() || !r.ok) return;
    // Local time alone is written without a zone in ISO form; converting to a fixed offset adds
    // one, such as +02:00, so rows stay unambiguous across a clock change.
    QByteArray row = QDateTime::fromMSecsSinceEpoch(r.timeMs)
                         .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                         .toString(Qt::ISODateWithMs)
                         .toUtf8();
    for (const auto& v : r.values) {
        // The comma is written even when the channel has no value, so the columns stay aligned: a
        // fault on channel 2 gives two commas in a row after the first value.
        row += ',';
        if (v) row += QByteArray::fromStdString(ScaledText(*v, m_decimals));
    }
    row += '\n';
    // Flushed per row, so an unplug or a crash loses nothing already read.
    if (m_csv.write(row) != row.size() || !m_csv.flush()) {
        // Fetched before close(), which clears the error text.
        const QString why = m_csv.errorString();
        // With the file closed, later calls return at their first line, while polling and drawing
        // go on.
        m_csv.close();
        setStatus(tr("CSV 记录已停止: %1").arg(why), true);
    }
}

void LiveWindow::addReading(const LivePoller::Reading& r) {
    // A failure is counted and shown but not stored, so the table and chart keep the last good
    // samples.
    if (!r.ok) {
        ++m_failed;
        setStatus(tr("读取失败 (%1 次): %2").arg(m_failed).arg(text(r.error)), true);
        return;
    }
    // The store comes first, because the table and the chart below are both drawn from it.
    m_store.append(r.timeMs, r.values);
    writeCsvRow(r);
    updateStats();
    redrawChart();
    if (m_failed == 0) setStatus(tr("%1 个样本").arg(m_store.size()));
    else setStatus(tr("%1 个样本, %2 次读取失败").arg(m_store.size()).arg(m_failed));
}

void LiveWindow::updateStats() {
    for (int ch = 0; ch < TrendStore::kChannels; ++ch) {
        const TrendStore::Stats& s = m_store.stats(ch);
        const QString fault = tr("故障");
        // A channel that faults now shows the fault text beside the minimum, maximum and mean of
        // its earlier samples; one that has had no valid sample leaves those three cells blank.
        m_stats->item(ch, 0)->setText(s.current ? valueText(*s.current, m_decimals) : fault);
        const bool any = s.count > 0;
        m_stats->item(ch, 1)->setText(any ? valueText(s.min, m_decimals) : QString());
        m_stats->item(ch, 2)->setText(any ? valueText(s.max, m_decimals) : QString());
        // The mean is in stored units and gets one digit more than a reading: 253.4 in tenths is
        // shown as 25.34.
        m_stats->item(ch, 3)->setText(
            any ? QString::number(s.mean / std::pow(10.0, m_decimals), 'f', m_decimals + 1)
                : QString());
    }
}

// At most two points per pixel column and channel, whatever the run's length.
void LiveWindow::redrawChart() {
    if (m_store.size() == 0) {
        for (QLineSeries* s : m_series) s->clear();
        return;
    }
    const std::int64_t last = m_store.lastTimeMs();
    // An empty selection has index -1 and is treated as the first span.
    const int spanS = kSpans[std::max(0, m_span->currentIndex())];
    // The span counts back from the newest sample, not from the present time, and is cut at the
    // first sample: a run of 20 s under the one-minute span starts at its own beginning.
    const std::int64_t first =
        spanS == 0
            ? m_store.firstTimeMs()
            : std::max<std::int64_t>(m_store.firstTimeMs(), last - std::int64_t{spanS} * 1000);
    // The plot area may have little or no width before it is laid out, so at least 50 columns are
    // asked for.
    const int columns = std::max(50, static_cast<int>(m_chart->plotArea().width()));
    const double scale = std::pow(10.0, m_decimals);
    double lo = 0, hi = 0;
    bool any = false;
    for (int ch = 0; ch < TrendStore::kChannels; ++ch) {
        const auto cols = m_store.decimate(ch, first, last, columns);
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(cols.size() * 2));
        for (const auto& c : cols) {
            const double x = static_cast<double>(c.timeMs);
            // Two points at the same x draw a vertical stroke over the column's range, so short
            // peaks stay visible: 250 to 254 in tenths runs from 25.0 to 25.4. A flat column needs
            // one point only.
            points.append(QPointF(x, c.min / scale));
            if (c.max != c.min) points.append(QPointF(x, c.max / scale));
            // The first column replaces the zeros in lo and hi; otherwise a trace between 20 and
            // 25 would stretch the axis down to 0.
            if (!any) {
                lo = c.min / scale;
                hi = c.max / scale;
                any = true;
            }
            lo = std::min(lo, c.min / scale);
            hi = std::max(hi, c.max / scale);
        }
        // The whole list is swapped in one call, which spares the chart an update for each point.
        m_series[static_cast<std::size_t>(ch)]->replace(points);
    }
    // Beyond 24 hours the same clock time occurs twice, so the labels take the date in. Exactly 24
    // hours still shows seconds.
    m_timeAxis->setFormat(last - first > std::int64_t{24} * 3600 * 1000
                              ? QStringLiteral("MM-dd HH:mm")
                              : QStringLiteral("HH:mm:ss"));
    // The range is at least one second wide, because a single sample has first equal to last.
    m_timeAxis->setRange(
        QDateTime::fromMSecsSinceEpoch(first),
        QDateTime::fromMSecsSinceEpoch(std::max<std::int64_t>(last, first + 1000)));
    if (any) {
        // The margin is 5 percent of the range but at least 0.1: a trace from 20.0 to 25.0 gets
        // 19.75 to 25.25, a constant 20.0 gets 19.9 to 20.1. Without a valid value the axis keeps
        // its former range.
        const double pad = std::max(0.1, (hi - lo) * 0.05);
        m_valueAxis->setRange(lo - pad, hi + pad);
    }
}

// Takes the channel's latest reading on the window's thread, then posts a job that reads the
// offsets the module holds. The answer is queued back to the window, which works out the proposal
// and enables the write button.
void LiveWindow::computeOffset() {
    const int ch = m_offsetChannel->currentIndex();
    const auto ref = parseReferenceHundredths();
    if (!ref) {
        message(tr("参考温度须为 -100 到 300 之间的数: \"%1\"").arg(m_reference->text()));
        return;
    }
    const auto current = m_store.stats(ch).current;
    // A reading left over from a stopped run is not enough, because the job needs the poller and
    // its line.
    if (!m_poller || !current) {
        message(tr("请先开始读取, 等通道 %1 有读数后再计算。").arg(ch + 1));
        return;
    }
    // Offsets and the reference are in hundredths, so a reading of 253 tenths becomes 2530.
    const int readingHundredths = m_decimals == 2 ? *current : *current * 10;
    QPointer<LiveWindow> self(this);
    m_offsetResult->setText(tr("正在读取偏移值…"));
    m_write->setEnabled(false);
    // The job runs on the poller's thread, so everything it needs from the controls is captured by
    // value beforehand.
    m_poller->post([self, ch, ref = *ref, readingHundredths](Tq417Client& c) {
        std::array<std::int16_t, kChannelCount> offsets{};
        const Result r = c.readOffsets(offsets);
        const std::string err = r.ok() ? std::string() : r.message();
        // After a failed read this is just the initial zero; the error is tested first below, so
        // it is not used.
        const std::int16_t held = offsets[static_cast<std::size_t>(ch)];
        QMetaObject::invokeMethod(
            self,
            [self, ch, ref, readingHundredths, held, err] {
                if (!self) return;
                if (!err.empty()) {
                    self->m_offsetResult->setText(tr("读取偏移值失败: %1").arg(text(err)));
                    return;
                }
                // The offset already held counts as part of the reading, so only the remaining
                // difference is added: held 20, reading 2530 and reference 2500 give 20 - 30 =
                // -10, that is -0.10 degC.
                const int proposed = held + (ref - readingHundredths);
                self->m_heldOffset = held;
                self->m_proposedChannel = ch;
                const QString line = tr("CH%1 读数 %2 °C, 模块偏移 %3 °C; 读到 %4 °C 需偏移 %5 °C")
                                         .arg(ch + 1)
                                         .arg(valueText(readingHundredths, 2), valueText(held, 2),
                                              valueText(ref, 2), valueText(proposed, 2));
                // The limit also guarantees that the cast to 16 bits below keeps the value.
                if (proposed < -kMaxOffsetHundredths || proposed > kMaxOffsetHundredths) {
                    // Clears an earlier proposal as well, so writeOffset() has nothing to send.
                    self->m_proposed.reset();
                    self->m_offsetResult->setText(line + QStringLiteral("\n") +
                                                  tr("超出 -10.00 到 +10.00 °C, 不能写入。"));
                    return;
                }
                self->m_proposed = static_cast<std::int16_t>(proposed);
                self->m_offsetResult->setText(line);
                self->m_write->setEnabled(true);
            },
            Qt::QueuedConnection);
    });
}

void LiveWindow::writeOffset() {
    if (!m_poller || !m_proposed) {
        message(tr("请先计算偏移。"));
        return;
    }
    // The channel stored with the proposal is used, not the list's current entry, so value and
    // channel belong together.
    const int ch = m_proposedChannel;
    const std::int16_t value = *m_proposed;
    // Switched off at once, so a second click cannot queue the same write while the first is under
    // way.
    m_write->setEnabled(false);
    QPointer<LiveWindow> self(this);
    m_poller->post([self, ch, value](Tq417Client& c) {
        std::string err;
        std::optional<std::int16_t> back;
        // The offsets are read back only after a successful write, and the value found is compared
        // with the one sent, so success is reported from what the module holds.
        if (const Result w = c.writeOffset(ch, value); !w.ok()) {
            err = w.message();
        } else {
            std::array<std::int16_t, kChannelCount> offsets{};
            if (const Result r = c.readOffsets(offsets); r.ok())
                back = offsets[static_cast<std::size_t>(ch)];
            else err = r.message();
        }
        QMetaObject::invokeMethod(
            self,
            [self, ch, value, back, err] {
                if (!self) return;
                // The proposal is used up whatever the outcome: the held offset may have changed,
                // so the next write needs a fresh computation.
                self->m_proposed.reset();
                if (!err.empty()) {
                    self->m_offsetResult->setText(tr("写入失败: %1").arg(text(err)));
                } else if (back != value) {
                    self->m_offsetResult->setText(
                        tr("回读不符: 写入 %1 °C, 模块为 %2 °C")
                            .arg(valueText(value, 2), valueText(*back, 2)));
                } else {
                    self->m_heldOffset = value;
                    self->m_offsetResult->setText(
                        tr("CH%1 偏移已写入并回读: %2 °C").arg(ch + 1).arg(valueText(value, 2)));
                }
            },
            Qt::QueuedConnection);
    });
}

}  // namespace tq
