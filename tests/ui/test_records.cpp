// 调试记录 over a real SQLite store: the newest runs listed on opening, sorting, long reasons cut
// short, searches, one module's history, the tally, export, and the certificate, read back with
// pdftotext, from the window and from `tq417 --certificate` without a display.
#include <sys/wait.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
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
#include "ui/common/Language.h"
#include "ui/workbench/RecordsWindow.h"

namespace tq::test {
namespace {

// The PDF's text as a reader finds it. NFKC: the CJK face draws 工 with the glyph of the radical
// ⼯, and a PDF names one code point per glyph.
std::string pdfText(const QString& file) {
    // The lone dash sends the text to standard output, and 2>&1 adds the error messages, so a
    // failed conversion shows its cause in the expectation below.
    const std::string cmd = "pdftotext -layout '" + file.toStdString() + "' - 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buf[4096];
    // Read to the end before pclose, which waits for the command; a pipe left full would keep it
    // from finishing.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int rc = pclose(p);
    EXPECT_EQ(rc, 0) << "pdftotext (poppler-utils; scripts/setup-deps.sh test): " << out;
    return QString::fromStdString(out).normalized(QString::NormalizationForm_KC).toStdString();
}

// Every value the certificate must carry, as it writes them.
void expectCertificateHolds(const std::string& text, const Record& r,
                            const char* failed = "未通过") {
    // The record needs a serial, an ID, and values before and after, since each is dereferenced
    // here. The time is rearranged from the stored form: 2026-03-02T09:30:00.000Z is looked for as
    // 2026-03-02 09:30:00 UTC, without the milliseconds.
    for (const std::string& want :
         {*r.serial, std::to_string(*r.id), r.run, r.bench, r.operatorName, r.toolVersion,
          r.time.substr(0, 10) + " " + r.time.substr(11, 8) + " UTC", r.port, r.device})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
    // Both sets of values must be printed, those read before the run and those after it: b as
    // whole numbers, offsets with two decimals, and the line's baud rate.
    for (const ModuleValues* v : {&*r.before, &*r.after}) {
        for (auto b : v->b) EXPECT_NE(text.find(std::to_string(b)), std::string::npos) << b;
        for (auto o : v->offset)
            EXPECT_NE(text.find(fixedText(o, 2)), std::string::npos) << fixedText(o, 2);
        EXPECT_NE(text.find(std::to_string(v->line.baud())), std::string::npos);
    }
    // The check: its plan and each channel's mean to the hundredth, trailing zeros kept, or none,
    // and the verdicts.
    EXPECT_NE(text.find("25.00 °C"), std::string::npos) << text;
    EXPECT_NE(text.find("± 0.20 °C"), std::string::npos) << text;
    for (const char* mean : {"25.00", "25.03", "24.87"})
        EXPECT_NE(text.find(mean), std::string::npos) << mean;
    EXPECT_EQ(text.find("25.003"), std::string::npos) << "a mean to the hundredth, as the others";
    // The word depends on the certificate's language, so the caller passes it. It is expected on a
    // passing run too: history[0] counts as a pass in the tally, yet its certificate must hold
    // this word.
    EXPECT_NE(text.find(failed), std::string::npos);
}

// Gives each test a temporary folder with a SQLite store of four runs and a window already listing
// them. Tests change the store or the search fields, call searched(), and then read the tables.
class Records : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        storeFile = dir.filePath("bench.sqlite");
        // Set before the window is made, because openWindow() enters no location and the first
        // listing must already come from this file.
        store("Location", storeFile, "Records");
        auto s = openSqliteStore(storeFile.toStdString());
        ASSERT_TRUE(s) << s.error();
        // A module commissioned, commissioned again with other values, and checked; another
        // module between them; appended out of time order, as benches with their own clocks do.
        history = {fullRecord("TQ-1", "2026-03-01T08:00:00.000Z"),
                   fullRecord("TQ-1", "2026-03-02T09:30:00.000Z", false),
                   fullRecord("TQ-1", "2026-03-05T10:00:00.000Z")};
        history[1].after->b = {3380, 3435, 3950, 4100};
        history[2].kind = "check";
        Record other = fullRecord("TQ-2", "2026-03-03T12:00:00.000Z");
        // An ID that tells number order from text order: 4242 comes after the other runs' 777 as a
        // number but before it as text.
        other.id = 4242;
        other.check.reset();
        // Appended as 5, 1, 3 and 2 March, so a list that merely reversed the order of insertion
        // would fail the newest-first expectations.
        for (const Record& r : {history[2], history[0], other, history[1]}) {
            const Status stored = (*s)->append({r});
            ASSERT_TRUE(stored) << stored.error();
        }
        openWindow();
    }
    // Opened as from the menu: it lists the store at once, with nothing pressed.
    void openWindow() {
        window = std::make_unique<RecordsWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The listing may still be under way once the window is exposed; the tables are read only
        // after busy() turns false.
        ASSERT_TRUE(waitFor([&] { return !window->busy(); }));
    }
    // Appends straight to the bench's file.
    void append(const Record& r) {
        // Uses a store handle of its own beside the window's. The tests search again afterwards to
        // bring the new record into the list.
        auto s = openSqliteStore(storeFile.toStdString());
        ASSERT_TRUE(s) << s.error();
        const Status stored = (*s)->append({r});
        ASSERT_TRUE(stored) << stored.error();
    }
    void TearDown() override {
        // The window goes first, while the fixture's base and the temporary folder it reads from
        // still exist.
        window.reset();
        WindowTest::TearDown();
    }
    template <typename W = QWidget>
    W* w(const char* name) {
        // Looks the control up by object name and type. A missing one throws instead of giving
        // null, so tests can chain calls on the result without checking it.
        auto* c = window->findChild<W*>(name);
        if (!c) throw MissingControl(name);
        return c;
    }
    QTableWidget* rows() { return w<QTableWidget>("rows"); }
    // False at once when the window refuses the search, as with an ID out of range; true only when
    // the search has ended and the rows can be read.
    bool searched() {
        if (!window->search()) return false;
        return waitFor([&] { return !window->busy(); });
    }
    // Reads the cells in the order shown, so it follows the current sort; a cell without an item
    // becomes an empty string and keeps the row count right.
    std::vector<std::string> column(QTableWidget* t, int c) {
        std::vector<std::string> out;
        for (int i = 0; i < t->rowCount(); ++i)
            out.push_back(t->item(i, c) ? t->item(i, c)->text().toStdString() : std::string());
        return out;
    }
    std::vector<std::string> serialsShown() { return column(rows(), 1); }
    std::vector<std::string> runsShown() { return column(rows(), 7); }
    void select(int row) { rows()->selectRow(row); }

