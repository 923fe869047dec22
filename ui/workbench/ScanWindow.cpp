#include "ui/workbench/ScanWindow.h"

#include "ui/common/Settings.h"
#include "ui/common/Teardown.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <algorithm>
#include <functional>

#include "net/endpoint.h"
#include "serial/sio.h"
#include "ui/common/PortComboBox.h"
#include "ui/main/frmMain.h"
#include "ui/workbench/CheckList.h"
#include "ui/workbench/NetworkPorts.h"
#include "ui_ScanWindow.h"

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
            const auto endpoint = net::parseEndpoint(e.toStdString(), why);
            if (!endpoint) return std::nullopt;
            out << qs(endpoint->text());
        } else if (const int n = comPortNumber(e); n > 0) {
            out << QStringLiteral("COM%1").arg(n);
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

// Puts the stored choice of `key` into the list: "all", a list that reads, else `byDefault`
// (none: all).
void restoreList(CheckList* list, const Settings& settings, const char* key,
                 const std::optional<QVariantList>& byDefault,
                 const std::function<std::optional<QVariantList>(const QString&)>& read) {
    const QString text = settings.text(kSection, key);
    if (isAll(text)) return list->setChecked({}, true);
    if (const auto values = read(text)) return list->setChecked(*values);
    if (byDefault) list->setChecked(*byDefault);
    else list->setChecked({}, true);
}

QString storedText(const CheckList* list, const std::function<QString(const QVariant&)>& text) {
    if (list->allChecked()) return QStringLiteral("all");
    QStringList out;
    for (const QVariant& v : list->checkedValues()) out << text(v);
    return out.join(QLatin1Char(','));
}

}  // namespace

ScanWindow::ScanWindow(frmMain* main, QWidget* parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::ScanWindow>()), m_main(main) {
    ui->setupUi(this);
    const ScanPlan whole;  // the master's sweep: every station a module can hold
    for (QSpinBox* s : {ui->stationFrom, ui->stationTo})
        s->setRange(whole.firstStation, whole.lastStation);
    // Columns as wide as what they hold; the note, last, takes what is left (the form stretches
    // it), so no empty column stands at the right.
    ui->modules->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    std::vector<CheckList::Entry> bauds;
    for (int b : moduleBaudRates()) bauds.push_back({QString::number(b), b, {}});
    ui->bauds->setEntries(bauds);
    std::vector<CheckList::Entry> parities;
    for (LineParity p : {LineParity::None, LineParity::Odd, LineParity::Even})
        parities.push_back({parityText(p), static_cast<int>(p), {}});
    ui->parities->setEntries(parities);
    ui->stops->setEntries({{QStringLiteral("1"), 1, {}}, {QStringLiteral("2"), 2, {}}});

    retranslate();
    refreshPorts();
    restoreChoice();

    for (CheckList* list : {ui->ports, ui->bauds, ui->parities, ui->stops})
        connect(list, &CheckList::choiceChanged, this, &ScanWindow::storeChoice);
    // The range stays a range: moving one end past the other takes the other along.
    connect(ui->stationFrom, &QSpinBox::valueChanged, this, [this](int v) {
        if (ui->stationTo->value() < v) ui->stationTo->setValue(v);
        storeChoice();
    });
    connect(ui->stationTo, &QSpinBox::valueChanged, this, [this](int v) {
        if (ui->stationFrom->value() > v) ui->stationFrom->setValue(v);
        storeChoice();
    });
    connect(ui->start, &QPushButton::clicked, this, [this] { startScan(); });
    connect(ui->addNetworkPort, &QPushButton::clicked, this, [this] {
        const QString name = askNetworkPort(this);
        if (name.isEmpty()) return;
        rememberNetworkPort(name);
        QVariantList chosen = ui->ports->checkedValues();
        chosen << name;
        const bool all = ui->ports->allChecked();
        refreshPorts();
        ui->ports->setChecked(chosen, all);
        storeChoice();
    });
    connect(ui->cancel, &QPushButton::clicked, this, &ScanWindow::cancelScan);
}

ScanWindow::~ScanWindow() {
    m_job.stop();
    disconnectChildren(*this);
}

// What the form does not hold: the "all" entries, the button the network ports share, the
// "使用" buttons of the rows.
void ScanWindow::retranslate() {
    ui->addNetworkPort->setText(addNetworkPortText());
    for (CheckList* list : {ui->ports, ui->bauds, ui->parities, ui->stops})
        list->setAllText(tr("全部"));
    for (int r = 0; r < ui->modules->rowCount(); ++r)
        if (auto* b = qobject_cast<QPushButton*>(ui->modules->cellWidget(r, kUse)))
            b->setText(tr("使用"));
}

void ScanWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange && ui) {
        ui->retranslateUi(this);
        retranslate();
    }
    QWidget::changeEvent(event);
}

void ScanWindow::closeEvent(QCloseEvent* event) {
    m_job.stop();
    event->accept();
}

