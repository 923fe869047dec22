// 总线扫描 against three virtual modules on three ports at different settings: a scan cancelled
// mid-way, a full one, "使用" handing a module to the main window, the main window's own port left
// out, the shared-station marking, and bad fields refused before anything is sent.
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include "tests/support/adapter_lines.h"
#include "tests/support/sim_process.h"
#include "tests/ui/window_fixture.h"
#include "ui/workbench/ScanWindow.h"

namespace tq::test {
namespace {

class Scan : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
#ifndef TQ417_SIM_PATH
        GTEST_SKIP() << "the virtual module tq417-sim is not built";
#endif
    }
    void TearDown() override {
        scan.reset();
        WindowTest::TearDown();
    }
    // COM1: 9600 8N1 station 1; COM2: 19200 8N2 station 7; COM3: 38400 8N1 station 12.
    void startSims() {
#ifdef TQ417_SIM_PATH
        sims.push_back(std::make_unique<tq::test::SimProcess>(
            TQ417_SIM_PATH, std::vector<std::string>{"--id", "0x1111", "--verbose"}));
        sims.push_back(std::make_unique<tq::test::SimProcess>(
            TQ417_SIM_PATH, std::vector<std::string>{"--baud", "19200", "--stop", "2", "--station",
                                                     "7", "--id", "0x2222"}));
        sims.push_back(std::make_unique<tq::test::SimProcess>(
            TQ417_SIM_PATH,
            std::vector<std::string>{"--baud", "38400", "--station", "12", "--id", "0x3333"}));
        sio_setPortMap({{1, sims[0]->link()}, {2, sims[1]->link()}, {3, sims[2]->link()}});
#endif
    }
    void openScan() {
        load();
        scan = std::make_unique<ScanWindow>(window.get());
        scan->show();
        field("bauds")->setText("9600,19200,38400");
        field("stops")->setText("1,2");
    }
    QLineEdit* field(const char* name) { return scan->findChild<QLineEdit*>(name); }
    QTableWidget* table() { return scan->findChild<QTableWidget*>("modules"); }
    QString cell(int r, int c) {
        return table()->item(r, c) ? table()->item(r, c)->text() : QString();
    }
    QStringList row(int r) {
        QStringList out;
        for (int c = 0; c < 8; ++c) out << cell(r, c);
        return out;
    }
    QString now() { return scan->findChild<QLabel*>("now")->text(); }

    std::vector<std::unique_ptr<tq::test::SimProcess>> sims;
    std::unique_ptr<ScanWindow> scan;
};

TEST_F(Scan, CancelledOnceThenFindsEveryModuleAndHandsOneToTheMainWindow) {
    startSims();
    openScan();
    ASSERT_TRUE(scan->startScan());
    ASSERT_TRUE(waitFor([&] { return now().contains("COM"); }, 5000));
    QElapsedTimer t;
    t.start();
    scan->cancelScan();
    ASSERT_TRUE(waitFor([&] { return !scan->scanning(); }, 3000));
    EXPECT_LT(t.elapsed(), 1500) << "a cancel ends the scan within one try";
    EXPECT_TRUE(now().contains(QString::fromUtf8("已取消"))) << now().toStdString();

    ASSERT_TRUE(scan->startScan());
    ASSERT_TRUE(waitFor([&] { return !scan->scanning(); }, 60000)) << now().toStdString();
    EXPECT_TRUE(now().contains(QString::fromUtf8("找到 3 个模块"))) << now().toStdString();
    ASSERT_EQ(table()->rowCount(), 3);
    const QString dev[3] = {QString::fromStdString(sims[0]->link()),
                            QString::fromStdString(sims[1]->link()),
                            QString::fromStdString(sims[2]->link())};
    EXPECT_EQ(row(0), QStringList({"COM1", dev[0], "9600", "none", "1", "1", "4369", ""}));
    EXPECT_EQ(row(1), QStringList({"COM2", dev[1], "19200", "none", "2", "7", "8738", ""}));
    EXPECT_EQ(row(2), QStringList({"COM3", dev[2], "38400", "none", "1", "12", "13107", ""}));
    EXPECT_TRUE(boxes.empty());

    // 使用 on COM2: the main window takes its settings and opens it.
    ASSERT_TRUE(scan->useRow(1));
    EXPECT_TRUE(portOpen());
    EXPECT_EQ(window->comm()->PortNo(), 2);
    EXPECT_EQ(list("Combt")->currentText().toStdString(), "19200");
    EXPECT_EQ(list("StopBit")->currentIndex(), 1);
    EXPECT_EQ(list("Parity")->currentIndex(), 0);
    EXPECT_EQ(box("Slaveaddr")->text().toStdString(), "7");
    click("Command58");  // and reads the module's ID there
    EXPECT_TRUE(waitFor([&] { return !box("random_ID")->text().trimmed().isEmpty(); }));
}

TEST_F(Scan, APortTheMainWindowHoldsIsLeftOutWithTheReason) {
    startSims();
    openScan();
    field("ports")->setText("1,3");
    field("bauds")->setText("9600,38400");
    field("stops")->setText("1");
    openPort(0, 5);  // COM1 at 9600
    ASSERT_TRUE(portOpen());
    const std::size_t heard = sims[0]->stderrText().size();
    ASSERT_TRUE(scan->startScan());
    ASSERT_TRUE(waitFor([&] { return !scan->scanning(); }, 30000));
    ASSERT_EQ(table()->rowCount(), 2);
    EXPECT_EQ(cell(0, 0).toStdString(), "COM3");
    EXPECT_EQ(cell(1, 0).toStdString(), "COM1");
    EXPECT_EQ(cell(1, 2).toStdString(), "主窗口正在使用此端口, 未扫描");
    EXPECT_EQ(table()->cellWidget(1, 8), nullptr);
    EXPECT_EQ(sims[0]->stderrText().size(), heard) << "nothing was sent on COM1";

    // Only the held port asked for: nothing to scan, and the bar says the run is over.
    field("ports")->setText("1");
    EXPECT_FALSE(scan->startScan());
    auto* bar = scan->findChild<QProgressBar*>("progress");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(cell(0, 2).toStdString(), "主窗口正在使用此端口, 未扫描");
}

