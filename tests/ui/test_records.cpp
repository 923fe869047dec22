// 调试记录 over a real SQLite store: searches, one module's history, export, and the certificate,
// read back with pdftotext, from the window and from `tq417 --certificate` without a display.
#include <sys/wait.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>

#include <sqlite3.h>

#include "device/numbers.h"
#include "formats/json.h"
#include "records/sqlite_store.h"
#include "tests/records/records_fixture.h"
#include "tests/ui/window_fixture.h"
#include "ui/workbench/RecordsWindow.h"

namespace tq::test {
namespace {

// The PDF's text as a reader finds it. NFKC: the CJK face draws 工 with the glyph of the radical
// ⼯, and a PDF names one code point per glyph.
std::string pdfText(const QString& file) {
    const std::string cmd = "pdftotext -layout '" + file.toStdString() + "' - 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int rc = pclose(p);
    EXPECT_EQ(rc, 0) << "pdftotext (poppler-utils; scripts/setup-deps.sh test): " << out;
    return QString::fromStdString(out).normalized(QString::NormalizationForm_KC).toStdString();
}

// Every value the certificate must carry, as it writes them.
void expectCertificateHolds(const std::string& text, const Record& r) {
    for (const std::string& want :
         {*r.serial, std::to_string(*r.id), r.run, r.bench, r.operatorName, r.toolVersion,
          r.time.substr(0, 10) + " " + r.time.substr(11, 8) + " UTC", r.port, r.device})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
    for (const ModuleValues* v : {&*r.before, &*r.after}) {
        for (auto b : v->b) EXPECT_NE(text.find(std::to_string(b)), std::string::npos) << b;
        for (auto o : v->offset)
            EXPECT_NE(text.find(ScaledText(o, 2)), std::string::npos) << ScaledText(o, 2);
        EXPECT_NE(text.find(std::to_string(v->line.baud())), std::string::npos);
    }
    // The check: its plan, each channel's mean (thousandths) or none, and the verdicts.
    EXPECT_NE(text.find("25 °C"), std::string::npos);
    EXPECT_NE(text.find("± 0.2 °C"), std::string::npos);
    for (const char* mean : {"25.003", "25.03", "24.87"})
        EXPECT_NE(text.find(mean), std::string::npos) << mean;
    EXPECT_NE(text.find("未通过"), std::string::npos);
}

class Records : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        storeFile = dir.filePath("bench.sqlite");
        store("Location", storeFile, "Records");
        auto s = OpenSqliteStore(storeFile.toStdString());
        ASSERT_TRUE(s) << s.error();
        // A module commissioned, commissioned again with other values, and checked; another
        // module between them; appended out of time order, as benches with their own clocks do.
        history = {FullRecord("TQ-1", "2026-03-01T08:00:00.000Z"),
                   FullRecord("TQ-1", "2026-03-02T09:30:00.000Z", false),
                   FullRecord("TQ-1", "2026-03-05T10:00:00.000Z")};
        history[1].after->b = {3380, 3435, 3950, 4100};
        history[2].kind = "check";
        Record other = FullRecord("TQ-2", "2026-03-03T12:00:00.000Z");
        other.id = 4242;
        other.check.reset();
        for (const Record& r : {history[2], history[0], other, history[1]}) {
            const Status stored = (*s)->append({r});
            ASSERT_TRUE(stored) << stored.error();
        }
        window = std::make_unique<RecordsWindow>();
        window->show();
    }
    void TearDown() override {
        window.reset();
        WindowTest::TearDown();
    }
    template <typename W = QWidget>
    W* w(const char* name) {
        auto* c = window->findChild<W*>(name);
        if (!c) throw MissingControl(name);
        return c;
    }
    QTableWidget* rows() { return w<QTableWidget>("rows"); }
    bool searched() {
        if (!window->search()) return false;
        return waitFor([&] { return !window->busy(); });
    }
    std::vector<std::string> serialsShown() {
        std::vector<std::string> out;
        for (int i = 0; i < rows()->rowCount(); ++i)
            out.push_back(rows()->item(i, 1)->text().toStdString());
        return out;
    }
    void select(int row) { rows()->selectRow(row); }

