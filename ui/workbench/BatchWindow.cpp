/*
 * Sets up modules one after another: the form's fields become a profile in JSON, a background job
 * waits for a module to answer and applies the profile, and the outcome ends up in a CSV report, a
 * stored record and a table row. A second job, the rescue, brings back a module that was lost
 * after its restart. Both share m_job, so one runs at a time. Widgets and settings are read on the
 * window's thread before a job starts; the job works on copies and posts its progress back. The
 * record book and its notes belong to the job while it runs and to the window once it has ended.
 */
#include "ui/workbench/BatchWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "device/numbers.h"
#include "device/words.h"
#include "modbus/session.h"
#include "records/text.h"
#include "serial/sio.h"
#include "settings/session_settings.h"
#include "tq417_version.h"
#include "ui/common/PortComboBox.h"
#include "ui/common/Settings.h"
#include "ui/common/Teardown.h"
#include "ui/main/frmMain.h"
#include "ui/workbench/NetworkPorts.h"
#include "ui/workbench/StatusLine.h"
#include "ui_BatchWindow.h"

namespace tq {

namespace {

// The report path is stored under these names; with other names a path saved earlier would no
// longer be found.
constexpr const char* kReportSection = "Batch";
constexpr const char* kReportKey = "Report";

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A JSON number for a value the operator typed; nullopt when it is not a plain number. to_chars
// writes a point whatever the locale (Qt sets the user's locale, which may use a comma).
std::optional<std::string> jsonNumber(const QString& text) {
    // The text is parsed and written anew rather than copied, so the JSON gets the shortest form
    // that reads back as the same value: 1.50 becomes 1.5 and 3950.0 becomes 3950.
    const auto v = parseNumber(text.toStdString());
    if (!v) return std::nullopt;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, *v);
    if (res.ec != std::errc()) return std::nullopt;
    return std::string(buf, res.ptr);
}

// Why a module failed, as the table and the status line say it.
QString failureText(const ApplyResult& a) {
    // The first reason that applies wins: an error that ended the run, then values that read back
    // differently, then the accuracy check. Meant for a result that did not pass.
    if (!a.error.empty()) return qs(a.error);
    if (!a.differences.empty()) {
        QStringList d;
        for (const auto& s : a.differences) d << qs(s);
        return BatchWindow::tr("回读不符: %1").arg(d.join(QStringLiteral(", ")));
    }
    QStringList outside;
    // Lists the failed channels only, numbered from 1. A channel without a mean gave no reading,
    // so there is no temperature to show for it.
    if (a.check)
        for (std::size_t i = 0; i < a.check->channels.size(); ++i) {
            const ChannelCheck& c = a.check->channels[i];
            if (c.pass) continue;
            outside
                << (c.mean
                        ? QStringLiteral("CH%1 %2 °C").arg(i + 1).arg(qs(hundredthsText(*c.mean)))
                        : BatchWindow::tr("CH%1 无读数").arg(i + 1));
        }
    return BatchWindow::tr("精度检查: %1").arg(outside.join(QStringLiteral(", ")));
}

// The table's columns, as the form names them.
enum Col { kTime, kId, kStation, kB1, kOff1 = kB1 + 4, kLine = kOff1 + 4, kResult };

}  // namespace

BatchWindow::BatchWindow(frmMain* main, QWidget* parent)
    : QWidget(parent, Qt::Window), m_main(main), ui(std::make_unique<Ui::BatchWindow>()) {
    // The order matters: setupUi creates the widgets, connectForm puts the channel fields into m_b
    // and m_offset, and retranslate walks through those arrays.
    ui->setupUi(this);
    connectForm();
    retranslate();
}

BatchWindow::~BatchWindow() {
    // Stopped first, while the members are still whole: the job uses the record book and the notes
    // of this object, and stop() returns only when its thread has ended.
    m_job.stop();
    disconnectChildren(*this);
}

