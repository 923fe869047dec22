// 批量调试 against virtual modules over a pty: three modules in a row as the "next module", the
// report rows checked against what each module then holds, one that fails; a module already in
// the report; profile files and fields refused with the key named and nothing sent.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <csignal>
#include <functional>

#include "device/numbers.h"
#include "modbus/client.h"
#include "modbus/sio_line.h"
#include "records/book.h"
#include "tests/support/adapter_lines.h"
#include "tests/support/pty_peer.h"
#include "tests/support/sim_process.h"
#include "tests/ui/window_fixture.h"
#include "ui/workbench/BatchWindow.h"
#ifdef TQ_RECORDS_POSTGRES
#include "tests/support/pg_server.h"
#endif

namespace tq::test {
namespace {

class Batch : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
#ifndef TQ417_SIM_PATH
        GTEST_SKIP() << "the virtual module tq417-sim is not built";
#endif
        ASSERT_TRUE(dir.isValid());
        report = dir.filePath("report.csv");
    }
    void TearDown() override {
        batch.reset();
        WindowTest::TearDown();
    }
    void plugIn(const std::vector<std::string>& args) {
#ifdef TQ417_SIM_PATH
        sim = std::make_unique<tq::test::SimProcess>(TQ417_SIM_PATH, args);
        sio_setPortMap({{1, sim->link()}});
#endif
    }
    // The adapter is plugged in as COM1, no module behind it yet.
    void openBatch() {
        sio_setPortMap({{1, adapter.path()}});
        load();
        batch = std::make_unique<BatchWindow>(window.get());
        batch->show();
        edit("report")->setText(report);
    }
    QLineEdit* edit(const char* name) { return batch->findChild<QLineEdit*>(name); }
    QComboBox* combo(const char* name) { return batch->findChild<QComboBox*>(name); }
    QTableWidget* rows() { return batch->findChild<QTableWidget*>("rows"); }
    void setProfile(const QStringList& b, const QStringList& offsets) {
        for (int i = 0; i < 4; ++i) {
            edit(QString("b%1").arg(i + 1).toLatin1())->setText(b.value(i));
            edit(QString("offset%1").arg(i + 1).toLatin1())->setText(offsets.value(i));
        }
    }
    bool runNext() {
        if (!batch->nextModule()) return false;
        return waitFor([&] { return !batch->busy(); }, 30000);
    }
    QStringList reportLines() {
        QFile f(report);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // What the module at `station` (8N1) holds now; `config` waits long enough for a late one.
    ModuleValues holds(int station, int baud = 9600, MasterConfig config = {}) {
        std::string err;
        auto line = SioLine::open(1, LineConfig{baud}, err);
        EXPECT_TRUE(line) << err;
        ModuleValues v;
        if (!line) return v;
        Master m(*line, config);
        Tq417Client c(m, static_cast<std::uint8_t>(station));
        EXPECT_TRUE(c.readValues(v).ok());
        return v;
    }

    QTemporaryDir dir;
    QString report;
    PtyPeer adapter;
    std::unique_ptr<tq::test::SimProcess> sim;
    std::unique_ptr<BatchWindow> batch;
};

// Columns of the report: time, port, id, then each value before and after.
QString after(const QStringList& cells, int valueIndex) {
    return cells.value(3 + 2 * valueIndex + 1);
}

TEST_F(Batch, ThreeModulesInARowEachRowMatchesTheModuleAndOneFails) {
    openBatch();
    setProfile({"3380", "3435", "3950", "4100"}, {"0.5", "-0.25", "0", "1"});
    combo("stationMode")->setCurrentIndex(2);
    edit("station")->setText("10");
    const char* ids[] = {"0x0101", "0x0202", "0x0303"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        std::vector<std::string> args{"--id", ids[k]};
        if (k == 1) args.insert(args.end(), {"--restart-key", "0x1234"});  // refuses our restart
        plugIn(args);
        ASSERT_TRUE(runNext()) << batch->findChild<QLabel*>("status")->text().toStdString();
        const QStringList lines = reportLines();
        ASSERT_EQ(lines.size(), 2 + k) << "header and one row per module, written at once";
        EXPECT_TRUE(lines[0].startsWith("time,port,id,b1_before,b1_after,"));
        const QStringList cells = lines.last().split(',');
        // The result keeps its column; the accuracy check's come after the version.
        const auto result27 = lines[0].split(',').indexOf("result");
        ASSERT_EQ(result27, 27);
        EXPECT_EQ(cells[1].toStdString(), "COM1");
        EXPECT_EQ(cells[2].toUInt(), QString(ids[k]).toUInt(nullptr, 16));
        ASSERT_EQ(rows()->rowCount(), 1 + k);
        const QString result = rows()->item(k, 12)->text();
        if (k == 1) {
            EXPECT_EQ(cells[result27].toStdString(), "fail");
            EXPECT_TRUE(result.contains("restart")) << result.toStdString();
            EXPECT_EQ(rows()->item(k, 0)->foreground().color(), QColor(192, 0, 0));
            // The module took what was written before the refused restart.
            const ModuleValues v = holds(11);
            EXPECT_EQ(v.b[0], 3380);
            EXPECT_EQ(v.offset[1], -25);
            // The row says so: read back after the refusal.
            EXPECT_EQ(after(cells, 0).toStdString(), "3380");
            EXPECT_EQ(after(cells, 5).toStdString(), "-0.25");
            EXPECT_EQ(after(cells, 8).toStdString(), "11");
        } else {
            EXPECT_EQ(cells[result27].toStdString(), "pass") << lines.last().toStdString();
            EXPECT_TRUE(result.startsWith(QString::fromUtf8("通过"))) << result.toStdString();
            const int station = 10 + k;
            const ModuleValues v = holds(station);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(after(cells, i).toUInt(), v.b[static_cast<std::size_t>(i)]);
                EXPECT_EQ(std::lround(after(cells, 4 + i).toDouble() * 100),
                          v.offset[static_cast<std::size_t>(i)]);
            }
            EXPECT_EQ(after(cells, 8).toInt(), station);
            EXPECT_EQ(v.station, station);
            EXPECT_EQ(v.b, (std::array<std::uint16_t, 4>{3380, 3435, 3950, 4100}));
            EXPECT_EQ(v.offset, (std::array<std::int16_t, 4>{50, -25, 0, 100}));
            EXPECT_EQ(after(cells, 9).toStdString(), "9600");
        }
        sim.reset();  // unplugged; the next one comes
    }
    EXPECT_EQ(batch->nextStation(), 13);
    EXPECT_EQ(edit("station")->text().toStdString(), "13") << "the station the next one gets";
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
}