void ScanWindow::refreshPorts() {
    std::vector<CheckList::Entry> entries;
    for (const ToolPort& p : toolPorts(m_main)) entries.push_back({p.name, p.name, p.tip, !p.busy});
    ui->ports->setEntries(entries);
}

// Unless the operator chose otherwise, what the master's scan tries: every port and rate, no
// parity, one stop bit, every station.
void ScanWindow::restoreChoice() {
    const Settings settings;
    const ScanPlan plan;
    QVariantList parities;
    for (LineParity p : plan.parities) parities << static_cast<int>(p);
    restoreList(ui->ports, settings, kPortsKey, std::nullopt, storedPorts);
    restoreList(ui->bauds, settings, kBaudsKey, intValues(plan.bauds), [](const QString& t) {
        return storedNumbers(t, 1, moduleBaudRates().back(), isModuleBaudRate);
    });
    restoreList(ui->parities, settings, kParitiesKey, parities, storedParities);
    restoreList(ui->stops, settings, kStopsKey, intValues(plan.stops),
                [](const QString& t) { return storedNumbers(t, 1, 2, nullptr); });
    // "A-B" or one station; anything else is the whole range.
    const QStringList ends = settings.text(kSection, kStationsKey).split(QLatin1Char('-'));
    const auto first = parseNumberList(ends.front(), plan.firstStation, plan.lastStation);
    const auto last = parseNumberList(ends.back(), plan.firstStation, plan.lastStation);
    const bool good = ends.size() <= 2 && first && last && first->size() == 1 &&
                      last->size() == 1 && first->front() <= last->front();
    ui->stationFrom->setValue(good ? first->front() : plan.firstStation);
    ui->stationTo->setValue(good ? last->front() : plan.lastStation);
}

void ScanWindow::storeChoice() const {
    Settings settings;
    settings.setValue(kSection, kPortsKey,
                      storedText(ui->ports, [](const QVariant& v) { return v.toString(); }));
    const auto number = [](const QVariant& v) { return QString::number(v.toInt()); };
    settings.setValue(kSection, kBaudsKey, storedText(ui->bauds, number));
    settings.setValue(kSection, kParitiesKey, storedText(ui->parities, [](const QVariant& v) {
                          return parityText(static_cast<LineParity>(v.toInt()));
                      }));
    settings.setValue(kSection, kStopsKey, storedText(ui->stops, number));
    settings.setValue(
        kSection, kStationsKey,
        QStringLiteral("%1-%2").arg(ui->stationFrom->value()).arg(ui->stationTo->value()));
}

std::optional<ScanPlan> ScanWindow::planFromFields(QString& error) const {
    ScanPlan plan;
    plan.master = Settings().session().master;
    for (const QVariant& v : ui->ports->checkedValues()) {
        const QString name = v.toString();
        if (isNetworkPortName(name)) {
            plan.networkPorts.push_back(name.toStdString());
            plan.order.push_back(-static_cast<int>(plan.networkPorts.size()));
        } else if (const int n = comPortNumber(name); n > 0) {
            plan.ports.push_back(n);
            plan.order.push_back(n);
        }
    }
    if (plan.ports.empty() && plan.networkPorts.empty()) {
        error = tr("没有可扫描的端口。");
        return std::nullopt;
    }
    plan.bauds.clear();
    for (const QVariant& v : ui->bauds->checkedValues()) plan.bauds.push_back(v.toInt());
    plan.parities.clear();
    for (const QVariant& v : ui->parities->checkedValues())
        plan.parities.push_back(static_cast<LineParity>(v.toInt()));
    plan.stops.clear();
    for (const QVariant& v : ui->stops->checkedValues()) plan.stops.push_back(v.toInt());
    if (plan.bauds.empty()) error = tr("请选择要尝试的波特率。");
    else if (plan.parities.empty()) error = tr("请选择要尝试的校验。");
    else if (plan.stops.empty()) error = tr("请选择要尝试的停止位。");
    if (!error.isEmpty()) return std::nullopt;
    plan.firstStation = ui->stationFrom->value();
    plan.lastStation = ui->stationTo->value();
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
    ui->modules->setRowCount(0);
    m_rows.clear();
    for (const auto& [p, why] : m_leftOut) addNoteRow(p, why);
    if (plan->ports.empty() && plan->networkPorts.empty()) {
        // Nothing was left to scan: the run is over, not at its start.
        ui->progress->setRange(0, 1);
        ui->progress->setValue(1);
        ui->now->setText(tr("没有可扫描的端口。"));
        return false;
    }
    m_plan = *plan;
    m_triedSettings.clear();
    // A network port's serial side has its one setting.
    m_totalSettings = static_cast<int>(plan->ports.size() * plan->bauds.size() *
                                           plan->parities.size() * plan->stops.size() +
                                       plan->networkPorts.size());
    ui->progress->setRange(0, m_totalSettings);
    ui->progress->setValue(0);
    setRunning(true);
    const auto work = [this, p = *plan] {
        return scan(
            p, [this](const ScanProgress& pr) { m_job.post([this, pr] { onProgress(pr); }); },
            [this](const FoundModule& m) { m_job.post([this, m] { addModuleRow(m); }); },
            m_job.cancelFlag());
    };
    return m_job.start(
        work, [this](const ScanReport& report) { onFinished(report); },
        [this](const QString& why) {
            setRunning(false);
            ui->now->setText(tr("扫描中断: %1").arg(why));
        });
}