// What the form cannot hold (lists and values from data and settings, header modes) and the
// connections.
void BatchWindow::connectForm() {
    // Indexed by channel from here on, so profileJson, loadProfile and retranslate can loop over
    // the fields.
    m_b = {ui->b1, ui->b2, ui->b3, ui->b4};
    m_offset = {ui->offset1, ui->offset2, ui->offset3, ui->offset4};
    for (int b : moduleBaudRates()) {
        ui->baud->addItem(QString::number(b));
        ui->newBaud->addItem(QString::number(b));
    }
    ui->newBaud->setCurrentText("9600");
    ui->port->beforePopup = [this] { refreshPorts(); };
    refreshPorts();
    ui->report->setText(Settings().text(kReportSection, kReportKey));
    ui->operatorName->setText(Settings().text("Records", "Operator"));
    // The placeholder shows the name that namesFit and runStart fall back to when the field is
    // left blank.
    ui->operatorName->setPlaceholderText(Settings().operatorName());
    // Applies to all columns, so the exception for the result column has to come after it.
    ui->rows->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->rows->horizontalHeader()->setSectionResizeMode(kResult, QHeaderView::Stretch);

    connect(ui->next, &QPushButton::clicked, this, [this] { nextModule(); });
    // A barcode reader types the label and presses Enter.
    connect(ui->serial, &QLineEdit::returnPressed, this, [this] { nextModule(); });
    connect(ui->operatorName, &QLineEdit::editingFinished, this, [this] {
        Settings().setValue("Records", "Operator", ui->operatorName->text().trimmed());
    });
    connect(ui->cancel, &QPushButton::clicked, this, &BatchWindow::cancel);
    connect(ui->rescue, &QPushButton::clicked, this, [this] { rescue(); });
    // Entry 0 leaves the station out of the profile, 1 gives a fixed station and 2 counts up from
    // the start value. m_nextStation is 0 while no count is under way, so a change of mode begins
    // again from the field.
    connect(ui->stationMode, &QComboBox::currentIndexChanged, this, [this](int i) {
        ui->station->setEnabled(i != 0);
        m_nextStation = 0;
    });
    // A start value typed anew starts the plan again from it.
    connect(ui->station, &QLineEdit::textEdited, this, [this] { m_nextStation = 0; });
    connect(ui->load, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, tr("打开配置"), QString(),
                                                       tr("JSON 文件 (*.json);;所有文件 (*)"));
        if (!f.isEmpty()) loadProfile(f);
    });
    connect(ui->save, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getSaveFileName(this, tr("保存配置"), QString(),
                                                       tr("JSON 文件 (*.json);;所有文件 (*)"));
        if (!f.isEmpty()) saveProfile(f);
    });
    // An existing report is a normal choice: nextModule reads the passed modules from it and adds
    // to it. That is why the dialog does not ask about overwriting.
    connect(ui->browseReport, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getSaveFileName(this, tr("报告 CSV"), ui->report->text(),
                                                       tr("CSV 文件 (*.csv);;所有文件 (*)"),
                                                       nullptr, QFileDialog::DontConfirmOverwrite);
        if (!f.isEmpty()) ui->report->setText(QDir::toNativeSeparators(f));
    });
}

void BatchWindow::refreshPorts() { fillToolPortList(ui->port, m_main, ui->port->currentText()); }

void BatchWindow::retranslate() {
    // retranslateUi renews the texts kept in the form; the tooltips are set here because they
    // carry the channel number.
    ui->retranslateUi(this);
    for (int i = 0; i < 4; ++i) {
        m_b[static_cast<std::size_t>(i)]->setToolTip(tr("CH%1 的 B 值, 0 到 65535").arg(i + 1));
        m_offset[static_cast<std::size_t>(i)]->setToolTip(
            tr("CH%1 的偏移, -10.00 到 +10.00 °C").arg(i + 1));
    }
}

void BatchWindow::changeEvent(QEvent* event) {
    // make_unique zeroes the form's pointers, so ui->next is null until setupUi has run. A
    // language change that arrives earlier is skipped, as there are no widgets to translate yet.
    if (event->type() == QEvent::LanguageChange && ui->next) retranslate();
    QWidget::changeEvent(event);
}

void BatchWindow::closeEvent(QCloseEvent* event) {
    // Waits on the window's thread until the job has noticed the flag and ended, so the port is no
    // longer in use by this window once it is closed.
    m_job.stop();
    event->accept();
}

void BatchWindow::message(const QString& text) { showProblem(this, *ui->status, text); }

void BatchWindow::setStatus(const QString& text, bool bad) { showStatus(*ui->status, text, bad); }

QString BatchWindow::reportFile() const { return ui->report->text().trimmed(); }