// A module whose run failed is tried again, not refused as already in the report; the report
// keeps both rows.
TEST_F(Batch, AFailedModuleIsTriedAgainAndTheReportKeepsBothRows) {
    openBatch();
    setProfile({"3380", "3380", "3380", "3380"}, {});
    combo("stationMode")->setCurrentIndex(1);
    edit("station")->setText("5");
    plugIn({"--id", "0x0707", "--restart-key", "0x1234"});  // refuses the restart
    ASSERT_TRUE(runNext());
    ASSERT_EQ(reportLines().size(), 2);
    EXPECT_EQ(reportLines()[1].split(',')[27].toStdString(), "fail");
    sim.reset();
    plugIn({"--id", "0x0707"});
    ASSERT_TRUE(runNext()) << batch->findChild<QLabel*>("status")->text().toStdString();
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    const QStringList lines = reportLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1].split(',')[27].toStdString(), "fail");
    EXPECT_EQ(lines[2].split(',')[27].toStdString(), "pass");
    EXPECT_EQ(rows()->rowCount(), 2);
    EXPECT_EQ(holds(5).b[0], 3380);
}

// The row is in the report while the run still goes, so a tool killed mid-run leaves a row that
// says the module was touched; the end replaces it in place.
TEST_F(Batch, TheReportShowsTheModuleWhileItsRunGoesOn) {
    openBatch();
    setProfile({"3380", "3435", "3950", "4100"}, {"0.5", "-0.25", "0", "1"});
    plugIn({"--id", "0x0909", "--delay", "100"});  // a slow module: the run takes a while
    ASSERT_TRUE(batch->nextModule());
    ASSERT_TRUE(waitFor([&] { return reportLines().size() == 2 || !batch->busy(); }, 30000));
    EXPECT_TRUE(batch->busy()) << "the row came only at the end";
    QStringList cells = reportLines().value(1).split(',');
    EXPECT_EQ(cells.value(2).toStdString(), "2313");
    EXPECT_EQ(cells.value(27).toStdString(), "incomplete");
    ASSERT_TRUE(waitFor([&] { return !batch->busy(); }, 30000));
    ASSERT_EQ(reportLines().size(), 2) << "one row, replaced in place";
    cells = reportLines()[1].split(',');
    EXPECT_EQ(cells.value(27).toStdString(), "pass");
    EXPECT_EQ(after(cells, 0).toStdString(), "3380");
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
}