    QTemporaryDir dir;
    QString storeFile;
    // In time order, not in the order appended: [0] is 1 March, [1] the failed run of 2 March, [2]
    // the check of 5 March. The TQ-2 run is not in it.
    std::vector<Record> history;
    std::unique_ptr<RecordsWindow> window;
};

using Serials = std::vector<std::string>;

TEST_F(Records, ListsTheNewestFirstOnOpeningAndSearchesBySerialIdDateAndResult) {
    // By time these are the runs of 5, 3, 2 and 1 March.
    EXPECT_EQ(serialsShown(), (Serials{"TQ-1", "TQ-2", "TQ-1", "TQ-1"}));
    EXPECT_TRUE(w<QLabel>("status")->text().contains(storeFile)) << "says where";

    w<QLineEdit>("serial")->setText("TQ-1");
    ASSERT_TRUE(searched());
    EXPECT_EQ(runsShown(), (Serials{history[2].run, history[1].run, history[0].run}));
    // Row 1 is history[1], the only run of SetUp made as a failure.
    EXPECT_EQ(rows()->item(1, 0)->foreground().color(), QColor(192, 0, 0)) << "the failed run";

    w<QLineEdit>("serial")->clear();
    w<QLineEdit>("id")->setText("4242");
    ASSERT_TRUE(searched());
    EXPECT_EQ(serialsShown(), (Serials{"TQ-2"}));

    w<QLineEdit>("id")->clear();
    w<QCheckBox>("useSince")->setChecked(true);
    w<QDateEdit>("since")->setDate(QDate(2026, 3, 3));
    ASSERT_TRUE(searched());
    // The limit takes in its own day: the TQ-2 run of 3 March stays, while those of 1 and 2 March
    // drop out.
    EXPECT_EQ(serialsShown(), (Serials{"TQ-1", "TQ-2"}));
    w<QComboBox>("result")->setCurrentIndex(2);  // failed only
    // The failed run is of 2 March, before the date set above, so the date limit has to be off for
    // it to be found.
    w<QCheckBox>("useSince")->setChecked(false);
    ASSERT_TRUE(searched());
    EXPECT_EQ(serialsShown(), (Serials{"TQ-1"}));
    EXPECT_EQ(rows()->item(0, 7)->text().toStdString(), history[1].run);

    // An ID above 65535 is refused before any search starts: search() returns false and one
    // message names the limit.
    w<QLineEdit>("id")->setText("70000");
    EXPECT_FALSE(window->search());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("65535")) << boxes[0].text.toStdString();
}