TEST_F(Scan, ModulesSharingAStationAreMarked) {
    load();
    scan = std::make_unique<ScanWindow>(window.get());
    ScanReport report;
    FoundModule a;
    a.port = 4;
    a.line = LineConfig{9600, LineParity::Even, 1};
    a.station = 3;
    a.id = 0xBEEF;
    a.sharedStation = true;
    FoundModule b = a;
    b.id = 0x0042;
    report.modules = {a, b};
    report.problems = {"COM5: cannot open /dev/ttyUSB9: no such device"};
    scan->showReport(report, {});
    ASSERT_EQ(table()->rowCount(), 3);
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(cell(r, 7).toStdString(), "同一总线上有多个模块使用此站号");
        EXPECT_EQ(table()->item(r, 0)->foreground().color(), QColor(192, 0, 0));
    }
    EXPECT_EQ(cell(0, 3).toStdString(), "even");
    EXPECT_EQ(cell(1, 6).toStdString(), "66");  // decimal, as everywhere
    EXPECT_EQ(table()->item(1, 6)->toolTip().toStdString(), "0x0042");
    // A note spans the row from the rate on, so it is not cut.
    EXPECT_EQ(cell(2, 2).toStdString(), "COM5: cannot open /dev/ttyUSB9: no such device");
    EXPECT_EQ(table()->columnSpan(2, 2), 7);
    EXPECT_FALSE(scan->useRow(2));
}

TEST_F(Scan, BadFieldsAreRefusedWithTheFieldNamed) {
    startSims();
    openScan();
    const struct {
        const char* field;
        const char* text;
        const char* named;
    } cases[] = {
        {"ports", "", "端口"},        {"ports", "abc", "端口"},      {"ports", "0", "端口"},
        {"ports", "101", "端口"},     {"ports", "9", "COM9"},        {"ports", "1,,2", "端口"},
        {"ports", "３", "端口"},      {"ports", "0x1", "端口"},      {"bauds", "", "波特率"},
        {"bauds", "9601", "波特率"},  {"bauds", "43000", "波特率"},  {"bauds", "1e4", "波特率"},
        {"parities", "mark", "校验"}, {"parities", "", "校验"},      {"stops", "3", "停止位"},
        {"stops", "1.5", "停止位"},   {"stations", "0-5", "站号"},   {"stations", "9-3", "站号"},
        {"stations", "5", "站号"},    {"stations", "1-248", "站号"}, {"stations", "a-b", "站号"},
    };
    const std::size_t heard = sims[0]->stderrText().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.text);
        field("ports")->setText("all");
        field("bauds")->setText("all");
        field("parities")->setText("none");
        field("stops")->setText("1");
        field("stations")->setText("1-247");
        field(c.field)->setText(QString::fromUtf8(c.text));
        boxes.clear();
        EXPECT_FALSE(scan->startScan());
        EXPECT_FALSE(scan->scanning());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.contains(QString::fromUtf8(c.named)))
            << boxes[0].text.toStdString();
    }
    QTest::qWait(100);
    EXPECT_EQ(sims[0]->stderrText().size(), heard) << "nothing was sent";
}

class ScanOnLine : public Scan, public ::testing::WithParamInterface<AdapterLine> {};

// Through an adapter's bursts and from a module that answers late, the scan finds the module once,
// at the setting it has, at its station and with its random ID: a reply that crosses into the
// next setting or the next request is not a second module, nor another's ID.
TEST_P(ScanOnLine, FindsTheModuleOnceAtItsSettingStationAndId) {
    const AdapterLine& l = GetParam();
    if (l.latencyMs > 0) store("AdapterLatency", QString::number(l.latencyMs));
    std::vector<std::string> args = l.simArgs();
    args.insert(args.end(), {"--station", "7", "--id", "0x5A17"});
#ifdef TQ417_SIM_PATH
    sims.push_back(std::make_unique<tq::test::SimProcess>(TQ417_SIM_PATH, args));
#endif
    sio_setPortMap({{1, sims[0]->link()}});
    load();
    scan = std::make_unique<ScanWindow>(window.get());
    scan->show();
    field("ports")->setText("1");
    field("bauds")->setText("9600,115200");
    field("stops")->setText("1");
    field("stations")->setText("1-10");  // a sweep, should a garbled answer start one
    ASSERT_TRUE(scan->startScan());
    ASSERT_TRUE(waitFor([&] { return !scan->scanning(); }, 60000)) << now().toStdString();
    EXPECT_TRUE(now().contains(QString::fromUtf8("找到 1 个模块"))) << now().toStdString();
    QStringList shown;
    for (int r = 0; r < table()->rowCount(); ++r) shown << row(r).join(QLatin1Char('|'));
    ASSERT_EQ(table()->rowCount(), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(row(0), QStringList({"COM1", QString::fromStdString(sims[0]->link()),
                                   QString::number(l.baud), "none", "1", "7", "23063", ""}));
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, ScanOnLine, ::testing::ValuesIn(AdapterLines()), AdapterLineName);

}  // namespace
}  // namespace tq::test