// Fields to the command line's profile JSON; the profile reader then checks ranges and names keys.
std::optional<std::string> BatchWindow::profileJson(QString& error) const {
    // One finished "key": value text for each group that is filled in. A blank group adds nothing,
    // so its key is absent from the profile.
    std::vector<std::string> parts;
    auto array = [&](const std::array<QLineEdit*, 4>& edits, const char* key,
                     const QString& what) -> bool {
        // An array covers all four channels, so none or four fields may be filled. None is fine
        // and adds no key; one to three are refused, since a gap could not be told from a value to
        // keep.
        int filled = 0;
        for (QLineEdit* e : edits) filled += e->text().trimmed().isEmpty() ? 0 : 1;
        if (filled == 0) return true;
        if (filled != 4) {
            error = tr("%1: 四个通道都填, 或都不填 (\"%2\")").arg(what, QString::fromLatin1(key));
            return false;
        }
        std::string json = std::string("\"") + key + "\": [";
        for (std::size_t i = 0; i < 4; ++i) {
            const auto n = jsonNumber(edits[i]->text());
            if (!n) {
                error = tr("%1 CH%2 不是数: \"%3\" (\"%4\")")
                            .arg(what)
                            .arg(i + 1)
                            .arg(edits[i]->text(), QString::fromLatin1(key));
                return false;
            }
            // The module takes offsets of -10.00 .. +10.00 degC only.
            if (std::string_view(key) == "offset" &&
                std::fabs(*parseNumber(edits[i]->text().toStdString())) > 10.0) {
                // The limits themselves are allowed: 10 and -10 pass, 10.01 ends here.
                error = tr("%1 CH%2 须在 -10.00 到 +10.00 °C 之间: \"%3\" (\"%4\")")
                            .arg(what)
                            .arg(i + 1)
                            .arg(edits[i]->text(), QString::fromLatin1(key));
                return false;
            }
            json += (i ? ", " : "") + *n;
        }
        parts.push_back(json + "]");
        return true;
    };
    // The first group that fails sets the error and the second is not looked at, so the message
    // names one problem at a time.
    if (!array(m_b, "b", tr("B 值")) || !array(m_offset, "offset", tr("偏移"))) return std::nullopt;
    const std::array<QLineEdit*, 3> check{ui->checkReference, ui->checkTolerance, ui->checkSamples};
    const int checkFilled = static_cast<int>(std::count_if(
        check.begin(), check.end(), [](QLineEdit* e) { return !e->text().trimmed().isEmpty(); }));
    // One filled field calls for the whole group: each of the three then has to be a number. keys
    // must stay in the order of the check array, as both are read with the same index.
    if (checkFilled > 0) {
        const char* keys[] = {"reference", "tolerance", "samples"};
        std::string json = "\"check\": {";
        for (std::size_t i = 0; i < check.size(); ++i) {
            const auto n = jsonNumber(check[i]->text());
            if (!n) {
                error = tr("精度检查: 参考值, 允差和读数次数都填, 或都不填; \"%1\" 不是数 "
                           "(\"check.%2\")")
                            .arg(check[i]->text(), QString::fromLatin1(keys[i]));
                return std::nullopt;
            }
            json += std::string(i ? ", " : "") + "\"" + keys[i] + "\": " + *n;
        }
        parts.push_back(json + "}");
    }
    if (ui->stationMode->currentIndex() != 0) {
        // The field has to hold a number even when the count supplies the station instead.
        const auto n = jsonNumber(ui->station->text());
        if (!n) {
            error = tr("站号不是数: \"%1\" (\"station\")").arg(ui->station->text());
            return std::nullopt;
        }
        // The plan's next station stands in for a start value that has gone up.
        parts.push_back("\"station\": " + (ui->stationMode->currentIndex() == 2 && m_nextStation > 0
                                               ? std::to_string(m_nextStation)
                                               : *n));
    }
    // Entry 0 of each of these boxes means no change, so its key is left out; loadProfile picks
    // the same entry when the profile has no such value. With 9600 and one stop bit chosen but no
    // parity, the result is "line": {"baud": 9600, "stop": 1}.
    std::vector<std::string> line;
    if (ui->baud->currentIndex() > 0)
        line.push_back("\"baud\": " + ui->baud->currentText().toStdString());
    if (ui->parity->currentIndex() > 0)
        line.push_back("\"parity\": \"" + ui->parity->currentText().toStdString() + "\"");
    if (ui->stop->currentIndex() > 0)
        line.push_back("\"stop\": " + ui->stop->currentText().toStdString());
    if (!line.empty()) {
        std::string l = "\"line\": {";
        for (std::size_t i = 0; i < line.size(); ++i) l += (i ? ", " : "") + line[i];
        parts.push_back(l + "}");
    }
    // Joins the groups with commas between them only. Four B values of 3950 and a fixed station 5
    // give an object with "b": [3950, 3950, 3950, 3950] and "station": 5, each on its own line.
    std::string json = "{";
    for (std::size_t i = 0; i < parts.size(); ++i) json += (i ? ",\n  " : "\n  ") + parts[i];
    json += parts.empty() ? "}\n" : "\n}\n";
    // The text goes through the same reader as a profile file, so what is returned here is known
    // to parse. nextModule relies on that when it takes the Profile out without a test.
    const auto parsed = parseProfile(json);
    if (const auto* why = std::get_if<std::string>(&parsed)) {
        error = qs(*why);
        return std::nullopt;
    }
    return json;
}