// Every column sorts by a click on its header, the ID as a number; a row selected after a sort is
// the run it shows.
TEST_F(Records, ColumnsSortAndASortedRowIsTheRunItShows) {
    QHeaderView* header = rows()->horizontalHeader();
    EXPECT_TRUE(rows()->isSortingEnabled());
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // Clicks the header as a user would. Five pixels in from the section's left edge lands inside
    // the section instead of on the border to its neighbour.
    const auto click = [&](int section) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    };
    click(1);  // the serial number, A to Z
    EXPECT_EQ(serialsShown(), (Serials{"TQ-1", "TQ-1", "TQ-1", "TQ-2"}));
    // A second click on the same section turns the order round.
    click(1);
    EXPECT_EQ(serialsShown(), (Serials{"TQ-2", "TQ-1", "TQ-1", "TQ-1"}));
    click(2);  // 777 before 4242: as numbers, not as text
    EXPECT_EQ(column(rows(), 2), (Serials{"777", "777", "777", "4242"}));
    // Coming from another column, the first click sorts oldest first and the second newest first.
    click(0);
    click(0);  // back to the newest first
    EXPECT_EQ(serialsShown(), (Serials{"TQ-1", "TQ-2", "TQ-1", "TQ-1"}));

    click(1);
    click(1);  // TQ-2 first
    // Row 0 is now TQ-2, whereas the newest run is a TQ-1. A window that looked the row up in its
    // unsorted list would show the wrong module's history.
    select(0);
    w<QPushButton>("history")->click();
    ASSERT_TRUE(waitFor([&] { return !window->busy(); }));
    EXPECT_EQ(serialsShown(), (Serials{"TQ-2"}));
    // The history is a search by serial number: that field is filled in and the ID field left
    // empty.
    EXPECT_EQ(w<QLineEdit>("id")->text().toStdString(), "");
    EXPECT_EQ(w<QLineEdit>("serial")->text().toStdString(), "TQ-2");
}

// A reason of a paragraph is cut short, whole in its tooltip; the columns after it stay on screen.
TEST_F(Records, ALongReasonIsCutShortAndWholeInItsTooltip) {
    // The loop adds four pieces of 68 characters, 272 in all, to the reason the record already
    // has. Its date, 9 March, puts it in the top row.
    Record r = fullRecord("TQ-9", "2026-03-09T08:00:00.000Z", false);
    for (int ch = 1; ch <= 4; ++ch)
        r.reason += "CH" + std::to_string(ch) +
                    " 24.58 degC (reference 25.00 +- 0.20 degC, mean of 10 readings); ";
    append(r);
    ASSERT_TRUE(searched());
    ASSERT_EQ(serialsShown().front(), "TQ-9");
    const QTableWidgetItem* cell = rows()->item(0, 4);
    const QString whole = QString::fromUtf8("未通过: ") + QString::fromStdString(r.reason);
    EXPECT_LT(cell->text().size(), whole.size() / 2) << cell->text().toStdString();
    // U+2026 is the ellipsis that marks the cut.
    EXPECT_TRUE(cell->text().endsWith(QChar(0x2026))) << cell->text().toStdString();
    EXPECT_EQ(cell->toolTip(), whole);
    EXPECT_TRUE(rows()->item(1, 4)->toolTip().isEmpty()) << "a short result is whole";
    QHeaderView* header = rows()->horizontalHeader();
    // At least the first 40 pixels of column 7 must fall inside the visible part of the table.
    EXPECT_LT(header->sectionViewportPosition(7) + 40, rows()->viewport()->width())
        << "the run's column is on screen at the window's size";
}

