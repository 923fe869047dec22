#include "ui/workbench/ScanWindow.h"

#include "ui/common/Settings.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "net/endpoint.h"
#include "serial/sio.h"
#include "ui/main/frmMain.h"
#include "ui/workbench/NetworkPorts.h"

namespace tq {

namespace {

enum Column { kPort, kDevice, kBaud, kParity, kStop, kStation, kId, kNote, kUse, kColumns };

QString qs(const std::string& s) { return QString::fromStdString(s); }

// "1,3,5-7" as whole numbers within lo..hi, in the order given, without repeats.
std::optional<std::vector<int>> parseNumberList(const QString& text, int lo, int hi) {
    std::vector<int> out;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& raw : parts) {
        const QString part = raw.trimmed();
        const QStringList ends = part.split(QLatin1Char('-'));
        if (part.isEmpty() || ends.size() > 2) return std::nullopt;
        int range[2] = {0, 0};
        for (qsizetype i = 0; i < ends.size(); ++i) {
            const QString e = ends[i].trimmed();
            // Plain ASCII digits only: no signs, hex, blanks inside or full-width digits.
            if (e.isEmpty() || e.size() > 6 ||
                !std::all_of(e.begin(), e.end(), [](QChar c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            range[i] = e.toInt();
        }
        const int first = range[0];
        const int last = ends.size() == 2 ? range[1] : range[0];
        if (first < lo || last > hi || first > last) return std::nullopt;
        for (int n = first; n <= last; ++n)
            if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
    return out;
}

QString parityText(LineParity p) {
    switch (p) {
        case LineParity::Odd:
            return QStringLiteral("odd");
        case LineParity::Even:
            return QStringLiteral("even");
        default:
            return QStringLiteral("none");
    }
}

}  // namespace

ScanWindow::ScanWindow(frmMain* main, QWidget* parent) : QWidget(parent, Qt::Window), m_main(main) {
    setObjectName(QStringLiteral("frmScan"));
    build();
    retranslate();
    resize(900, 520);
}

ScanWindow::~ScanWindow() { m_job.stop(); }

void ScanWindow::build() {
    auto* top = new QVBoxLayout(this);
    auto* fields = new QGridLayout;
    auto field = [&](QLabel*& label, QLineEdit*& edit, const char* name, const char* value, int row,
                     int col) {
        label = new QLabel(this);
        edit = new QLineEdit(QString::fromLatin1(value), this);
        edit->setObjectName(QString::fromLatin1(name));
        fields->addWidget(label, row, col * 2);
        fields->addWidget(edit, row, col * 2 + 1);
    };
    // The network ports added before are scanned again unless taken out of the list.
    QString ports = QStringLiteral("all");
    for (const QString& n : rememberedNetworkPorts()) ports += QLatin1Char(',') + n;
    field(m_portsLabel, m_ports, "ports", "all", 0, 0);
    m_ports->setText(ports);
    m_addNetwork = new QPushButton(this);
    m_addNetwork->setObjectName("addNetworkPort");
    fields->addWidget(m_addNetwork, 0, 6);
    field(m_baudsLabel, m_bauds, "bauds", "all", 0, 1);
    field(m_paritiesLabel, m_parities, "parities", "none", 0, 2);
    field(m_stopsLabel, m_stops, "stops", "1", 1, 0);
    field(m_stationsLabel, m_stations, "stations", "1-247", 1, 1);
    top->addLayout(fields);

    auto* run = new QHBoxLayout;
    m_start = new QPushButton(this);
    m_start->setObjectName("start");
    m_cancelButton = new QPushButton(this);
    m_cancelButton->setObjectName("cancel");
    m_cancelButton->setEnabled(false);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("progress");
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    run->addWidget(m_start);
    run->addWidget(m_cancelButton);
    run->addWidget(m_progress, 1);
    top->addLayout(run);
    m_now = new QLabel(this);
    m_now->setObjectName("now");
    top->addWidget(m_now);

    m_table = new QTableWidget(0, kColumns, this);
    m_table->setObjectName("modules");
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setSectionResizeMode(kNote, QHeaderView::Stretch);
    m_table->verticalHeader()->setVisible(false);
    top->addWidget(m_table, 1);

    connect(m_start, &QPushButton::clicked, this, [this] { startScan(); });
    connect(m_addNetwork, &QPushButton::clicked, this, [this] {
        const QString name = askNetworkPort(this);
        if (name.isEmpty()) return;
        rememberNetworkPort(name);
        const QString now = m_ports->text().trimmed();
        if (!now.split(QLatin1Char(',')).contains(name))
            m_ports->setText(now.isEmpty() ? name : now + QLatin1Char(',') + name);
    });
    connect(m_cancelButton, &QPushButton::clicked, this, &ScanWindow::cancelScan);
}

void ScanWindow::retranslate() {
    setWindowTitle(tr("总线扫描"));
    m_portsLabel->setText(tr("端口"));
    m_ports->setToolTip(tr("all 或端口号列表, 如 1,3,5-7; 也可加网络端口, 如 tcp://10.0.0.5"));
    m_addNetwork->setText(addNetworkPortText());
    m_baudsLabel->setText(tr("波特率"));
    m_bauds->setToolTip(tr("all 或列表, 如 9600,19200"));
    m_paritiesLabel->setText(tr("校验"));
    m_parities->setToolTip(tr("all 或 none, odd, even 的列表"));
    m_stopsLabel->setText(tr("停止位"));
    m_stops->setToolTip(tr("all 或 1, 2 的列表"));
    m_stationsLabel->setText(tr("站号范围"));
    m_stations->setToolTip(tr("站号 0 回答混乱时 (同一总线上多个模块) 逐个尝试的站号, 如 1-247"));
    m_start->setText(tr("开始扫描"));
    m_cancelButton->setText(tr("取消"));
    m_table->setHorizontalHeaderLabels({tr("端口"), tr("设备"), tr("波特率"), tr("校验"),
                                        tr("停止位"), tr("站号"), tr("随机ID"), tr("备注"),
                                        QString()});
    for (int r = 0; r < m_table->rowCount(); ++r)
        if (auto* b = qobject_cast<QPushButton*>(m_table->cellWidget(r, kUse)))
            b->setText(tr("使用"));
}

void ScanWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange && m_start) retranslate();
    QWidget::changeEvent(event);
}

void ScanWindow::closeEvent(QCloseEvent* event) {
    m_job.stop();
    event->accept();
}

std::optional<ScanPlan> ScanWindow::planFromFields(QString& error) const {
    ScanPlan plan;
    plan.master = Settings().session().master;
    const auto map = sio_portMap();
    // Network ports go beside the COM ports of the list, "all" among them.
    QStringList serial;
    bool all = false;
    for (const QString& entry : m_ports->text().split(QLatin1Char(','))) {
        const QString e = entry.trimmed();
        if (isNetworkPortName(e)) {
            std::string why;
            const auto endpoint = net::ParseEndpoint(e.toStdString(), why);
            if (!endpoint) {
                error = tr("端口: %1").arg(qs(why));
                return std::nullopt;
            }
            plan.networkPorts.push_back(endpoint->text());
        } else if (e.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
            all = true;
        } else {
            serial << e;
        }
    }
    const QString ports = serial.join(QLatin1Char(','));
    if (all && serial.isEmpty()) {
        for (const auto& entry : map) plan.ports.push_back(entry.first);
    } else if (serial.isEmpty() && !plan.networkPorts.empty()) {
    } else if (auto list = !all ? parseNumberList(ports, 1, kMaxPort) : std::nullopt) {
        for (int p : *list) {
            if (!map.contains(p)) {
                error = tr("端口: COM%1 不存在").arg(p);
                return std::nullopt;
            }
        }
        plan.ports = *list;
    } else {
        error =
            tr("端口须为 all 或 1 到 %1 的端口号列表: \"%2\"").arg(kMaxPort).arg(m_ports->text());
        return std::nullopt;
    }
    if (plan.ports.empty() && plan.networkPorts.empty()) {
        error = tr("没有可扫描的端口。");
        return std::nullopt;
    }

    const QString bauds = m_bauds->text().trimmed();
    if (bauds.compare(QLatin1String("all"), Qt::CaseInsensitive) != 0) {
        const auto list = parseNumberList(bauds, 1, ModuleBaudRates().back());
        if (!list || !std::all_of(list->begin(), list->end(), IsModuleBaudRate)) {
            QStringList names;
            for (int b : ModuleBaudRates()) names << QString::number(b);
            error = tr("波特率须为 all 或 %1 中的值: \"%2\"")
                        .arg(names.join(QStringLiteral(", ")), m_bauds->text());
            return std::nullopt;
        }
        plan.bauds = *list;
    }

    const QString parities = m_parities->text().trimmed().toLower();
    plan.parities.clear();
    if (parities == QLatin1String("all")) {
        plan.parities = {LineParity::None, LineParity::Odd, LineParity::Even};
    } else {
        for (const QString& raw : parities.split(QLatin1Char(','))) {
            LineParity p;
            if (!parseParity(raw.trimmed().toStdString(), p)) {
                error =
                    tr("校验须为 all 或 none, odd, even 的列表: \"%1\"").arg(m_parities->text());
                return std::nullopt;
            }
            if (std::find(plan.parities.begin(), plan.parities.end(), p) == plan.parities.end())
                plan.parities.push_back(p);
        }
    }

    const QString stops = m_stops->text().trimmed();
    if (stops.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        plan.stops = {1, 2};
    } else if (auto list = parseNumberList(stops, 1, 2)) {
        plan.stops = *list;
    } else {
        error = tr("停止位须为 all 或 1, 2 的列表: \"%1\"").arg(m_stops->text());
        return std::nullopt;
    }

    const auto range = parseNumberList(m_stations->text(), 1, 247);
    const QStringList ends = m_stations->text().split(QLatin1Char('-'));
    if (!range || m_stations->text().contains(QLatin1Char(',')) || ends.size() != 2) {
        error = tr("站号范围须为 A-B, 1 ≤ A ≤ B ≤ 247: \"%1\"").arg(m_stations->text());
        return std::nullopt;
    }
    plan.firstStation = range->front();
    plan.lastStation = range->back();
    return plan;
}

bool ScanWindow::startScan() {
    if (scanning()) return false;
    QString error;
    auto plan = planFromFields(error);
    if (!plan) {
        frmMain::notify(this, error);
        return false;
    }
    // The main window's open port is its own: not scanned, and the table says so.
    m_leftOut.clear();
    if (m_main) {
        std::vector<int> kept;
        for (int p : plan->ports) {
            if (m_main->holdsPort(p)) m_leftOut.emplace_back(p, tr("主窗口正在使用此端口, 未扫描"));
            else kept.push_back(p);
        }
        plan->ports = kept;
    }
    m_table->setRowCount(0);
    m_rows.clear();
    for (const auto& [p, why] : m_leftOut) addNoteRow(p, why);
    if (plan->ports.empty() && plan->networkPorts.empty()) {
        // Nothing was left to scan: the run is over, not at its start.
        m_progress->setRange(0, 1);
        m_progress->setValue(1);
        m_now->setText(tr("没有可扫描的端口。"));
        return false;
    }
    m_networkPorts = plan->networkPorts;
    m_triedSettings.clear();
    // A network port's serial side has its one setting.
    m_totalSettings = static_cast<int>(plan->ports.size() * plan->bauds.size() *
                                           plan->parities.size() * plan->stops.size() +
                                       plan->networkPorts.size());
    m_progress->setRange(0, m_totalSettings);
    m_progress->setValue(0);
    setRunning(true);
    const auto work = [this, p = *plan] {
        return Scan(
            p, [this](const ScanProgress& pr) { m_job.post([this, pr] { onProgress(pr); }); },
            [this](const FoundModule& m) { m_job.post([this, m] { addModuleRow(m); }); },
            m_job.cancelFlag());
    };
    return m_job.start(work, [this](const ScanReport& report) { onFinished(report); });
}

void ScanWindow::cancelScan() {
    m_job.cancel();
    m_now->setText(tr("正在取消…"));
}

void ScanWindow::setRunning(bool running) {
    m_start->setEnabled(!running);
    m_cancelButton->setEnabled(running);
    for (QLineEdit* e : {m_ports, m_bauds, m_parities, m_stops, m_stations})
        e->setEnabled(!running);
}

void ScanWindow::onProgress(const ScanProgress& p) {
    m_triedSettings.emplace(p.port, describe(p.line));
    m_progress->setValue(std::min(m_totalSettings, static_cast<int>(m_triedSettings.size())));
    m_now->setText(
        tr("%1  %2  站号 %3").arg(portName(p.port), qs(describe(p.line))).arg(p.station));
}

QString ScanWindow::portName(int port) const {
    if (port > 0) return QStringLiteral("COM%1").arg(port);
    const auto i = static_cast<std::size_t>(-port - 1);
    return port < 0 && i < m_networkPorts.size() ? qs(m_networkPorts[i]) : QString();
}

void ScanWindow::onFinished(const ScanReport& report) {
    setRunning(false);
    if (!report.cancelled) m_progress->setValue(m_totalSettings);
    showReport(report, m_leftOut);
    m_now->setText(report.cancelled ? tr("已取消; 找到 %1 个模块").arg(report.modules.size())
                                    : tr("完成; 找到 %1 个模块").arg(report.modules.size()));
}

void ScanWindow::showReport(const ScanReport& report,
                            const std::vector<std::pair<int, QString>>& leftOut) {
    m_table->setRowCount(0);
    m_rows.clear();
    for (const FoundModule& m : report.modules) addModuleRow(m);
    for (const auto& [p, why] : leftOut) addNoteRow(p, why);
    for (const std::string& problem : report.problems) addNoteRow(0, qs(problem));
}

void ScanWindow::addNoteRow(int port, const QString& note) {
    const int r = m_table->rowCount();
    m_table->insertRow(r);
    for (int c = 0; c < kColumns; ++c) m_table->setItem(r, c, new QTableWidgetItem);
    if (port > 0) m_table->item(r, kPort)->setText(QStringLiteral("COM%1").arg(port));
    if (port > 0)
        if (const auto dev = sio_devicePath(port)) m_table->item(r, kDevice)->setText(qs(*dev));
    // A note has no settings: it takes the row's width from the rate on, so it is not cut.
    m_table->setSpan(r, kBaud, 1, kColumns - kBaud);
    m_table->item(r, kBaud)->setText(note);
    m_table->item(r, kBaud)->setToolTip(note);
    m_rows.push_back(FoundModule{});
}

void ScanWindow::addModuleRow(const FoundModule& m) {
    // A module found live is shown again, with its marking, when the scan's report comes.
    for (const FoundModule& had : m_rows)
        if (had.port == m.port && had.station == m.station && had.line == m.line &&
            had.id == m.id && had.sharedStation == m.sharedStation)
            return;
    const int r = m_table->rowCount();
    m_table->insertRow(r);
    const bool network = m.port < 0;
    const QString cells[kColumns] = {portName(m.port),
                                     qs(m.device),
                                     QString::number(m.line.baud),
                                     parityText(m.line.parity),
                                     QString::number(m.line.stopBits),
                                     QString::number(m.station),
                                     m.id ? QString::number(*m.id) : QString(),
                                     m.sharedStation ? tr("同一总线上有多个模块使用此站号")
                                     : network       ? tr("网络端口: 主窗口只用串口")
                                                     : QString(),
                                     QString()};
    for (int c = 0; c < kColumns; ++c) m_table->setItem(r, c, new QTableWidgetItem(cells[c]));
    // Decimal as everywhere else; the hex the module's label may carry beside it.
    if (m.id)
        m_table->item(r, kId)->setToolTip(QStringLiteral("0x%1")
                                              .arg(*m.id, 4, 16, QLatin1Char('0'))
                                              .toUpper()
                                              .replace("0X", "0x"));
    if (m.sharedStation)
        for (int c = 0; c < kColumns; ++c) m_table->item(r, c)->setForeground(QColor(192, 0, 0));
    if (network) {
        m_rows.push_back(m);
        return;
    }
    auto* use = new QPushButton(tr("使用"), m_table);
    use->setObjectName(QStringLiteral("use%1").arg(r));
    connect(use, &QPushButton::clicked, this, [this, use] {
        for (int row = 0; row < m_table->rowCount(); ++row)
            if (m_table->cellWidget(row, kUse) == use) useRow(row);
    });
    m_table->setCellWidget(r, kUse, use);
    m_rows.push_back(m);
}

bool ScanWindow::useRow(int row) {
    if (row < 0 || row >= static_cast<int>(m_rows.size()) ||
        m_rows[static_cast<std::size_t>(row)].port <= 0)
        return false;
    const FoundModule& m = m_rows[static_cast<std::size_t>(row)];
    if (!m_main) return false;
    const int parityPos = static_cast<int>(m.line.parity);
    if (!m_main->usePort(m.port, m.line.baud, parityPos, m.line.stopBits - 1, m.station)) {
        frmMain::notify(this,
                        tr("主窗口无法打开 COM%1 (%2)。").arg(m.port).arg(qs(describe(m.line))));
        return false;
    }
    m_main->show();
    m_main->raise();
    m_main->activateWindow();
    return true;
}

}  // namespace tq