bool BatchWindow::saveProfile(const QString& file) {
    QString error;
    const auto json = profileJson(error);
    if (!json) {
        message(error);
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed save leaves
    // an earlier profile under that name untouched.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(json->data(), static_cast<qint64>(json->size())) < 0 || !out.commit()) {
        message(tr("无法保存配置到 %1: %2").arg(file, out.errorString()));
        return false;
    }
    setStatus(tr("配置已保存到 %1").arg(file));
    return true;
}

bool BatchWindow::loadProfile(const QString& file) {
    // A FIFO or a device would block the window's thread.
    if (QFileInfo(file).exists() && !QFileInfo(file).isFile()) {
        message(tr("无法打开 %1: %2").arg(file, tr("不是普通文件")));
        return false;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        message(tr("无法打开 %1: %2").arg(file, in.errorString()));
        return false;
    }
    // At most 1 MiB (1 << 20 bytes) is read, which bounds the memory a wrongly chosen file can
    // take. The reader judges only that part.
    const QByteArray bytes = in.read(1 << 20);
    const auto parsed =
        parseProfile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (const auto* why = std::get_if<std::string>(&parsed)) {
        message(tr("%1 不是可用的配置: %2").arg(file, qs(*why)));
        return false;
    }
    // No field has been changed up to here, so a file that cannot be used leaves the form as it
    // was.
    const Profile& p = std::get<Profile>(parsed);
    // Values the profile does not have clear their fields, so the form shows the file and not a
    // mix with what stood there before. Offsets are kept in hundredths: 125 is shown as 1.25.
    for (std::size_t i = 0; i < 4; ++i) {
        m_b[i]->setText(p.b ? QString::number((*p.b)[i]) : QString());
        m_offset[i]->setText(p.offset ? qs(scaledText((*p.offset)[i], 2)) : QString());
    }
    ui->baud->setCurrentIndex(
        p.baudCode ? ui->baud->findText(QString::number(baudOfCode(*p.baudCode))) : 0);
    // The code is shifted by one because entry 0 stands for no change: code 0 selects entry 1.
    ui->parity->setCurrentIndex(p.parityCode ? static_cast<int>(*p.parityCode) + 1 : 0);
    ui->stop->setCurrentIndex(p.stopCode ? static_cast<int>(*p.stopCode) + 1 : 0);
    // Rounded, not cut: 0.29 * 100 comes out just below 29 in binary, and a plain conversion to an
    // integer would show 0.28.
    auto hundredths = [](double v) { return qs(scaledText(std::llround(v * 100), 2)); };
    ui->checkReference->setText(p.check ? hundredths(p.check->reference) : QString());
    ui->checkTolerance->setText(p.check ? hundredths(p.check->tolerance) : QString());
    ui->checkSamples->setText(p.check ? QString::number(p.check->samples) : QString());
    // The profile holds one number and not whether it was counting, so a station from a file is
    // always taken as fixed. Without one the old text stays in the field, but entry 0 ignores it.
    if (p.station) {
        ui->stationMode->setCurrentIndex(1);
        ui->station->setText(QString::number(*p.station));
    } else {
        ui->stationMode->setCurrentIndex(0);
    }
    setStatus(tr("已打开配置 %1").arg(file));
    return true;
}

// The line a new module speaks before it is set up, as opposed to the line boxes in the profile,
// which say what it gets.
std::optional<LineConfig> BatchWindow::newModuleLine(QString& error) const {
    LineConfig c;
    c.baud = ui->newBaud->currentText().toInt();
    // The parity box must list its entries in the order of LineParity. For stop bits the entry
    // plus one is the count: entry 0 is 1, entry 1 is 2.
    c.parity = static_cast<LineParity>(ui->newParity->currentIndex());
    c.stopBits = ui->newStop->currentIndex() + 1;
    // The list also holds an entry for adding a network port; it is not a port that can be opened.
    if (ui->port->currentIndex() < 0 || ui->port->currentText() == addNetworkPortText()) {
        error = tr("没有可用的端口。");
        return std::nullopt;
    }
    return c;
}