// Pass, fail and incomplete (a row that does not read) over the rows found, by day, bench and
// operator; a search counts what it found.
TEST_F(Records, TalliesTheRowsFoundByDayBenchAndOperator) {
    Record other = fullRecord("TQ-3", "2026-03-05T11:00:00.000Z", false);
    other.bench = "bench-2";
    other.operatorName = "li";
    append(other);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storeFile.toUtf8().constData(), &db), SQLITE_OK);
    // Written with SQL because a Record holds its ID as a number and could not carry the 'x' used
    // here. The row says 'pass', yet has to be counted as incomplete.
    EXPECT_EQ(
        sqlite3_exec(db,
                     "INSERT INTO records (run, time, bench, operator, tool_version, kind, "
                     "port, device, serial, module_id, profile, result, reason) VALUES "
                     "('11111111-2222-4333-8444-555555555555', '2026-03-05T12:00:00.000Z', "
                     "'bench-2', 'li', 'v', 'apply', 'p', 'd', 'TQ-bad', 'x', '', 'pass', '')",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(searched());
    auto* tally = w<QTableWidget>("tally");
    auto* by = w<QComboBox>("tallyBy");
    // Turns each tally row into one string, its cells joined with bars, so that a whole table
    // compares in one expectation.
    const auto shown = [&] {
        std::vector<std::string> out;
        for (int r = 0; r < tally->rowCount(); ++r) {
            std::string row;
            for (int c = 0; c < tally->columnCount(); ++c)
                row += (c ? "|" : "") + tally->item(r, c)->text().toStdString();
            out.push_back(row);
        }
        return out;
    };
    // For 5 March the check passes, TQ-3 fails and the SQL row does not read, giving 1|1|1|3. The
    // four runs of SetUp share bench-7 and one operator, giving 3|1|0|4.
    const struct {
        int index;
        const char* heading;
        Serials rows;  // key|pass|fail|incomplete|total
    } cases[] = {
        {0,
         "日期 (UTC)",
         {"2026-03-05|1|1|1|3", "2026-03-03|1|0|0|1", "2026-03-02|0|1|0|1", "2026-03-01|1|0|0|1"}},
        {1, "工位", {"bench-2|0|1|1|2", "bench-7|3|1|0|4"}},
        {2, "操作员", {"li|0|1|1|2", "王工|3|1|0|4"}},
    };
    // Choosing another grouping counts the rows already found again; no new search is made.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        by->setCurrentIndex(c.index);
        EXPECT_EQ(tally->horizontalHeaderItem(0)->text().toStdString(), c.heading);
        EXPECT_EQ(shown(), c.rows);
    }
    // The grouping is still by operator from the last case. Only the three TQ-1 runs are found,
    // two passed and one failed, so li's row disappears.
    w<QLineEdit>("serial")->setText("TQ-1");
    ASSERT_TRUE(searched());
    EXPECT_EQ(shown(), (Serials{"王工|2|1|0|3"}));
}