void ScanWindow::cancelScan() {
    m_job.cancel();
    ui->now->setText(tr("正在取消…"));
}

void ScanWindow::setRunning(bool running) {
    ui->start->setEnabled(!running);
    ui->cancel->setEnabled(running);
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui->ports, ui->bauds, ui->parities, ui->stops,
                                         ui->stationFrom, ui->stationTo, ui->addNetworkPort})
        w->setEnabled(!running);
}

void ScanWindow::onProgress(const ScanProgress& p) {
    m_triedSettings.emplace(p.port, describe(p.line));
    ui->progress->setValue(std::min(m_totalSettings, static_cast<int>(m_triedSettings.size())));
    ui->now->setText(
        tr("%1  %2  站号 %3").arg(portName(p.port), qs(describe(p.line))).arg(p.station));
}

QString ScanWindow::portName(int port) const {
    if (port > 0) return QStringLiteral("COM%1").arg(port);
    const auto i = static_cast<std::size_t>(-port - 1);
    return port < 0 && i < m_plan.networkPorts.size() ? qs(m_plan.networkPorts[i]) : QString();
}

void ScanWindow::onFinished(const ScanReport& report) {
    setRunning(false);
    if (!report.cancelled) ui->progress->setValue(m_totalSettings);
    showReport(report, m_leftOut);
    ui->now->setText(report.cancelled ? tr("已取消; 找到 %1 个模块").arg(report.modules.size())
                                      : tr("完成; 找到 %1 个模块").arg(report.modules.size()));
}

void ScanWindow::showReport(const ScanReport& report,
                            const std::vector<std::pair<int, QString>>& leftOut) {
    ui->modules->setRowCount(0);
    m_rows.clear();
    for (const FoundModule& m : report.modules) addModuleRow(m);
    for (const auto& [p, why] : leftOut) addNoteRow(p, why);
    for (const std::string& problem : report.problems) addNoteRow(0, qs(problem));
}

void ScanWindow::addNoteRow(int port, const QString& note) {
    const int r = ui->modules->rowCount();
    ui->modules->insertRow(r);
    for (int c = 0; c < kColumns; ++c) ui->modules->setItem(r, c, new QTableWidgetItem);
    if (port > 0) ui->modules->item(r, kPort)->setText(QStringLiteral("COM%1").arg(port));
    if (port > 0)
        if (const auto dev = sio_devicePath(port)) ui->modules->item(r, kDevice)->setText(qs(*dev));
    // A note has no settings: it takes the row's width from the rate on, so it is not cut.
    ui->modules->setSpan(r, kBaud, 1, kColumns - kBaud);
    ui->modules->item(r, kBaud)->setText(note);
    ui->modules->item(r, kBaud)->setToolTip(note);
    m_rows.push_back(FoundModule{});
}

void ScanWindow::addModuleRow(const FoundModule& m) {
    // A module found live is shown again, with its marking, when the scan's report comes.
    for (const FoundModule& had : m_rows)
        if (had.port == m.port && had.station == m.station && had.line == m.line &&
            had.id == m.id && had.sharedStation == m.sharedStation)
            return;
    // In the ports' order as it comes in, not the order the ports answered in; the notes last.
    int r = 0;
    while (r < static_cast<int>(m_rows.size())) {
        const int port = m_rows[static_cast<std::size_t>(r)].port;
        if (port == 0 || scanRank(m_plan, port) > scanRank(m_plan, m.port)) break;
        ++r;
    }
    ui->modules->insertRow(r);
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
    for (int c = 0; c < kColumns; ++c) ui->modules->setItem(r, c, new QTableWidgetItem(cells[c]));
    // Decimal as everywhere else; the hex the module's label may carry beside it.
    if (m.id)
        ui->modules->item(r, kId)->setToolTip(QStringLiteral("0x%1")
                                                  .arg(*m.id, 4, 16, QLatin1Char('0'))
                                                  .toUpper()
                                                  .replace("0X", "0x"));
    if (m.sharedStation)
        for (int c = 0; c < kColumns; ++c)
            ui->modules->item(r, c)->setForeground(QColor(192, 0, 0));
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(r), m);
    if (network) return;
    auto* use = new QPushButton(tr("使用"), ui->modules);
    use->setObjectName(QStringLiteral("use%1").arg(r));
    connect(use, &QPushButton::clicked, this, [this, use] {
        for (int row = 0; row < ui->modules->rowCount(); ++row)
            if (ui->modules->cellWidget(row, kUse) == use) useRow(row);
    });
    ui->modules->setCellWidget(r, kUse, use);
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