// Checks everything that can be checked without the module, then starts the job. True means that
// the job has started, not that a module has passed; finish tells how it went.
bool BatchWindow::nextModule() {
    // start() would refuse a second job as well, but by then setBusy(true) would have switched the
    // controls off.
    if (busy()) return false;
    QString error;
    if (!namesFit(error)) {
        message(error);
        return false;
    }
    auto json = profileJson(error);
    if (!json) {
        message(error);
        return false;
    }
    // Whole numbers only: 1.5 differs from its floor and is refused. The cast to int further down
    // depends on this test.
    const auto newStation = parseNumber(ui->newStation->text().toStdString());
    if (!newStation || *newStation != std::floor(*newStation) || *newStation < 0 ||
        *newStation > 247) {
        message(tr("新模块的站号须为 0 到 247 的整数: \"%1\"").arg(ui->newStation->text()));
        return false;
    }
    const auto line = newModuleLine(error);
    if (!line) {
        message(error);
        return false;
    }
    const QString report = reportFile();
    if (report.isEmpty()) {
        message(tr("请填写报告 CSV 的路径。"));
        return false;
    }
    const QString portName = ui->port->currentText();
    const int port = comPortNumber(portName);
    if (refusedAsMainWindowPort(port)) return false;
    // Stored only after all checks have passed, so a refused start does not replace the last
    // report path that was used.
    Settings().setValue(kReportSection, kReportKey, report);
    Settings().setValue("Records", "Operator", ui->operatorName->text().trimmed());
    const Profile profile = std::get<Profile>(parseProfile(*json));
    // From here on everything the job needs is read from the widgets and settings into local
    // values, which the job captures as copies; it must not touch the widgets from its own thread.
    RunStart start = runStart("batch");
    start.profile = *json;
    const std::string device = deviceOf(portName, port);
    const std::string location = Settings().recordsLocation().toStdString();
    // A module the report shows passed is flagged before any write; one that failed is tried
    // again, and the report keeps both rows.
    const std::set<std::uint16_t> known = passedIdsInReport(report.toStdString());
    const int station = static_cast<int>(*newStation);
    // The session gets the job's cancel flag, and the work below reads it through the same
    // pointer. The flag outlives the work, since m_job joins its thread before it goes.
    SessionConfig config = sessionFromSettings(Settings().session(), port, *line, station);
    config.cancel = m_job.cancelFlag();
    // The controls stay off until finish or the failure callback at the end of this method turns
    // them on again; each way out of the job has to reach one of the two.
    setBusy(true);
    ui->recovery->clear();
    ui->rescue->setEnabled(false);
    setStatus(
        tr("等待 %1 上的模块 (%2, 站号 %3) 应答…").arg(portName, qs(describe(*line))).arg(station));
    auto work = [this, config, portName, profile, known, start, device, location,
                 reportPath = report.toStdString()]() mutable {
        Outcome o;
        o.station = profile.station.value_or(0);
        std::string err;
        SessionConfig c = config;
        std::unique_ptr<MasterSession> session;
        if (toolSessionPort(portName, c, err)) session = MasterSession::open(c, err);
        // o.opened stays false, which makes finish show the error and add no row.
        if (!session) {
            o.error = err;
            return std::make_pair(o, std::chrono::system_clock::now());
        }
        o.opened = true;
        Tq417Client& client = session->client();
        const std::atomic<bool>& cancelled = *config.cancel;
        // Wait for the operator to connect the next module.
        while (!cancelled) {
            // Only reads are sent while waiting. There is no time limit: the loop ends with an
            // answer or with a cancel, and tries again 200,000 microseconds (0.2 s) after each
            // failed read.
            if (client.readRandomId(o.id).ok()) {
                o.answered = true;
                break;
            }
            session->line().sleepUs(200'000);
        }
        // Counts as cancelled only when no module had answered. A cancel that comes later still
        // leaves a result for the report, the record and the table, as the module may have been
        // written to by then.
        o.cancelled = cancelled && !o.answered;
        // A module that already passed gets no run, no report row and no write.
        if (o.answered && known.contains(o.id)) {
            o.duplicate = true;
        } else if (o.answered) {
            // The run begins only once a module has answered, so waiting in vain leaves no record
            // behind.
            Run run(start);
            run.openedPort(portName.toStdString(), device);
            // The row is in the report before the first write and follows the run, so the report
            // shows the module was touched whenever the tool dies.
            ReportEntry entry(reportPath);
            // A report that cannot be written does not stop the run. Only the first error is kept,
            // and finish shows it.
            auto writeRow = [&](const ApplyResult& now) {
                std::string e;
                if (!entry.put(reportRow(std::chrono::system_clock::now(), portName.toStdString(),
                                         now, TQ417_VERSION),
                               e) &&
                    o.reportError.empty())
                    o.reportError = e;
            };
            o.apply = apply(
                client, profile,
                [this](const std::string& step) {
                    // The steps are reported from the job's thread, and setStatus changes a
                    // widget, so the call is posted to the window. step is copied because the
                    // lambda runs later.
                    m_job.post([this, step] { setStatus(qs(step)); });
                },
                writeRow);
            // Once more with the final result, so the row ends with the verdict whatever apply
            // reported on the way.
            writeRow(o.apply);
            run.apply(o.apply);
            o.run = run.id();
            // Saved on the job's thread, so a slow records location does not hold up the window.
            // An error here is shown but does not change whether the module passed.
            o.recordError = keepRecord(run.finish(o.apply.pass), location);
        }
        return std::make_pair(o, std::chrono::system_clock::now());
    };
    // finish runs on the window's thread after the job's thread has been joined, so it may read
    // the record book and the notes without a lock. After an exception there is no outcome: no row
    // is added and only the status tells why.
    return m_job.start(
        work, [this](const auto& done) { finish(done.first, done.second); },
        [this](const QString& why) {
            setBusy(false);
            setStatus(tr("模块未完成: %1").arg(why), true);
        });
}

// Only raises the flag and returns at once, unlike stop() in closeEvent. The controls come back
// when the work has seen the flag and its result arrives.
void BatchWindow::cancel() { m_job.cancel(); }

// One port, one owner: the list may have been filled before the main window opened it.
bool BatchWindow::refusedAsMainWindowPort(int port) {
    // Zero or less means that the name is not a COM port, which the main window's port number
    // cannot clash with. When this returns true the operator has been told, so callers just leave.
    if (port <= 0 || !m_main || !m_main->holdsPort(port)) return false;
    message(tr("COM%1 已由主窗口打开; 请先在主窗口关闭它。").arg(port));
    return true;
}

// Done before a job starts: a name the records refuse should come to light before a module is
// written to, not when its record is saved.
bool BatchWindow::namesFit(QString& error) const {
    const Settings settings;
    const QString op = ui->operatorName->text().trimmed();
    const std::pair<QString, QString> names[] = {
        {tr("序列号"), ui->serial->text().trimmed()},
        {tr("操作员"), op.isEmpty() ? settings.operatorName() : op},
        {tr("工位"), settings.benchName()},
    };
    for (const auto& [field, text] : names)
        if (const Status fit = checkRecordName(text.toStdString()); !fit) {
            error = tr("%1 不能用于记录: %2").arg(field, qs(fit.error()));
            return false;
        }
    return true;
}

// Reads widgets and settings, so it belongs on the window's thread, before the job starts. A blank
// serial number leaves r.serial unset instead of storing an empty text.
RunStart BatchWindow::runStart(const char* kind) const {
    const Settings settings;
    RunStart r;
    r.kind = kind;
    r.bench = settings.benchName().toStdString();
    r.operatorName = ui->operatorName->text().trimmed().isEmpty()
                         ? settings.operatorName().toStdString()
                         : ui->operatorName->text().trimmed().toStdString();
    if (const QString s = ui->serial->text().trimmed(); !s.isEmpty()) r.serial = s.toStdString();
    return r;
}

std::string BatchWindow::deviceOf(const QString& portName, int port) {
    const std::string name = portName.toStdString();
    // A COM number is turned into the device path behind it for the record; a port without a
    // number, or a number without a path, keeps its name.
    return port > 0 ? sio_devicePath(port).value_or(name) : name;
}

// Runs on the job's thread. Returns an empty string when the record is stored and the reason
// otherwise. The book stays open between modules and is opened again only when the location in the
// settings has changed.
std::string BatchWindow::keepRecord(const Record& r, const std::string& location) {
    if (!m_book || m_bookLocation != location) {
        // The old book is closed before the new one is opened. If that fails m_book stays empty,
        // so the next record tries again.
        m_book.reset();
        auto opened =
            RecordBook::open(location, defaultRecordsFile(),
                             [this](const std::string& n) { m_recordNotes.push_back(n); });
        if (!opened) return opened.error();
        m_book = std::move(*opened);
        m_bookLocation = location;
    }
    const Status kept = m_book->append(r);
    return kept ? std::string() : kept.error();
}

void BatchWindow::showRecordNotes(const Outcome& o) {
    QStringList notes;
    // Taken out and cleared together, so a note is not shown again for the next module.
    for (const auto& n : m_recordNotes) notes << qs(n);
    m_recordNotes.clear();
    if (!o.recordError.empty()) {
        showProblem(this, *ui->recordNote, tr("记录未能保存: %1").arg(qs(o.recordError)));
        return;
    }
    // No run id means that no record was begun, as when a rescue could not open its port.
    if (o.run.empty()) return;
    QString text = tr("记录 %1 已存入 %2")
                       .arg(qs(o.run.substr(0, 8)))
                       .arg(m_book ? qs(m_book->where()) : QString());
    if (!notes.isEmpty()) text += QStringLiteral("\n") + notes.join('\n');
    // The line is marked as a problem when there are notes, although the record itself was saved.
    showStatus(*ui->recordNote, text, !notes.isEmpty());
}

// The rescue button is not handled here: whether it is offered depends on how the last module
// ended, so nextModule, finish and rescue switch it themselves. The profile fields stay open, as
// the job has its own copy.
void BatchWindow::setBusy(bool on) {
    ui->next->setEnabled(!on);
    ui->cancel->setEnabled(on);
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui->port, ui->newBaud, ui->newParity, ui->newStop,
                                         ui->newStation, ui->report, ui->load})
        w->setEnabled(!on);
}