    QTemporaryDir dir;
    QString storeFile;
    std::vector<Record> history;
    std::unique_ptr<RecordsWindow> window;
};

using Serials = std::vector<std::string>;

TEST_F(Records, SearchesBySerialIdDateAndResultOldestFirst) {
    ASSERT_TRUE(searched());
    EXPECT_EQ(serialsShown(), (Serials{"TQ-1", "TQ-1", "TQ-2", "TQ-1"}));
    EXPECT_TRUE(w<QLabel>("status")->text().contains(storeFile)) << "says where";

    w<QLineEdit>("serial")->setText("TQ-1");
    ASSERT_TRUE(searched());
    ASSERT_EQ(rows()->rowCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows()->item(i, 7)->text().toStdString(),
                  history[static_cast<std::size_t>(i)].run);
    EXPECT_EQ(rows()->item(1, 0)->foreground().color(), QColor(192, 0, 0)) << "the failed run";

    w<QLineEdit>("serial")->clear();
    w<QLineEdit>("id")->setText("4242");
    ASSERT_TRUE(searched());
    EXPECT_EQ(serialsShown(), (Serials{"TQ-2"}));

    w<QLineEdit>("id")->clear();
    w<QCheckBox>("useSince")->setChecked(true);
    w<QDateEdit>("since")->setDate(QDate(2026, 3, 3));
    ASSERT_TRUE(searched());
    EXPECT_EQ(serialsShown(), (Serials{"TQ-2", "TQ-1"}));
    w<QComboBox>("result")->setCurrentIndex(2);  // failed only
    w<QCheckBox>("useSince")->setChecked(false);
    ASSERT_TRUE(searched());
    EXPECT_EQ(serialsShown(), (Serials{"TQ-1"}));
    EXPECT_EQ(rows()->item(0, 7)->text().toStdString(), history[1].run);

    w<QLineEdit>("id")->setText("70000");
    EXPECT_FALSE(window->search());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("65535")) << boxes[0].text.toStdString();
}