TEST_F(Batch, AModuleAlreadyInTheReportIsFlaggedBeforeAnythingIsWritten) {
    openBatch();
    plugIn({"--id", "0x4242", "--verbose"});
    setProfile({"3380", "3380", "3380", "3380"}, {});
    ASSERT_TRUE(runNext());
    ASSERT_EQ(reportLines().size(), 2);
    setProfile({"4000", "4000", "4000", "4000"}, {});
    const std::size_t heard = sim->stderrText().size();
    ASSERT_TRUE(runNext());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("16962")) << boxes[0].text.toStdString();
    EXPECT_EQ(reportLines().size(), 2);
    EXPECT_EQ(rows()->rowCount(), 1);
    // Only the ID was asked for; the B values are the first run's.
    const std::string since = sim->stderrText().substr(heard);
    EXPECT_EQ(since.find("rx 01 10"), std::string::npos) << since;
    EXPECT_EQ(since.find("rx 01 06"), std::string::npos) << since;
    EXPECT_EQ(holds(1).b[0], 3380);
}

TEST_F(Batch, ProfileFilesRoundTripAndBadOnesAreRefusedWithTheKeyNamed) {
    openBatch();
    setProfile({"3380", "3435", "3950", "4100"}, {"0.5", "-0.25", "0", "1"});
    combo("baud")->setCurrentText("19200");
    combo("parity")->setCurrentText("even");
    combo("stationMode")->setCurrentIndex(1);
    edit("station")->setText("7");
    const QString file = dir.filePath("profile.json");
    ASSERT_TRUE(batch->saveProfile(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray json = f.readAll();
    EXPECT_TRUE(json.contains("\"b\": [3380, 3435, 3950, 4100]")) << json.constData();
    EXPECT_TRUE(json.contains("\"offset\": [0.5, -0.25, 0, 1]")) << json.constData();
    EXPECT_TRUE(json.contains("\"line\": {\"baud\": 19200, \"parity\": \"even\"}"))
        << json.constData();

    setProfile({}, {});
    combo("baud")->setCurrentIndex(0);
    ASSERT_TRUE(batch->loadProfile(file));
    EXPECT_EQ(edit("b2")->text().toStdString(), "3435");
    EXPECT_EQ(edit("offset2")->text().toStdString(), "-0.25");
    EXPECT_EQ(combo("baud")->currentText().toStdString(), "19200");
    EXPECT_EQ(combo("parity")->currentText().toStdString(), "even");
    EXPECT_EQ(combo("stop")->currentIndex(), 0);
    EXPECT_EQ(edit("station")->text().toStdString(), "7");

    // 1.5 stop bits, which the module has, stay 1.5 through the editor.
    QFile stop15(dir.filePath("stop15.json"));
    ASSERT_TRUE(stop15.open(QIODevice::WriteOnly));
    stop15.write("{\"line\": {\"stop\": 1.5}}");
    stop15.close();
    ASSERT_TRUE(batch->loadProfile(stop15.fileName()));
    EXPECT_EQ(combo("stop")->currentText().toStdString(), "1.5");
    QString error;
    const auto again = batch->profileJson(error);
    ASSERT_TRUE(again) << error.toStdString();
    EXPECT_NE(again->find("\"line\": {\"stop\": 1.5}"), std::string::npos) << *again;
    ASSERT_TRUE(batch->loadProfile(file));

    const struct {
        const char* text;
        const char* named;
    } bad[] = {
        {"{\"b\": [1, 2, 3", "not JSON"},
        {"not json at all", "not JSON"},
        {"[1, 2]", "object"},
        {"{\"b\": \"3950\"}", "\"b\""},
        {"{\"b\": [1, 2, 3]}", "\"b\""},
        {"{\"offset\": [0, 0, 0, \"x\"]}", "\"offset\""},
        {"{\"station\": \"7\"}", "\"station\""},
        {"{\"station\": 300}", "\"station\""},
        {"{\"line\": {\"baud\": \"fast\"}}", "line.baud"},
        {"{\"line\": {\"parity\": 1}}", "line.parity"},
        {"{\"colour\": 1}", "colour"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        QFile out(dir.filePath("bad.json"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.text);
        out.close();
        boxes.clear();
        EXPECT_FALSE(batch->loadProfile(out.fileName()));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.contains(QString::fromUtf8(c.named)))
            << boxes[0].text.toStdString();
        EXPECT_EQ(edit("b2")->text().toStdString(), "3435") << "the editor is left as it was";
    }
}

// The rescue button's procedure: sent while the module is power-cycled, it brings a module at
// settings nobody wrote down back to 9600 8N1 station 1.
TEST_F(Batch, RescueBringsAModuleBackAfterAPowerCycle) {
    openBatch();
    plugIn({"--baud", "38400", "--stop", "2", "--station", "99"});
    QTest::qWait(2200);  // past the power-up window of its start
    ASSERT_TRUE(batch->rescue());
    QTest::qWait(300);
    ::kill(sim->pid(), SIGUSR1);  // the operator power-cycles it
    auto* status = batch->findChild<QLabel*>("status");
    // A busy host can stretch the round past the window; then the rescue asks for another.
    const auto askedAgain = [&] {
        return status->text().contains(QString::fromUtf8("再给模块断电"));
    };
    ASSERT_TRUE(waitFor([&] { return !batch->busy() || askedAgain(); }, 40000));
    if (askedAgain()) ::kill(sim->pid(), SIGUSR1);
    ASSERT_TRUE(waitFor([&] { return !batch->busy(); }, 40000));
    EXPECT_TRUE(status->text().contains(QString::fromUtf8("救援成功")))
        << status->text().toStdString();
    const ModuleValues v = holds(1);
    EXPECT_EQ(v.station, 1);
    EXPECT_EQ(v.line.baud(), 9600);
}

// Not power-cycled at the prompt, the module refuses the reset at its own setting: the status
// line names that setting and asks for another power cycle, which then brings it back.
TEST_F(Batch, RescueSaysWhereTheModuleRefusedAndAsksForAnotherPowerCycle) {
    openBatch();
    plugIn({"--baud", "19200", "--stop", "2", "--station", "42"});
    QTest::qWait(2200);  // past the power-up window of its start
    ASSERT_TRUE(batch->rescue());
    auto* status = batch->findChild<QLabel*>("status");
    const auto told = [&] { return status->text().contains(QString::fromUtf8("再给模块断电")); };
    ASSERT_TRUE(waitFor([&] { return told() || !batch->busy(); }, 20000));
    ASSERT_TRUE(told()) << status->text().toStdString();
    EXPECT_TRUE(status->text().contains(QStringLiteral(" 19200 8")))
        << status->text().toStdString();
    EXPECT_TRUE(batch->busy()) << "the rescue goes on";
    ::kill(sim->pid(), SIGUSR1);  // the operator does as told
    ASSERT_TRUE(waitFor([&] { return !batch->busy(); }, 40000));
    EXPECT_TRUE(status->text().contains(QString::fromUtf8("救援成功")))
        << status->text().toStdString();
    EXPECT_EQ(holds(1).station, 1);
}

TEST_F(Batch, BadFieldsAreRefusedWithTheKeyNamedAndNothingIsSent) {
    openBatch();
    plugIn({"--verbose"});
    const std::size_t heard = sim->stderrText().size();
    const struct {
        const char* field;
        const char* text;
        const char* named;
    } cases[] = {
        {"b1", "abc", "\"b\""},
        {"b1", "1e400", "\"b\""},
        {"b1", "0x10", "\"b\""},
        {"b1", "３９５０", "\"b\""},
        {"b1", "70000", "\"b\""},
        {"b4", "", "\"b\""},
        {"offset1", "20", "\"offset\""},
        {"offset2", "nan", "\"offset\""},
        {"offset3", "0,5", "\"offset\""},
        {"station", "0", "\"station\""},
        {"station", "abc", "\"station\""},
        {"newStation", "248", "248"},
        {"newStation", "1.5", "1.5"},
        {"report", "", "CSV"},
        // What a record keeps: a scanner's stray control code, a name that reorders the text.
        {"serial", "TQ-1\x1b[2K", "序列号 不能用于记录: holds the control character U+001B"},
        {"serial",
         "TQ-\xe2\x80\xae"
         "321",
         "U+202E"},
        {"serial", "77777777777777777777777777777777777777777777777777777777777777777", "65"},
        {"operator", "Li\nWei", "操作员"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.text);
        edit("serial")->clear();
        edit("operator")->clear();
        setProfile({"3950", "3950", "3950", "3950"}, {"0", "0", "0", "0"});
        combo("stationMode")->setCurrentIndex(1);
        edit("station")->setText("5");
        edit("newStation")->setText("1");
        edit("report")->setText(report);
        edit(c.field)->setText(QString::fromUtf8(c.text));
        boxes.clear();
        EXPECT_FALSE(batch->nextModule());
        EXPECT_FALSE(batch->busy());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.contains(QString::fromUtf8(c.named)))
            << boxes[0].text.toStdString();
    }
    QTest::qWait(100);
    EXPECT_EQ(sim->stderrText().size(), heard) << "nothing was sent";
    EXPECT_FALSE(QFile::exists(report));
}

class BatchOnLine : public Batch, public ::testing::WithParamInterface<AdapterLine> {};

// Through an adapter's bursts the module takes the profile and the row and the report hold what
// it held before and holds after, with its own random ID. From a module that answers later than
// the timeout the row may fail instead, with its reason, but holds no value the module lacks.
TEST_P(BatchOnLine, TheRowAndTheReportAreWhatTheModuleHolds) {
    const AdapterLine& l = GetParam();
    if (l.latencyMs > 0) store("AdapterLatency", QString::number(l.latencyMs));
    openBatch();
    setProfile({"3380", "3435", "3977", "4100"}, {"0.25", "-1.5", "2.75", "-4"});
    combo("stationMode")->setCurrentIndex(1);
    edit("station")->setText("23");
    combo("newBaud")->setCurrentText(QString::number(l.baud));
    std::vector<std::string> args = l.simArgs();
    // A B value and an offset of its own on each channel, so a reply taken for another
    // request's shows in the row.
    args.insert(args.end(),
                {"--id", "0x5A17", "--b", "3100,3200,3300,3400", "--offset", "-1.5,0.25,0.75,2"});
    plugIn(args);
    const ModuleValues was = holds(1, l.baud, l.patient());
    ASSERT_EQ(was.id, 0x5A17);

    ASSERT_TRUE(runNext()) << batch->findChild<QLabel*>("status")->text().toStdString();
    ASSERT_EQ(rows()->rowCount(), 1);
    auto shown = [&](int col) { return rows()->item(0, col)->text(); };
    const QString result = shown(12);
    const bool pass = result == QString::fromUtf8("通过");
    if (l.delayMs == 0) {
        EXPECT_TRUE(pass) << result.toStdString();
    } else if (!pass) {
        EXPECT_GT(result.size(), QString::fromUtf8("未通过: ").size()) << "a reason";
    }
    const QStringList lines = reportLines();
    ASSERT_EQ(lines.size(), 2);
    const QStringList cells = lines[1].split(',');
    const qsizetype result27 = lines[0].split(',').indexOf("result");
    ASSERT_EQ(result27, 3 + 2 * 12);
    ASSERT_GT(cells.size(), result27) << lines[1].toStdString();
    EXPECT_EQ(cells[2].toUInt(), 0x5A17u) << lines[1].toStdString();
    EXPECT_EQ(cells[result27].toStdString(), pass ? "pass" : "fail");
    // Before: what the module held. After: what it holds, or nothing when it was not read.
    auto before = [&](int i) { return cells.value(3 + 2 * i); };
    // Read back: every after cell is there; else only what the module confirmed writing is.
    bool haveAfter = true;
    for (int i = 0; i < 12; ++i) haveAfter = haveAfter && !after(cells, i).isEmpty();
    if (!haveAfter) {
        const QStringList written{"3380",  "3435", "3977",  "4100", "0.25",
                                  "-1.50", "2.75", "-4.00", "23"};
        for (int i = 0; i < written.size(); ++i) {
            if (!after(cells, i).isEmpty()) {
                EXPECT_EQ(after(cells, i), written[i]) << i;
            }
        }
    }
    ASSERT_TRUE(haveAfter || !pass) << lines[1].toStdString();
    ModuleValues now;
    if (haveAfter) now = holds(after(cells, 8).toInt(), l.baud, l.patient());
    if (pass) {
        EXPECT_EQ(now.b, (std::array<std::uint16_t, 4>{3380, 3435, 3977, 4100}));
        EXPECT_EQ(now.offset, (std::array<std::int16_t, 4>{25, -150, 275, -400}));
        EXPECT_EQ(now.station, 23);
    }
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto c = static_cast<std::size_t>(i);
        EXPECT_EQ(before(i).toUInt(), was.b[c]);
        EXPECT_EQ(before(4 + i).toStdString(), fixedText(was.offset[c], 2));
        if (!haveAfter) continue;
        EXPECT_EQ(after(cells, i).toUInt(), now.b[c]);
        EXPECT_EQ(after(cells, 4 + i).toStdString(), fixedText(now.offset[c], 2));
    }
    EXPECT_EQ(before(8).toInt(), was.station);
    EXPECT_EQ(before(9).toInt(), l.baud);
    if (haveAfter) {
        EXPECT_EQ(after(cells, 8).toInt(), now.station);
        EXPECT_EQ(after(cells, 9).toInt(), now.line.baud());
    }

    // The row: the ID the module has and what it holds now, or no values where they were not
    // read back (a failed run may have written part of the profile).
    EXPECT_EQ(shown(1).toUInt(), 0x5A17u);
    for (int col = 2; col <= 11; ++col) {
        SCOPED_TRACE(col);
        if (!haveAfter) {
            EXPECT_EQ(shown(col).toStdString(), "");
        } else if (col == 2) {
            EXPECT_EQ(shown(col).toInt(), now.station);
        } else if (col < 7) {
            EXPECT_EQ(shown(col).toUInt(), now.b[static_cast<std::size_t>(col - 3)]);
        } else if (col < 11) {
            EXPECT_EQ(shown(col).toStdString(),
                      fixedText(now.offset[static_cast<std::size_t>(col - 7)], 2));
        }
    }
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Lines, BatchOnLine, ::testing::ValuesIn(adapterLines()), adapterLineName);

// Every module the batch commissions is a record, with the serial number scanned from its label
// (a barcode reader types it and presses Enter) and the accuracy check the profile asks for.
std::vector<Record> storedRecords(const std::string& location = {}) {
    auto book = RecordBook::open(location, defaultRecordsFile(), nullptr);
    EXPECT_TRUE(book) << book.error();
    if (!book) return {};
    auto out = (*book)->list({});
    EXPECT_TRUE(out) << out.error();
    return out ? *out : std::vector<Record>{};
}

TEST_F(Batch, EachModuleIsRecordedWithTheScannedSerialAndItsAccuracyCheck) {
    const std::size_t before = storedRecords().size();
    openBatch();
    setProfile({"3380", "3435", "3950", "4100"}, {});
    edit("checkReference")->setText("25");
    edit("checkTolerance")->setText("40");
    edit("checkSamples")->setText("3");
    edit("operator")->setText(QString::fromUtf8("王工"));
    plugIn({"--id", "0x0777", "--no-drift"});
    edit("serial")->setText("TQ-000777");
    QTest::keyClick(edit("serial"), Qt::Key_Return);  // the scanner's Enter
    ASSERT_TRUE(batch->busy()) << "Enter in the serial field starts the module";
    ASSERT_TRUE(waitFor([&] { return !batch->busy(); }, 30000));
    EXPECT_TRUE(edit("serial")->text().isEmpty()) << "ready for the next label";

    const std::string firstLink = sim->link();
    // The second module has an open probe: its check fails, and so does its run.
    sim.reset();
    plugIn({"--id", "0x0778", "--no-drift", "--open-channel", "4"});
    edit("serial")->setText("TQ-000778");
    ASSERT_TRUE(runNext());
    EXPECT_EQ(edit("serial")->text().toStdString(), "TQ-000778") << "kept for a retry";
    EXPECT_TRUE(rows()->item(1, 12)->text().contains(QString::fromUtf8("精度检查")))
        << rows()->item(1, 12)->text().toStdString();

    const auto all = storedRecords();
    ASSERT_EQ(all.size(), before + 2);
    const Record& a = all[before];
    const Record& b = all[before + 1];
    EXPECT_EQ(a.kind, "batch");
    EXPECT_EQ(a.serial, "TQ-000777");
    EXPECT_EQ(a.id, 0x0777);
    EXPECT_EQ(a.operatorName, "王工");
    EXPECT_EQ(a.port, "COM1");
    EXPECT_EQ(a.device, firstLink);
    EXPECT_TRUE(a.pass) << a.reason;
    ASSERT_TRUE(a.before && a.after);
    EXPECT_EQ(a.after->b, (std::array<std::uint16_t, 4>{3380, 3435, 3950, 4100}));
    EXPECT_NE(a.before->b, a.after->b);
    ASSERT_TRUE(a.check);
    EXPECT_TRUE(a.check->pass);
    EXPECT_EQ(a.check->plan.samples, 3);
    EXPECT_NE(a.profile.find("\"check\""), std::string::npos) << a.profile;

    EXPECT_EQ(b.serial, "TQ-000778");
    EXPECT_FALSE(b.pass);
    EXPECT_NE(b.reason.find("accuracy check failed: CH4 no reading"), std::string::npos)
        << b.reason;
    ASSERT_TRUE(b.check);
    EXPECT_FALSE(b.check->channels[3].pass);
    EXPECT_TRUE(b.check->channels[0].pass);

    // The report row carries the check too, after the columns it always had.
    const QStringList header = reportLines().value(0).split(',');
    const QStringList last = reportLines().value(2).split(',');
    EXPECT_EQ(last.value(header.indexOf("result")).toStdString(), "fail");
    EXPECT_EQ(last.value(header.indexOf("check4_result")).toStdString(), "fail");
    EXPECT_EQ(last.value(header.indexOf("check1_result")).toStdString(), "pass");
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
}

// The batch window and the command line build their records the same way: the same failure of
// the same module leaves the same reason, whichever of them ran it.
TEST_F(Batch, TheSameFailureLeavesTheSameReasonAsTheCommandLine) {
    const std::string cliStore = dir.filePath("cli.sqlite").toStdString();
    const auto lastOf = [](const std::vector<Record>& all) {
        return all.empty() ? Record{} : all.back();
    };
    openBatch();
    setProfile({"3380", "3435", "3950", "4100"}, {});
    const struct {
        const char* what;
        std::vector<std::string> module;
        std::function<void()> setUp;
        const char* reason;
    } cases[] = {
        {"an open probe fails the check",
         {"--open-channel", "4", "--no-drift"},
         [&] {
             edit("checkReference")->setText("25");
             edit("checkTolerance")->setText("40");
             edit("checkSamples")->setText("2");
         },
         "apply: the accuracy check failed: CH4 no reading (reference 25.00 +- 40.00 degC, mean of "
         "2 "
         "readings)"},
        {"the module refuses the restart",
         {"--restart-key", "0x1234"},
         [&] {
             for (const char* f : {"checkReference", "checkTolerance", "checkSamples"})
                 edit(f)->clear();
             combo("stationMode")->setCurrentIndex(1);
             edit("station")->setText("5");
         },
         "apply: after the restart: restart: exception 03 illegal data value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        QString error;
        const auto json = batch->profileJson(error);
        ASSERT_TRUE(json) << error.toStdString();
        sim.reset();
        plugIn(c.module);
        ASSERT_TRUE(runNext());
        const Record fromBatch = lastOf(storedRecords());

        const QString profile = dir.filePath("profile.json");
        QFile f(profile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(*json));
        f.close();
        sim.reset();
        plugIn(c.module);
        const RunResult r = runProgram({TQ417_CLI_PATH, "--records", cliStore, "--port",
                                        sim->link(), "apply", profile.toStdString()},
                                       30s);
        EXPECT_NE(r.exitCode, 0) << r.output;
        const Record fromCli = lastOf(storedRecords(cliStore));

        EXPECT_FALSE(fromBatch.pass);
        EXPECT_FALSE(fromCli.pass);
        EXPECT_EQ(fromBatch.reason, c.reason);
        EXPECT_EQ(fromCli.reason, c.reason);
    }
}

// A rescue stopped before any module answered: the same reason from the window's cancel as from
// Ctrl-C on the command line.
TEST_F(Batch, AStoppedRescueLeavesTheSameReasonAsTheCommandLine) {
    openBatch();
    ASSERT_TRUE(batch->rescue());
    ASSERT_FALSE(adapter.take(1, 10000).empty()) << "the resets go out";
    batch->cancel();
    ASSERT_TRUE(waitFor([&] { return !batch->busy(); }, 30000));
    const auto fromBatch = storedRecords();
    ASSERT_FALSE(fromBatch.empty());

    const std::string cliStore = dir.filePath("cli.sqlite").toStdString();
    PtyPeer line;
    std::vector<std::string> argv{TQ417_CLI_PATH, "--records", cliStore,
                                  "--port",       line.path(), "rescue"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&quiet);
    const bool sent = !line.take(1, 10000).empty();
    ::kill(pid, SIGINT);  // Ctrl-C
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(sent) << "the resets go out";
    const auto fromCli = storedRecords(cliStore);
    ASSERT_FALSE(fromCli.empty());

    EXPECT_EQ(fromBatch.back().kind, "rescue");
    EXPECT_FALSE(fromBatch.back().pass);
    EXPECT_FALSE(fromCli.back().pass);
    EXPECT_EQ(fromBatch.back().reason, "interrupted");
    EXPECT_EQ(fromCli.back().reason, "interrupted");
}

TEST_F(Batch, TheCheckFieldsGoAllOrNoneAndSurviveAProfileFile) {
    openBatch();
    edit("checkReference")->setText("25");
    QString error;
    EXPECT_FALSE(batch->profileJson(error));
    EXPECT_TRUE(error.contains("check.tolerance")) << error.toStdString();
    edit("checkTolerance")->setText("0.2");
    edit("checkSamples")->setText("10");
    const QString file = dir.filePath("check.json");
    ASSERT_TRUE(batch->saveProfile(file));
    for (const char* f : {"checkReference", "checkTolerance", "checkSamples"}) edit(f)->clear();
    ASSERT_TRUE(batch->loadProfile(file));
    EXPECT_EQ(edit("checkReference")->text().toStdString(), "25");
    EXPECT_EQ(edit("checkTolerance")->text().toStdString(), "0.2");
    EXPECT_EQ(edit("checkSamples")->text().toStdString(), "10");
}

#ifdef TQ_RECORDS_POSTGRES
// Several benches write into one server; one that loses it keeps commissioning into its own
// file, says so in the window, and sends the kept records on once the server is back.
TEST_F(Batch, ABenchThatLosesItsServerKeepsRecordsLocallyAndSendsThemLater) {
    PgServer& pg = PgServer::get();
    if (!pg.running()) GTEST_SKIP() << pg.whyNot();
    const std::string url = pg.newDatabase();
    store("Location", QString::fromStdString(url), "Records");
    openBatch();
    setProfile({"3380", "3380", "3380", "3380"}, {});
    auto* note = batch->findChild<QLabel*>("recordNote");
    auto module = [&](const char* id, const char* serial) {
        sim.reset();
        plugIn({"--id", id});
        edit("serial")->setText(serial);
        return runNext();
    };
    ASSERT_TRUE(module("0x0001", "S-1"));
    EXPECT_TRUE(note->text().contains("tq:***@")) << note->text().toStdString();
    EXPECT_FALSE(note->text().contains(PgServer::kPassword));

    ASSERT_TRUE(pg.stop());
    ASSERT_TRUE(module("0x0002", "S-2"));
    ASSERT_TRUE(module("0x0003", "S-3"));
    EXPECT_TRUE(note->text().contains("cannot reach the record database"))
        << note->text().toStdString();
    EXPECT_TRUE(note->text().contains(QString::fromStdString(defaultRecordsFile().string())));
    EXPECT_FALSE(note->text().contains(PgServer::kPassword));
    EXPECT_EQ(rows()->rowCount(), 3) << "the batch went on";

    ASSERT_TRUE(pg.start());
    ASSERT_TRUE(module("0x0004", "S-4"));
    EXPECT_TRUE(note->text().contains("sent 2 records")) << note->text().toStdString();
    std::vector<std::string> serials;
    for (const auto& r : storedRecords(url)) serials.push_back(r.serial.value_or("-"));
    EXPECT_EQ(serials, (std::vector<std::string>{"S-1", "S-2", "S-3", "S-4"}));
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
}
#endif

}  // namespace
}  // namespace tq::test