void BatchWindow::finish(const Outcome& o, std::chrono::system_clock::time_point when) {
    // Comes first because each early return below has to leave the controls usable. Those returns
    // also skip the record note, the table row and the station count.
    setBusy(false);
    if (!o.opened) {
        message(tr("无法打开端口: %1").arg(qs(o.error)));
        return;
    }
    if (o.cancelled) {
        setStatus(tr("已取消。"));
        return;
    }
    if (o.duplicate) {
        message(tr("随机ID %1 的模块已在报告中; 未写入任何值。请接上下一个模块。").arg(o.id));
        return;
    }
    showRecordNotes(o);
    const ApplyResult& a = o.apply;
    // The next label is scanned into an empty field; a module that failed keeps its serial for
    // the retry.
    if (a.pass) ui->serial->clear();
    // Puts the cursor back so that the barcode reader's next label lands in this field.
    ui->serial->setFocus();
    if (!o.reportError.empty())
        message(tr("报告行未能写入 %1: %2").arg(reportFile(), qs(o.reportError)));
    addRow(o, when);
    // haveBefore means that the module's values were read. A failed module uses up its station as
    // well, since it may already hold it, and the retry gets the next one.
    if (ui->stationMode->currentIndex() == 2 && a.haveBefore) {
        const auto start = parseNumber(ui->station->text().toStdString());
        const int base = m_nextStation > 0 ? m_nextStation : static_cast<int>(start.value_or(1));
        // With 10 in the field the first module gets 10 and this gives 11, then 12 after the next.
        // Setting the text from code does not emit textEdited, so the count is not reset by it.
        m_nextStation = std::min(247, base + 1);
        // The field shows the station the next module gets.
        ui->station->setText(QString::number(m_nextStation));
    }
    // Restarted but not read back: the module no longer answers where it was expected. Other
    // failures leave the rescue off, as nextModule set it.
    if (!a.pass && a.restarted && !a.haveAfter) {
        ui->recovery->setText(
            tr("模块重启后没有找到。点 \"救援\", 然后给模块断电再上电: 救援反复发送通信复位, "
               "模块在上电后 2 秒内接受, 回到 9600 8N1 站号 1。"));
        ui->rescue->setEnabled(true);
    }
    setStatus(a.pass ? tr("随机ID %1: 通过").arg(o.id)
                     : tr("随机ID %1: 未通过: %2").arg(o.id).arg(failureText(a)),
              !a.pass);
}