// What the bench's file holds that the list alone would not say: a kept record its server refused
// (with the server's reason), and a row that does not read; and a store that is not there.
TEST_F(Records, ShowsSetAsideAndUnreadableRecordsAndMakesNoStore) {
    {
        auto s = openSqliteStore(storeFile.toStdString());
        ASSERT_TRUE(s) << s.error();
        const Record kept = fullRecord("TQ-kept", "2026-03-06T08:00:00.000Z");
        // The record is first kept for a server and then set aside under its run with the server's
        // reason; the status line must show both the server and that reason.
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
    // The unreadable row still takes its place by time: 7 March first, then the kept record of 6
    // March, then the runs of SetUp.
    EXPECT_EQ(serialsShown(), (Serials{"TQ-bad", "TQ-kept", "TQ-1", "TQ-2", "TQ-1", "TQ-1"}));
    const QString status = w<QLabel>("status")->text();
    EXPECT_TRUE(
        status.contains("is set aside: postgresql://tq@db/records refused it: invalid byte"))
        << status.toStdString();
    // The text names the record by its run, which begins with 1111.
    EXPECT_TRUE(rows()->item(0, 4)->text().startsWith(QString::fromUtf8("无法读取: record 1111")))
        << rows()->item(0, 4)->text().toStdString();

    // Neither the folder nor the file exists. SQLite can create a database file on opening, so the
    // test checks that a search reports the missing store and leaves nothing on disk.
    const QString missing = dir.filePath("mistyped/bench.sqlite");
    w<QLineEdit>("location")->setText(missing);
    boxes.clear();
    // The result is not checked here, as the failure may be reported only once the window is no
    // longer busy.
    window->search();
    ASSERT_TRUE(waitFor([&] { return !window->busy(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("there is no record file")) << boxes[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("mistyped")));
}

TEST_F(Records, OneModulesHistoryFromAnyOfItsRunsAndItsExport) {
    select(0);  // TQ-1's last run
    ASSERT_TRUE(w<QPushButton>("history")->isEnabled());
    w<QPushButton>("history")->click();
    ASSERT_TRUE(waitFor([&] { return !window->busy(); }));
    // The TQ-2 run, second in the full list, is left out.
    EXPECT_EQ(serialsShown(), (Serials{"TQ-1", "TQ-1", "TQ-1"}));
    EXPECT_EQ(w<QLineEdit>("serial")->text().toStdString(), "TQ-1");

    const QString csv = dir.filePath("history.csv");
    // The two exports differ only in the file name, whose ending decides between CSV and JSON.
    ASSERT_TRUE(window->exportTo(csv));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file must hold exactly the records the window shows, so after a history it covers one
    // module and not the whole store.
    EXPECT_EQ(f.readAll().toStdString(), recordsCsv(window->shown()));

    const QString jsonFile = dir.filePath("history.json");
    ASSERT_TRUE(window->exportTo(jsonFile));
    QFile j(jsonFile);
    ASSERT_TRUE(j.open(QIODevice::ReadOnly));
    json::ParseError pe;
    const auto doc = json::parse(j.readAll().toStdString(), pe);
    ASSERT_TRUE(doc) << pe.message;
    ASSERT_EQ(doc->items.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(doc->items[i].find("run")->text, history[2 - i].run) << "newest first";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Records, TheCertificateCarriesTheModuleItsValuesAndItsCheck) {
    w<QLineEdit>("serial")->setText("TQ-1");
    ASSERT_TRUE(searched());
    // A certificate is for one run, so the button stays off until a row is selected.
    EXPECT_FALSE(w<QPushButton>("certificate")->isEnabled()) << "nothing selected";
    // Newest first, the last of the three rows is history[0].
    select(2);  // the first run
    EXPECT_TRUE(w<QPushButton>("certificate")->isEnabled());
    const QString pdf = dir.filePath("TQ-1.pdf");
    ASSERT_TRUE(window->certificate(pdf));
    expectCertificateHolds(pdfText(pdf), history[0]);
    // The same figures in English.
    ASSERT_TRUE(setLanguage(tq::Language::English));
    const bool english = window->certificate(pdf);
    const std::string englishText = pdfText(pdf);
    setLanguage(tq::Language::Chinese);
    ASSERT_TRUE(english);
    expectCertificateHolds(englishText, history[0], "fail");
    EXPECT_NE(englishText.find("Reference 25.00 °C"), std::string::npos) << englishText;

    // Writing into a folder that does not exist must return false and name the path in one
    // message.
    const QString blocked = dir.filePath("no-such-folder/x.pdf");
    EXPECT_FALSE(window->certificate(blocked));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(blocked)) << boxes[0].text.toStdString();
}

#ifdef TQ417_GUI_PATH
// tq417 --certificate: no window, no display, the store named by --records.
TEST_F(Records, TheProgramWritesACertificateWithoutADisplay) {
    const QString pdf = dir.filePath("cert.pdf");
    // Runs the program through the shell with the display and platform variables removed, and
    // returns its exit code with standard output and errors together. If it could not be started
    // or did not exit normally, the code is -1.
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
    // The first eight characters of the run are enough to name it; the output must give the run in
    // full.
    auto [rc, out] = run("--certificate " + history[1].run.substr(0, 8) + " --output '" +
                         pdf.toStdString() + "'");
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find(history[1].run), std::string::npos) << out;
    Record failed = history[1];
    const std::string text = pdfText(pdf);
    expectCertificateHolds(text, failed);
    EXPECT_NE(text.find("read-back differs"), std::string::npos) << "the reason of the failure";

    // A prefix that matches no run gives exit code 1, and the message names both the prefix and
    // the store searched.
    std::tie(rc, out) = run("--certificate 0123abcd --output '" + pdf.toStdString() + "'");
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("no run 0123abcd in " + storeFile.toStdString()), std::string::npos) << out;
    // Without --output the command line itself is incomplete, which gives 2 instead of the 1 of a
    // failed lookup.
    std::tie(rc, out) = run("--certificate " + history[1].run.substr(0, 8));
    EXPECT_EQ(rc, 2);
    EXPECT_NE(out.find("--output"), std::string::npos) << out;

    // A mistyped store is said, and no empty one is made in its place.
    const QString missing = dir.filePath("mistyped/records.db");
    std::tie(rc, out) = runOn(missing, "--certificate " + history[1].run.substr(0, 8) +
                                           " --output '" + pdf.toStdString() + "'");
    EXPECT_EQ(rc, 1) << out;
    EXPECT_FALSE(QFileInfo::exists(missing)) << out;
    // The folder is checked as well as the file, since creating the path alone would also leave
    // something behind.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("mistyped"))) << out;
}
#endif

}  // namespace
}  // namespace tq::test
