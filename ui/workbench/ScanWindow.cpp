#include "ui/workbench/ScanWindow.h"

#include "ui/common/Settings.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "net/endpoint.h"
#include "serial/sio.h"
#include "ui/main/frmMain.h"
#include "ui/workbench/CheckList.h"
#include "ui/workbench/NetworkPorts.h"

namespace tq {

namespace {

enum Column { kPort, kDevice, kBaud, kParity, kStop, kStation, kId, kUse, kNote, kColumns };

// Where the choice is kept, in the form the window's fields once took ("all", "1,3,tcp://...",
// "9600,19200", "none,odd", "1,2", "1-247"), so values stored then still read.
constexpr const char* kSection = "Scan";
constexpr const char* kPortsKey = "Ports";
constexpr const char* kBaudsKey = "Bauds";
constexpr const char* kParitiesKey = "Parities";
constexpr const char* kStopsKey = "StopBits";
constexpr const char* kStationsKey = "Stations";
constexpr int kFirstStation = 1, kLastStation = 247;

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

bool isAll(const QString& text) {
    return text.trimmed().compare(QLatin1String("all"), Qt::CaseInsensitive) == 0;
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

QVariantList intValues(const std::vector<int>& v) {
    QVariantList out;
    for (int n : v) out << n;
    return out;
}

// A stored list of numbers: every entry valid, else nothing (and the default is used).
std::optional<QVariantList> storedNumbers(const QString& text, int lo, int hi,
                                          bool (*valid)(long)) {
    const auto list = parseNumberList(text, lo, hi);
    if (!list ||
        (valid && !std::all_of(list->begin(), list->end(), [valid](int n) { return valid(n); })))
        return std::nullopt;
    return intValues(*list);
}

std::optional<QVariantList> storedPorts(const QString& text) {
    QVariantList out;
    for (const QString& raw : text.split(QLatin1Char(','))) {
        const QString e = raw.trimmed();
        if (isNetworkPortName(e)) {
            std::string why;
            const auto endpoint = net::ParseEndpoint(e.toStdString(), why);
            if (!endpoint) return std::nullopt;
            out << qs(endpoint->text());
        } else if (const PortName n = sio_parsePortName(e.toStdString());
                   n.named && n.error.empty()) {
            out << QStringLiteral("COM%1").arg(n.port);
        } else if (const auto numbers = parseNumberList(e, 1, kMaxPort)) {
            for (int p : *numbers) out << QStringLiteral("COM%1").arg(p);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::optional<QVariantList> storedParities(const QString& text) {
    QVariantList out;
    for (const QString& raw : text.split(QLatin1Char(','))) {
        LineParity p;
        if (!parseParity(raw.trimmed().toLower().toStdString(), p)) return std::nullopt;
        out << static_cast<int>(p);
    }
    return out;
}

// Puts the stored choice of `key` into the list: "all", a list that reads, else `fallback`.
void restoreList(CheckList* list, const Settings& settings, const char* key,
                 const QString& fallback,
                 const std::function<std::optional<QVariantList>(const QString&)>& read) {
    for (const QString& text : {settings.text(kSection, key, fallback), fallback}) {
        if (isAll(text)) return list->setChecked({}, true);
        if (const auto values = read(text)) return list->setChecked(*values);
    }
}

QString storedText(const CheckList* list, const std::function<QString(const QVariant&)>& text) {
    if (list->allChecked()) return QStringLiteral("all");
    QStringList out;
    for (const QVariant& v : list->checkedValues()) out << text(v);
    return out.join(QLatin1Char(','));
}

}  // namespace

ScanWindow::ScanWindow(frmMain* main, QWidget* parent) : QWidget(parent, Qt::Window), m_main(main) {
    setObjectName(QStringLiteral("frmScan"));
    build();
    retranslate();
    refreshPorts();
    restoreChoice();
    resize(900, 560);
}

ScanWindow::~ScanWindow() { m_job.stop(); }

void ScanWindow::build() {
    auto* top = new QVBoxLayout(this);
    auto* pickers = new QGridLayout;
    auto picker = [&](QLabel*& label, CheckList*& list, const char* name, int col) {
        label = new QLabel(this);
        list = new CheckList(this);
        list->setObjectName(QString::fromLatin1(name));
        label->setBuddy(list);
        pickers->addWidget(label, 0, col);
        pickers->addWidget(list, 1, col);
        connect(list, &CheckList::choiceChanged, this, &ScanWindow::storeChoice);
    };
    picker(m_portsLabel, m_ports, "ports", 0);
    picker(m_baudsLabel, m_bauds, "bauds", 1);
    picker(m_paritiesLabel, m_parities, "parities", 2);
    picker(m_stopsLabel, m_stops, "stops", 3);
    // The lists take the width by how much they hold: ports and rates more than the rest.
    pickers->setColumnStretch(0, 3);
    pickers->setColumnStretch(1, 2);
    pickers->setColumnStretch(2, 1);
    pickers->setColumnStretch(3, 1);

    std::vector<CheckList::Entry> bauds;
    for (int b : ModuleBaudRates()) bauds.push_back({QString::number(b), b, {}});
    m_bauds->setEntries(bauds);
    std::vector<CheckList::Entry> parities;
    for (LineParity p : {LineParity::None, LineParity::Odd, LineParity::Even})
        parities.push_back({parityText(p), static_cast<int>(p), {}});
    m_parities->setEntries(parities);
    m_stops->setEntries({{QStringLiteral("1"), 1, {}}, {QStringLiteral("2"), 2, {}}});

    auto* stations = new QHBoxLayout;
    m_stationsLabel = new QLabel(this);
    m_stationFrom = new QSpinBox(this);
    m_stationFrom->setObjectName("stationFrom");
    m_stationToLabel = new QLabel(this);
    m_stationTo = new QSpinBox(this);
    m_stationTo->setObjectName("stationTo");
    for (QSpinBox* s : {m_stationFrom, m_stationTo}) s->setRange(kFirstStation, kLastStation);
    m_stationFrom->setValue(kFirstStation);
    m_stationTo->setValue(kLastStation);
    m_stationsLabel->setBuddy(m_stationFrom);
    m_stationToLabel->setBuddy(m_stationTo);
    m_addNetwork = new QPushButton(this);
    m_addNetwork->setObjectName("addNetworkPort");
    stations->addWidget(m_stationsLabel);
    stations->addWidget(m_stationFrom);
    stations->addWidget(m_stationToLabel);
    stations->addWidget(m_stationTo);
    stations->addStretch(1);
    stations->addWidget(m_addNetwork);
    pickers->addLayout(stations, 2, 0, 1, 4);
    top->addLayout(pickers);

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
    // The note is last and takes what is left, so no empty column stands at the right.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setVisible(false);
    top->addWidget(m_table, 2);

    // The range stays a range: moving one end past the other takes the other along.
    connect(m_stationFrom, &QSpinBox::valueChanged, this, [this](int v) {
        if (m_stationTo->value() < v) m_stationTo->setValue(v);
        storeChoice();
    });
    connect(m_stationTo, &QSpinBox::valueChanged, this, [this](int v) {
        if (m_stationFrom->value() > v) m_stationFrom->setValue(v);
        storeChoice();
    });
    connect(m_start, &QPushButton::clicked, this, [this] { startScan(); });
    connect(m_addNetwork, &QPushButton::clicked, this, [this] {
        const QString name = askNetworkPort(this);
        if (name.isEmpty()) return;
        rememberNetworkPort(name);
        QVariantList chosen = m_ports->checkedValues();
        chosen << name;
        const bool all = m_ports->allChecked();
        refreshPorts();
        m_ports->setChecked(chosen, all);
        storeChoice();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, &ScanWindow::cancelScan);
}

void ScanWindow::retranslate() {
    setWindowTitle(tr("总线扫描"));
    m_portsLabel->setText(tr("端口"));
    m_ports->setToolTip(tr("要扫描的端口; 灰色的端口正由本程序的另一个窗口使用"));
    m_addNetwork->setText(addNetworkPortText());
    m_baudsLabel->setText(tr("波特率"));
    m_bauds->setToolTip(tr("要尝试的波特率"));
    m_paritiesLabel->setText(tr("校验"));
    m_parities->setToolTip(tr("要尝试的校验"));
    m_stopsLabel->setText(tr("停止位"));
    m_stops->setToolTip(tr("要尝试的停止位"));
    for (CheckList* list : {m_ports, m_bauds, m_parities, m_stops}) list->setAllText(tr("全部"));
    m_stationsLabel->setText(tr("站号范围"));
    m_stationToLabel->setText(tr("至"));
    const QString stations = tr("站号 0 回答混乱时 (同一总线上多个模块) 逐个尝试的站号");
    for (QSpinBox* s : {m_stationFrom, m_stationTo}) s->setToolTip(stations);
    m_start->setText(tr("开始扫描"));
    m_cancelButton->setText(tr("取消"));
    m_table->setHorizontalHeaderLabels({tr("端口"), tr("设备"), tr("波特率"), tr("校验"),
                                        tr("停止位"), tr("站号"), tr("随机ID"), QString(),
                                        tr("备注")});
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

void ScanWindow::refreshPorts() {
    std::vector<CheckList::Entry> entries;
    for (const ToolPort& p : toolPorts(m_main)) entries.push_back({p.name, p.name, p.tip, !p.busy});
    m_ports->setEntries(entries);
}

void ScanWindow::restoreChoice() {
    const Settings settings;
    restoreList(m_ports, settings, kPortsKey, QStringLiteral("all"), storedPorts);
    restoreList(m_bauds, settings, kBaudsKey, QStringLiteral("all"), [](const QString& t) {
        return storedNumbers(t, 1, ModuleBaudRates().back(), IsModuleBaudRate);
    });
    restoreList(m_parities, settings, kParitiesKey, QStringLiteral("none"), storedParities);
    restoreList(m_stops, settings, kStopsKey, QStringLiteral("1"),
                [](const QString& t) { return storedNumbers(t, 1, 2, nullptr); });
    // "A-B" or one station; anything else is the whole range.
    const QString range = settings.text(kSection, kStationsKey);
    const QStringList ends = range.split(QLatin1Char('-'));
    const auto first = parseNumberList(ends.front(), kFirstStation, kLastStation);
    const auto last = parseNumberList(ends.back(), kFirstStation, kLastStation);
    const bool good = ends.size() <= 2 && first && last && first->size() == 1 &&
                      last->size() == 1 && first->front() <= last->front();
    const QSignalBlocker quietFrom(m_stationFrom), quietTo(m_stationTo);
    m_stationFrom->setValue(good ? first->front() : kFirstStation);
    m_stationTo->setValue(good ? last->front() : kLastStation);
}

void ScanWindow::storeChoice() const {
    Settings settings;
    settings.setValue(kSection, kPortsKey,
                      storedText(m_ports, [](const QVariant& v) { return v.toString(); }));
    const auto number = [](const QVariant& v) { return QString::number(v.toInt()); };
    settings.setValue(kSection, kBaudsKey, storedText(m_bauds, number));
    settings.setValue(kSection, kParitiesKey, storedText(m_parities, [](const QVariant& v) {
                          return parityText(static_cast<LineParity>(v.toInt()));
                      }));
    settings.setValue(kSection, kStopsKey, storedText(m_stops, number));
    settings.setValue(
        kSection, kStationsKey,
        QStringLiteral("%1-%2").arg(m_stationFrom->value()).arg(m_stationTo->value()));
}

std::optional<ScanPlan> ScanWindow::planFromFields(QString& error) const {
    ScanPlan plan;
    plan.master = Settings().session().master;
    for (const QVariant& v : m_ports->checkedValues()) {
        const QString name = v.toString();
        if (isNetworkPortName(name)) {
            plan.networkPorts.push_back(name.toStdString());
        } else if (const PortName n = sio_parsePortName(name.toStdString()); n.named) {
            plan.ports.push_back(n.port);
        }
    }
    if (plan.ports.empty() && plan.networkPorts.empty()) {
        error = tr("没有可扫描的端口。");
        return std::nullopt;
    }
    plan.bauds.clear();
    for (const QVariant& v : m_bauds->checkedValues()) plan.bauds.push_back(v.toInt());
    plan.parities.clear();
    for (const QVariant& v : m_parities->checkedValues())
        plan.parities.push_back(static_cast<LineParity>(v.toInt()));
    plan.stops.clear();
    for (const QVariant& v : m_stops->checkedValues()) plan.stops.push_back(v.toInt());
    if (plan.bauds.empty()) error = tr("请选择要尝试的波特率。");
    else if (plan.parities.empty()) error = tr("请选择要尝试的校验。");
    else if (plan.stops.empty()) error = tr("请选择要尝试的停止位。");
    if (!error.isEmpty()) return std::nullopt;
    plan.firstStation = m_stationFrom->value();
    plan.lastStation = m_stationTo->value();
    return plan;
}

bool ScanWindow::startScan() {
    if (scanning()) return false;
    refreshPorts();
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
    for (QWidget* w : std::initializer_list<QWidget*>{m_ports, m_bauds, m_parities, m_stops,
                                                      m_stationFrom, m_stationTo, m_addNetwork})
        w->setEnabled(!running);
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
    QString cells[kColumns];
    cells[kPort] = portName(m.port);
    cells[kDevice] = qs(m.device);
    cells[kBaud] = QString::number(m.line.baud);
    cells[kParity] = parityText(m.line.parity);
    cells[kStop] = QString::number(m.line.stopBits);
    cells[kStation] = QString::number(m.station);
    if (m.id) cells[kId] = QString::number(*m.id);
    if (m.sharedStation) cells[kNote] = tr("同一总线上有多个模块使用此站号");
    else if (network) cells[kNote] = tr("网络端口: 主窗口只用串口");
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