void BatchWindow::addRow(const Outcome& o, std::chrono::system_clock::time_point when) {
    const ApplyResult& a = o.apply;
    const int r = ui->rows->rowCount();
    ui->rows->insertRow(r);
    // All cells begin empty, so a value that is not known shows as blank. The column numbers run
    // up to kResult = 12, so the form's table needs at least 13 columns in that order.
    QList<QString> cells(ui->rows->columnCount());
    // An ISO time has the date and the T in its first 11 characters: from 2024-05-06T14:03:09 this
    // takes 14:03:09.
    cells[kTime] = qs(isoTime(when)).mid(11, 8);
    cells[kId] = QString::number(o.id);
    // What the module holds now, known only from the read-back: a run that failed before it may
    // have written part of the profile, or read nothing at all (the report keeps the before).
    if (a.haveAfter) {
        const ModuleValues& v = a.after;
        cells[kStation] = QString::number(v.station);
        // The B values fill columns 3 to 6 and the offsets 7 to 10: channel 3 (i = 2) goes to
        // columns 5 and 9.
        for (std::size_t i = 0; i < 4; ++i) {
            cells[kB1 + static_cast<int>(i)] = QString::number(v.b[i]);
            cells[kOff1 + static_cast<int>(i)] = qs(fixedText(v.offset[i], 2));
        }
        if (const auto pc = pcLine(v.line)) cells[kLine] = qs(describe(*pc));
    }
    cells[kResult] = a.pass ? tr("通过") : tr("未通过: %1").arg(failureText(a));
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        if (!a.pass) item->setForeground(QColor(192, 0, 0));
        // The table takes over the item and deletes it later.
        ui->rows->setItem(r, c, item);
    }
    ui->rows->scrollToBottom();
}