// What the bench's file holds that the list alone would not say: a kept record its server refused
// (with the server's reason), and a row that does not read; and a store that is not there.
TEST_F(Records, ShowsSetAsideAndUnreadableRecordsAndMakesNoStore) {
    {
        auto s = OpenSqliteStore(storeFile.toStdString());
        ASSERT_TRUE(s) << s.error();
        const Record kept = FullRecord("TQ-kept", "2026-03-06T08:00:00.000Z");
        const Status stored = (*s)->keepFor("postgresql://tq@db/records", kept);
        ASSERT_TRUE(stored) << stored.error();
        const Status aside = (*s)->setAside(kept.run, "invalid byte sequence for encoding");
        ASSERT_TRUE(aside) << aside.error();
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storeFile.toUtf8().constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "INSERT INTO records (run, time, bench, operator, tool_version, kind, "
                           "port, device, serial, module_id, profile, result, reason) VALUES "
                           "('11111111-2222-4333-8444-555555555555', '2026-03-07T08:00:00.000Z', "
                           "'b', 'o', 'v', 'apply', 'p', 'd', 'TQ-bad', 'x', '', 'pass', '')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(searched());
    EXPECT_EQ(serialsShown(), (Serials{"TQ-1", "TQ-1", "TQ-2", "TQ-1", "TQ-kept", "TQ-bad"}));
    const QString status = w<QLabel>("status")->text();
    EXPECT_TRUE(
        status.contains("is set aside: postgresql://tq@db/records refused it: invalid byte"))
        << status.toStdString();
    EXPECT_TRUE(rows()->item(5, 4)->text().startsWith(QString::fromUtf8("无法读取: record 1111")))
        << rows()->item(5, 4)->text().toStdString();

    const QString missing = dir.filePath("mistyped/bench.sqlite");
    w<QLineEdit>("location")->setText(missing);
    boxes.clear();
    window->search();
    ASSERT_TRUE(waitFor([&] { return !window->busy(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("there is no record file")) << boxes[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("mistyped")));
}

TEST_F(Records, OneModulesHistoryFromAnyOfItsRunsAndItsExport) {
    ASSERT_TRUE(searched());
    select(3);  // TQ-1's last run
    ASSERT_TRUE(w<QPushButton>("history")->isEnabled());
    w<QPushButton>("history")->click();
    ASSERT_TRUE(waitFor([&] { return !window->busy(); }));
    EXPECT_EQ(serialsShown(), (Serials{"TQ-1", "TQ-1", "TQ-1"}));
    EXPECT_EQ(w<QLineEdit>("serial")->text().toStdString(), "TQ-1");

    const QString csv = dir.filePath("history.csv");
    ASSERT_TRUE(window->exportTo(csv));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), RecordsCsv(window->shown()));

    const QString jsonFile = dir.filePath("history.json");
    ASSERT_TRUE(window->exportTo(jsonFile));
    QFile j(jsonFile);
    ASSERT_TRUE(j.open(QIODevice::ReadOnly));
    json::ParseError pe;
    const auto doc = json::Parse(j.readAll().toStdString(), pe);
    ASSERT_TRUE(doc) << pe.message;
    ASSERT_EQ(doc->items.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(doc->items[i].find("run")->text, history[i].run);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Records, TheCertificateCarriesTheModuleItsValuesAndItsCheck) {
    w<QLineEdit>("serial")->setText("TQ-1");
    ASSERT_TRUE(searched());
    EXPECT_FALSE(w<QPushButton>("certificate")->isEnabled()) << "nothing selected";
    select(0);
    EXPECT_TRUE(w<QPushButton>("certificate")->isEnabled());
    const QString pdf = dir.filePath("TQ-1.pdf");
    ASSERT_TRUE(window->certificate(pdf));
    expectCertificateHolds(pdfText(pdf), history[0]);

    const QString blocked = dir.filePath("no-such-folder/x.pdf");
    EXPECT_FALSE(window->certificate(blocked));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(blocked)) << boxes[0].text.toStdString();
}

#ifdef TQ417_GUI_PATH
// tq417 --certificate: no window, no display, the store named by --records.
TEST_F(Records, TheProgramWritesACertificateWithoutADisplay) {
    const QString pdf = dir.filePath("cert.pdf");
    auto runOn = [&](const QString& store, const std::string& args) {
        const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                                std::string(TQ417_GUI_PATH) + "' --records '" +
                                store.toStdString() + "' " + args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[1024];
        for (std::size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        const int status = p ? pclose(p) : -1;
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, out);
    };
    auto run = [&](const std::string& args) { return runOn(storeFile, args); };
    auto [rc, out] = run("--certificate " + history[1].run.substr(0, 8) + " --output '" +
                         pdf.toStdString() + "'");
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find(history[1].run), std::string::npos) << out;
    Record failed = history[1];
    const std::string text = pdfText(pdf);
    expectCertificateHolds(text, failed);
    EXPECT_NE(text.find("read-back differs"), std::string::npos) << "the reason of the failure";

    std::tie(rc, out) = run("--certificate 0123abcd --output '" + pdf.toStdString() + "'");
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("no run 0123abcd in " + storeFile.toStdString()), std::string::npos) << out;
    std::tie(rc, out) = run("--certificate " + history[1].run.substr(0, 8));
    EXPECT_EQ(rc, 2);
    EXPECT_NE(out.find("--output"), std::string::npos) << out;

    // A mistyped store is said, and no empty one is made in its place.
    const QString missing = dir.filePath("mistyped/records.db");
    std::tie(rc, out) = runOn(missing, "--certificate " + history[1].run.substr(0, 8) +
                                           " --output '" + pdf.toStdString() + "'");
    EXPECT_EQ(rc, 1) << out;
    EXPECT_FALSE(QFileInfo::exists(missing)) << out;
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("mistyped"))) << out;
}
#endif

}  // namespace
}  // namespace tq::test