// Reads neither the profile nor the new module's line settings, so a wrong entry there does not
// block a rescue. This method hides the free function of the same name, which is why the call in
// the work is written with tq::.
bool BatchWindow::rescue() {
    if (busy() || ui->port->currentIndex() < 0) return false;
    const QString portName = ui->port->currentText();
    if (refusedAsMainWindowPort(comPortNumber(portName))) return false;
    if (QString error; !namesFit(error)) {
        message(error);
        return false;
    }
    SessionConfig config = sessionFromSettings(Settings().session(), 0, LineConfig{});
    config.cancel = m_job.cancelFlag();
    setBusy(true);
    // setBusy leaves this button alone, so it is switched off here and comes back only when the
    // rescue fails.
    ui->rescue->setEnabled(false);
    setStatus(tr("救援: 请现在给模块断电再上电; 正在发送通信复位…"));
    const RunStart start = runStart("rescue");
    const std::string device = deviceOf(portName, comPortNumber(portName));
    const std::string location = Settings().recordsLocation().toStdString();
    auto work = [this, config, portName, start, device, location]() {
        std::string err;
        RescueResult res;
        Outcome o;
        SessionConfig c = config;
        std::unique_ptr<MasterSession> session;
        if (toolSessionPort(portName, c, err)) session = MasterSession::open(c, err);
        // Without a session no run is begun; only the error goes back to the window.
        if (session) {
            Run run(start);
            run.openedPort(portName.toStdString(), device);
            // A module that answers but refused the reset was powered up too long ago: the
            // operator is asked for another power cycle, which the rescue then catches.
            res = tq::rescue(*session, 30, {}, [this](const LineConfig& at) {
                // Posted, as the notice comes up while the work is running. at is copied because
                // the reference may be gone when the window gets to it.
                m_job.post([this, at] {
                    setStatus(tr("救援: 模块在 %1 应答, 但拒绝了通信复位, 它上电已太久。"
                                 "请再给模块断电再上电; 仍在发送通信复位…")
                                  .arg(qs(describe(at))),
                              true);
                });
            });
            // What the rescued module holds now, at 9600 8N1 station 1.
            ModuleValues v;
            // Read only after a confirmed reset. If the read fails the record is kept without
            // these values and the rescue still counts as successful.
            if (res.confirmed && session->client().readValues(v).ok()) run.after(v);
            run.rescue(res);
            o.run = run.id();
            o.recordError = keepRecord(run.finish(res.confirmed), location);
        } else {
            res.error = err;
        }
        return std::make_pair(res, o);
    };
    return m_job.start(
        work,
        [this](const auto& done) {
            const RescueResult& res = done.first;
            // Done for both outcomes. Success also removes the instructions and leaves the rescue
            // button off; failure keeps the instructions and offers another try.
            setBusy(false);
            showRecordNotes(done.second);
            if (res.confirmed) {
                ui->recovery->clear();
                setStatus(tr("救援成功: 模块在 9600 8N1 站号 1 应答。"));
            } else {
                ui->rescue->setEnabled(true);
                setStatus(
                    tr("救援未成功: %1").arg(qs(res.error.empty() ? std::string("-") : res.error)),
                    true);
            }
        },
        [this](const QString& why) {
            // The work ended with an exception, so there is no result; the controls are given back
            // just as after a failed rescue.
            setBusy(false);
            ui->rescue->setEnabled(true);
            setStatus(tr("救援未成功: %1").arg(why), true);
        });
}

}  // namespace tq
