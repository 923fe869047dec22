// 总线扫描 against three virtual modules on three ports at different settings: a scan cancelled
// mid-way, a full one, "使用" handing a module to the main window, the main window's own port left
// out, the shared-station marking, the pickers (what "all" does, exactly the chosen combinations
// tried, the choice kept in the settings) and the window in English.
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <set>

#include "tests/support/adapter_lines.h"
#include "tests/support/sim_process.h"
#include "tests/ui/window_fixture.h"
#include "ui/common/Language.h"
#include "ui/workbench/CheckList.h"
#include "ui/workbench/NetworkPorts.h"
#include "ui/workbench/ScanWindow.h"

namespace tq::test {
namespace {

// Fixture for the scan window on top of the main window. The simulated modules run as processes
// and are reached through the port map, which startSims() or the test itself fills before the
// windows are built. Tests then tick entries, start a scan and wait for scanning() to turn false
// before reading the table.
class Scan : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
#ifndef TQ417_SIM_PATH
        // Skipping in SetUp() keeps the test body from running, so code there may index sims
        // without checking that it was filled. The other conditional blocks only let the file
        // build without the simulator's path.
        GTEST_SKIP() << "the virtual module tq417-sim is not built";
#endif
    }
    void TearDown() override {
        // The scan window was built on the main window, so it has to go before the base fixture
        // takes that one down.
        scan.reset();
        WindowTest::TearDown();
    }
    // COM1: 9600 8N1 station 1; COM2: 19200 8N2 station 7; COM3: 38400 8N1 station 12.
    void startSims() {
#ifdef TQ417_SIM_PATH
        // The only one of the three started with --verbose: tests compare the length of its error
        // output before and after to show that nothing was sent on COM1. Its station, rate and
        // stop bits are the simulator's defaults.
        sims.push_back(std::make_unique<tq::test::SimProcess>(
            TQ417_SIM_PATH, std::vector<std::string>{"--id", "0x1111", "--verbose"}));
        sims.push_back(std::make_unique<tq::test::SimProcess>(
            TQ417_SIM_PATH, std::vector<std::string>{"--baud", "19200", "--stop", "2", "--station",
                                                     "7", "--id", "0x2222"}));
        sims.push_back(std::make_unique<tq::test::SimProcess>(
            TQ417_SIM_PATH,
            std::vector<std::string>{"--baud", "38400", "--station", "12", "--id", "0x3333"}));
        // Must be in place before a scan window is built, since the port picker is filled from
        // this map.
        sio_setPortMap({{1, sims[0]->link()}, {2, sims[1]->link()}, {3, sims[2]->link()}});
#endif
    }
    void openScan() {
        load();
        scan = std::make_unique<ScanWindow>(window.get());
        scan->show();
        // Just the three rates the modules use, which keeps the scan short: with parity left at
        // none, each port gets 3 x 2 = 6 settings.
        choose("bauds", {"9600", "19200", "38400"});
        // Only "1" is ticked by default, and the module on COM2 uses two stop bits.
        choose("stops", {"1", "2"});
    }
    CheckList* picker(const char* name) {
        auto* p = scan->findChild<CheckList*>(name);
        // Throwing ends the test with the missing name instead of going on with a null pointer.
        if (!p) throw MissingControl(name);
        return p;
    }
    QSpinBox* spin(const char* name) { return scan->findChild<QSpinBox*>(name); }
    // Ticks or clears an entry as the operator does, with the space bar on it.
    static void toggle(CheckList* list, int row) {
        // The key acts on the current row, so that is set first. Going through the key event
        // rather than setCheckState() exercises the list's own handling, including row 0, the
        // "all" entry.
        list->setCurrentRow(row);
        QTest::keyClick(list, Qt::Key_Space);
    }
    static QStringList entries(CheckList* list) {
        QStringList out;
        // Starts at 1 because row 0 is "all" and not a value of its own.
        for (int i = 1; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    static QStringList checked(CheckList* list) {
        QStringList out;
        // Results come in list order, so expected lists have to be written in that order too.
        for (int i = 1; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked) out << list->item(i)->text();
        return out;
    }
    // Leaves exactly `wanted` ticked, entry by entry.
    void choose(const char* name, const QStringList& wanted) {
        CheckList* list = picker(name);
        // Only entries whose state differs are toggled, so a call on a list that already matches
        // does nothing. "all" is never pressed; it follows from the others.
        for (int i = 1; i < list->count(); ++i)
            if ((list->item(i)->checkState() == Qt::Checked) !=
                wanted.contains(list->item(i)->text()))
                toggle(list, i);
        // Also catches a wanted name the list lacks or one written out of order. A failure leaves
        // this helper only, and the calling test carries on.
        ASSERT_EQ(checked(list), wanted) << name;
    }
    QTableWidget* table() { return scan->findChild<QTableWidget*>("modules"); }
    // item() is null for a row that does not exist and for a cell never filled; both read as an
    // empty string, so comparisons fail cleanly rather than crash.
    QString cell(int r, int c) {
        return table()->item(r, c) ? table()->item(r, c)->text() : QString();
    }
    QStringList row(int r) {
        QStringList out;
        // Order of the result: port, device, rate, parity, stop bits, station, ID, note. Column 7
        // is a cell widget and has no text to compare.
        for (int c : {0, 1, 2, 3, 4, 5, 6, 8}) out << cell(r, c);  // not the "使用" button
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
    // Once the status line names a port the scan is under way, so the cancel lands in the middle
    // and not before the first try.
    ASSERT_TRUE(waitFor([&] { return now().contains("COM"); }, 5000));
    QElapsedTimer t;
    t.start();
    scan->cancelScan();
    // The wait allows 3000 ms although the limit is 1500, so a slow cancel fails with its measured
    // time and not just with a timeout.
    ASSERT_TRUE(waitFor([&] { return !scan->scanning(); }, 3000));
    EXPECT_LT(t.elapsed(), 1500) << "a cancel ends the scan within one try";
    EXPECT_TRUE(now().contains(QString::fromUtf8("已取消"))) << now().toStdString();

    // Starting again on the same window shows that a cancelled run leaves nothing behind that
    // blocks or spoils the next.
    ASSERT_TRUE(scan->startScan());
    ASSERT_TRUE(waitFor([&] { return !scan->scanning(); }, 60000)) << now().toStdString();
    EXPECT_TRUE(now().contains(QString::fromUtf8("找到 3 个模块"))) << now().toStdString();
    ASSERT_EQ(table()->rowCount(), 3);
    const QString dev[3] = {QString::fromStdString(sims[0]->link()),
                            QString::fromStdString(sims[1]->link()),
                            QString::fromStdString(sims[2]->link())};
    // IDs are given to the simulators in hexadecimal and shown in decimal: 0x1111 is 4369, 0x2222
    // is 8738 and 0x3333 is 13107.
    EXPECT_EQ(row(0), QStringList({"COM1", dev[0], "9600", "none", "1", "1", "4369", ""}));
    EXPECT_EQ(row(1), QStringList({"COM2", dev[1], "19200", "none", "2", "7", "8738", ""}));
    EXPECT_EQ(row(2), QStringList({"COM3", dev[2], "38400", "none", "1", "12", "13107", ""}));
    EXPECT_TRUE(boxes.empty());

    // 使用 on COM2: the main window takes its settings and opens it.
    ASSERT_TRUE(scan->useRow(1));
    EXPECT_TRUE(portOpen());
    EXPECT_EQ(window->comm()->PortNo(), 2);
    EXPECT_EQ(list("Combt")->currentText().toStdString(), "19200");
    // Position 1 in this list is two stop bits.
    EXPECT_EQ(list("StopBit")->currentIndex(), 1);
    EXPECT_EQ(list("Parity")->currentIndex(), 0);
    EXPECT_EQ(box("Slaveaddr")->text().toStdString(), "7");
    click("Command58");  // and reads the module's ID there
    // An unread box may hold a blank, hence trimmed(). An ID arriving here proves that the
    // settings handed over really reach station 7.
    EXPECT_TRUE(waitFor([&] { return !box("random_ID")->text().trimmed().isEmpty(); }));
}

TEST_F(Scan, APortTheMainWindowHoldsIsLeftOutWithTheReason) {
    startSims();
    openScan();
    choose("ports", {"COM1", "COM3"});
    choose("bauds", {"9600", "38400"});
    choose("stops", {"1"});
    openPort(0, 5);  // COM1 at 9600
    ASSERT_TRUE(portOpen());
    // Measured after the main window has opened COM1, so anything that opening caused is not
    // blamed on the scan.
    const std::size_t heard = sims[0]->stderrText().size();
    ASSERT_TRUE(scan->startScan());
    ASSERT_TRUE(waitFor([&] { return !scan->scanning(); }, 30000));
    ASSERT_EQ(table()->rowCount(), 2);
    // The module found comes first and the port left out follows as a note, although COM1 precedes
    // COM3 in the picker.
    EXPECT_EQ(cell(0, 0).toStdString(), "COM3");
    EXPECT_EQ(cell(1, 0).toStdString(), "COM1");
    EXPECT_EQ(cell(1, 2).toStdString(), "主窗口正在使用此端口, 未扫描");
    // A note row carries no "使用" button, as there is no module to hand over.
    EXPECT_EQ(table()->cellWidget(1, 7), nullptr);
    EXPECT_EQ(sims[0]->stderrText().size(), heard) << "nothing was sent on COM1";

    // Only the held port asked for: nothing to scan, and the bar says the run is over.
    choose("ports", {"COM1"});
    EXPECT_FALSE(scan->startScan());
    auto* bar = scan->findChild<QProgressBar*>("progress");
    ASSERT_NE(bar, nullptr);
    // Value and maximum must match for a finished look, and the maximum must be above 0 because Qt
    // draws a bar whose minimum and maximum are both 0 as busy.
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_GT(bar->maximum(), 0);
    // Row 0 now, since no module was found to stand above the note.
    EXPECT_EQ(cell(0, 2).toStdString(), "主窗口正在使用此端口, 未扫描");
}

TEST_F(Scan, ModulesSharingAStationAreMarked) {
    load();
    scan = std::make_unique<ScanWindow>(window.get());
    // The report is built by hand and shown directly, so no simulator is needed. Only the display
    // is tested: sharedStation is set here and not worked out by a scan.
    ScanReport report;
    FoundModule a;
    a.port = 4;
    a.line = LineConfig{9600, LineParity::Even, 1};
    a.station = 3;
    a.id = 0xBEEF;
    a.sharedStation = true;
    // Copied so that the two modules differ in their ID alone, with the same port, line and
    // station.
    FoundModule b = a;
    b.id = 0x0042;
    report.modules = {a, b};
    report.problems = {"COM5: cannot open /dev/ttyUSB9: no such device"};
    scan->showReport(report, {});
    // Two modules plus one problem, each with a row.
    ASSERT_EQ(table()->rowCount(), 3);
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(cell(r, 8).toStdString(), "同一总线上有多个模块使用此站号");
        EXPECT_EQ(table()->item(r, 0)->foreground().color(), QColor(192, 0, 0));
    }
    EXPECT_EQ(cell(0, 3).toStdString(), "even");
    // 0x0042 is 4 x 16 + 2 = 66; the tooltip keeps the four-digit hexadecimal form.
    EXPECT_EQ(cell(1, 6).toStdString(), "66");  // decimal, as everywhere
    EXPECT_EQ(table()->item(1, 6)->toolTip().toStdString(), "0x0042");
    // A note spans the row from the rate on, so it is not cut.
    EXPECT_EQ(cell(2, 2).toStdString(), "COM5: cannot open /dev/ttyUSB9: no such device");
    // Columns 2 to 8, which is the rest of the nine-column row.
    EXPECT_EQ(table()->columnSpan(2, 2), 7);
    EXPECT_FALSE(scan->useRow(2));
    // The note is the last column and takes the width that is left: no empty column at the right.
    scan->show();
    // Column widths are settled by the layout, so they are measured only once the window is really
    // on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scan.get()));
    QHeaderView* header = table()->horizontalHeader();
    EXPECT_EQ(table()->horizontalHeaderItem(table()->columnCount() - 1)->text().toStdString(),
              "备注");
    // Equal widths mean the sections fill the view exactly, with neither a gap nor a horizontal
    // scroll.
    EXPECT_EQ(header->length(), table()->viewport()->width());
    EXPECT_LT(header->sectionSize(2), 150) << "the note's span leaves the rate's column its size";
}

TEST_F(Scan, AllTicksOrClearsTheRestAndAnEmptyListIsRefusedWithItsName) {
    startSims();
    load();
    scan = std::make_unique<ScanWindow>(window.get());
    scan->show();
    QStringList rates;
    // Taken from the same function the program offers its rates by, so a changed rate list needs
    // no change here.
    for (int b : moduleBaudRates()) rates << QString::number(b);
    const struct {
        const char* picker;
        QStringList entries, byDefault;
        const char* named;  // in the message when nothing is ticked
    } cases[] = {
        {"ports", {"COM1", "COM2", "COM3"}, {"COM1", "COM2", "COM3"}, "端口"},
        {"bauds", rates, rates, "波特率"},
        {"parities", {"none", "odd", "even"}, {"none"}, "校验"},
        {"stops", {"1", "2"}, {"1"}, "停止位"},
    };
    const std::size_t heard = sims[0]->stderrText().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picker);
        CheckList* list = picker(c.picker);
        QListWidgetItem* all = list->item(0);
        EXPECT_EQ(entries(list), c.entries);
        EXPECT_EQ(checked(list), c.byDefault);
        // "all" has three states: ticked when the defaults cover the whole list, as for ports and
        // rates, and partly ticked when only some are set, as for parities and stop bits.
        EXPECT_EQ(all->checkState(), c.byDefault == c.entries ? Qt::Checked : Qt::PartiallyChecked);

        toggle(list, 0);  // a partly ticked "all" ticks everything
        // Lists that start full are emptied by the first press and need a second; lists that start
        // partly ticked are filled by the first. Both arrive here with everything ticked.
        if (all->checkState() == Qt::Unchecked) toggle(list, 0);
        EXPECT_EQ(checked(list), c.entries);
        // Row 2 is the second real entry, index 1 in the expected list, which is why removeAt(1)
        // follows. For the ports this clears COM2 and leaves COM1 and COM3.
        toggle(list, 2);  // one cleared: "all" is only partly true
        QStringList rest = c.entries;
        rest.removeAt(1);
        EXPECT_EQ(checked(list), rest);
        EXPECT_EQ(all->checkState(), Qt::PartiallyChecked);
        toggle(list, 2);
        EXPECT_EQ(all->checkState(), Qt::Checked);
        toggle(list, 0);  // "all" cleared clears them all
        EXPECT_TRUE(checked(list).isEmpty());
        EXPECT_EQ(all->checkState(), Qt::Unchecked);

        // Messages from the previous round are dropped, so the count of one below belongs to this
        // list alone.
        boxes.clear();
        EXPECT_FALSE(scan->startScan());
        EXPECT_FALSE(scan->scanning());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.contains(QString::fromUtf8(c.named)))
            << boxes[0].text.toStdString();
        // Ticks the list again, so that in the next round only the list under test is empty and
        // the message has a single one to name.
        toggle(list, 0);
    }
    // Gives a request sent by mistake time to reach the simulator and its log before the lengths
    // are compared.
    QTest::qWait(100);
    EXPECT_EQ(sims[0]->stderrText().size(), heard) << "nothing was sent";
}

// One module at 19200 8N2 behind COM1, another on COM2 left out: the scan tries every chosen
// rate and stop bit there and nothing else, and nothing on COM2.
TEST_F(Scan, TriesExactlyTheChosenCombinations) {
#ifdef TQ417_SIM_PATH
    // Verbose because its log is the evidence: it records the settings at which the port was
    // opened but the module could not hear.
    sims.push_back(std::make_unique<tq::test::SimProcess>(
        TQ417_SIM_PATH, std::vector<std::string>{"--baud", "19200", "--stop", "2", "--station", "5",
                                                 "--id", "0x0505", "--verbose"}));
    sims.push_back(std::make_unique<tq::test::SimProcess>(TQ417_SIM_PATH,
                                                          std::vector<std::string>{"--verbose"}));
#endif
    sio_setPortMap({{1, sims[0]->link()}, {2, sims[1]->link()}});
    load();
    scan = std::make_unique<ScanWindow>(window.get());
    scan->show();
    toggle(picker("ports"), 2);  // COM2 out
    choose("bauds", {"9600", "19200"});
    choose("parities", {"none", "odd"});
    // By default only "1" is ticked, so "all" is partly ticked and one press ticks both.
    toggle(picker("stops"), 0);
    ASSERT_EQ(checked(picker("stops")), QStringList({"1", "2"}));
    // A range of one station, kept a range whichever end moves.
    spin("stationTo")->setValue(5);
    // The range stood at 1 to 5. Raising the start to 9 drags the end up to 9, and setting the end
    // back to 5 pulls the start down to 5, so the start never exceeds the end.
    spin("stationFrom")->setValue(9);
    EXPECT_EQ(spin("stationTo")->value(), 9);
    spin("stationTo")->setValue(5);
    EXPECT_EQ(spin("stationFrom")->value(), 5);
    QString error;
    // The plan is checked before the scan starts, so a wrong choice is told apart from a scan that
    // strays from its plan.
    const auto plan = scan->planFromFields(error);
    ASSERT_TRUE(plan) << error.toStdString();
    EXPECT_EQ(plan->ports, std::vector<int>{1});
    EXPECT_EQ(plan->bauds, (std::vector<int>{9600, 19200}));
    EXPECT_EQ(plan->parities, (std::vector<LineParity>{LineParity::None, LineParity::Odd}));
    EXPECT_EQ(plan->stops, (std::vector<int>{1, 2}));
    EXPECT_EQ(plan->firstStation, 5);
    EXPECT_EQ(plan->lastStation, 5);

    QTest::mouseClick(scan->findChild<QPushButton*>("start"), Qt::LeftButton);
    ASSERT_TRUE(scan->scanning());
    // One port x 2 rates x 2 parities x 2 stop bits x 1 station = 8 steps.
    EXPECT_EQ(scan->findChild<QProgressBar*>("progress")->maximum(), 8);
    ASSERT_TRUE(waitFor([&] { return !scan->scanning(); }, 60000)) << now().toStdString();
    // At least one row, not exactly one, and the parity column is not compared, so a row under
    // either chosen parity passes.
    ASSERT_GE(table()->rowCount(), 1) << now().toStdString();
    for (int r = 0; r < table()->rowCount(); ++r) {
        EXPECT_EQ(cell(r, 0), QStringLiteral("COM1"));
        EXPECT_EQ(cell(r, 2), QStringLiteral("19200"));
        EXPECT_EQ(cell(r, 4), QStringLiteral("2"));
        EXPECT_EQ(cell(r, 5), QStringLiteral("5"));
    }
    // The module's log names each setting it was asked at and did not hear.
    std::set<std::pair<int, int>> unheard;
    static const QRegularExpression at(QStringLiteral("port at (\\d+) bit/s (\\d) stop"));
    const QString log = QString::fromStdString(sims[0]->stderrText());
    for (auto m = at.globalMatch(log); m.hasNext();) {
        const auto hit = m.next();
        unheard.emplace(hit.captured(1).toInt(), hit.captured(2).toInt());
    }
    // Two rates by two stop bits make four pairs; the module's own, 19200 with 2, is heard and so
    // missing here. A further pair would mean a setting nobody chose, a missing one a setting
    // skipped.
    EXPECT_EQ(unheard, (std::set<std::pair<int, int>>{{9600, 1}, {9600, 2}, {19200, 1}}))
        << log.toStdString();
    EXPECT_EQ(sims[1]->stderrText().find("port at"), std::string::npos) << "COM2 was not chosen";
}

TEST_F(Scan, TheChoiceComesBackAfterReopening) {
    startSims();
    openScan();
    choose("ports", {"COM2"});
    choose("bauds", {"9600", "38400"});
    // Parities start with only "none" ticked, so this press on "all" ticks the three of them.
    toggle(picker("parities"), 0);
    choose("stops", {"2"});
    spin("stationFrom")->setValue(5);
    spin("stationTo")->setValue(5);
    // The old window is gone before the new one is built, so what the new one shows can only come
    // from the settings.
    scan.reset();
    scan = std::make_unique<ScanWindow>(window.get());
    EXPECT_EQ(checked(picker("ports")), QStringList{"COM2"});
    EXPECT_EQ(checked(picker("bauds")), QStringList({"9600", "38400"}));
    EXPECT_EQ(checked(picker("parities")), QStringList({"none", "odd", "even"}));
    EXPECT_EQ(picker("parities")->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(checked(picker("stops")), QStringList{"2"});
    EXPECT_EQ(spin("stationFrom")->value(), 5);
    EXPECT_EQ(spin("stationTo")->value(), 5);

    // "all" stays all, for a port plugged in later as well.
    toggle(picker("ports"), 0);
    scan.reset();
    // COM4 reuses the first simulator's link; it is only listed here and no scan is started on it.
    sio_setPortMap(
        {{1, sims[0]->link()}, {2, sims[1]->link()}, {3, sims[2]->link()}, {4, sims[0]->link()}});
    scan = std::make_unique<ScanWindow>(window.get());
    // COM4 did not exist when the choice was stored. Finding it ticked shows that "all" is kept as
    // such and not as the three names of that time.
    EXPECT_EQ(checked(picker("ports")), QStringList({"COM1", "COM2", "COM3", "COM4"}));
}

// Rows follow the ports' order, serial and network alike, while the scan runs and at its end,
// though a gateway answers long before a serial sweep ends.
TEST_F(Scan, RowsFollowTheOrderOfThePortsWhileTheyComeIn) {
#ifdef TQ417_SIM_PATH
    SimProcess gatewayA(TQ417_SIM_PATH, SimNetwork::Tcp, {"--station", "3", "--id", "0x0A0A"});
    SimProcess gatewayB(TQ417_SIM_PATH, SimNetwork::Tcp, {"--station", "4", "--id", "0x0B0B"});
    sims.push_back(std::make_unique<tq::test::SimProcess>(
        TQ417_SIM_PATH, std::vector<std::string>{"--station", "2", "--id", "0x0101"}));
    sims.push_back(std::make_unique<tq::test::SimProcess>(
        TQ417_SIM_PATH, std::vector<std::string>{"--station", "2", "--id", "0x0202"}));
    sio_setPortMap({{1, sims[0]->link()}, {2, sims[1]->link()}});
    // Remembered before the windows are built, so that the picker lists both gateways; they appear
    // after the serial ports, in the order remembered.
    rememberNetworkPort(QString::fromStdString(gatewayA.link()));
    rememberNetworkPort(QString::fromStdString(gatewayB.link()));
    load();
    scan = std::make_unique<ScanWindow>(window.get());
    scan->show();
    choose("bauds", {"9600"});
    const QStringList order{"COM1", "COM2", QString::fromStdString(gatewayA.link()),
                            QString::fromStdString(gatewayB.link())};
    EXPECT_EQ(checked(picker("ports")), order);
    const auto ports = [&] {
        QStringList out;
        for (int r = 0; r < table()->rowCount(); ++r) out << cell(r, 0);
        return out;
    };
    ASSERT_TRUE(scan->startScan());
    QStringList seen;
    while (scan->scanning()) {
        const QStringList shown = ports();
        // A snapshot is kept only when the rows have changed, which makes seen the history of the
        // table and not one entry per 5 ms. Joining with a blank works because the port names
        // contain none.
        if (!shown.isEmpty() && (seen.isEmpty() || seen.back() != shown.join(' ')))
            seen << shown.join(' ');
        // Runs the event loop as well; without it the table could not fill and the scan would not
        // be seen to end.
        QTest::qWait(5);
    }
    EXPECT_EQ(ports().join(' ').toStdString(), order.join(' ').toStdString())
        << now().toStdString();
    for (const QString& rows : seen) {
        // Rebuilds each snapshot by walking the expected order and picking the ports present. The
        // two texts match only if the rows were in order and no port appeared twice or was
        // unknown.
        QStringList inOrder;
        for (const QString& p : order)
            if (rows.split(' ').contains(p)) inOrder << p;
        EXPECT_EQ(rows.toStdString(), inOrder.join(' ').toStdString()) << "while the scan ran";
    }
    // With no snapshot the loop above would pass without having checked anything.
    EXPECT_FALSE(seen.isEmpty());
#endif
}

// Values stored in the form the window's fields took; one that does not read is the default.
TEST_F(Scan, StoredValuesReadOrFallBackToTheDefault) {
    startSims();
    load();
    QStringList rates;
    for (int b : moduleBaudRates()) rates << QString::number(b);
    // One bad part spoils the whole value: "1,,2" gives every port, not COM1 and COM2. Reversed
    // ranges and the full-width digit are refused too, as is 43000, though it is a number. Names
    // are read without regard to case. The default differs by list: everything for ports and
    // rates, "none" for parities, "1" for stop bits.
    const struct {
        const char* key;
        const char* stored;
        const char* picker;
        QStringList checked;
    } cases[] = {
        {"Ports", "1-2", "ports", {"COM1", "COM2"}},
        {"Ports", "COM3", "ports", {"COM3"}},
        {"Ports", "all,COM1", "ports", {"COM1", "COM2", "COM3"}},
        {"Ports", "1,,2", "ports", {"COM1", "COM2", "COM3"}},
        {"Ports", "３", "ports", {"COM1", "COM2", "COM3"}},
        {"Ports", "3-1", "ports", {"COM1", "COM2", "COM3"}},
        {"Ports", "COM3-COM1", "ports", {"COM1", "COM2", "COM3"}},
        {"Bauds", "9600,19200", "bauds", {"9600", "19200"}},
        {"Bauds", "9601", "bauds", rates},
        {"Bauds", "43000", "bauds", rates},
        {"Bauds", "1e4", "bauds", rates},
        {"Parities", "NONE,Even", "parities", {"none", "even"}},
        {"Parities", "ALL", "parities", {"none", "odd", "even"}},
        {"Parities", "mark", "parities", {"none"}},
        {"StopBits", "2", "stops", {"2"}},
        {"StopBits", "1.5", "stops", {"1"}},
        {"StopBits", "", "stops", {"1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        // Emptied for each case, so that a key stored by the one before cannot affect this window.
        Settings::openStore(Settings::defaultAppName())->clear();
        store(c.key, QString::fromUtf8(c.stored), "Scan");
        // A fresh window for each case, because the stored value is taken up when the window is
        // built.
        scan = std::make_unique<ScanWindow>(window.get());
        EXPECT_EQ(checked(picker(c.picker)), c.checked);
    }
    // A lone "5" is the range 5 to 5. Valid stations run from 1 to 247, so 0 and 248 are out of
    // range, and a refused text restores both ends, not just the bad one.
    const struct {
        const char* stored;
        int from, to;
    } ranges[] = {{"3-7", 3, 7},     {"5", 5, 5},     {"9-3", 1, 247}, {"0-5", 1, 247},
                  {"1-248", 1, 247}, {"a-b", 1, 247}, {"1,3", 1, 247}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.stored);
        // No clearing needed here: the cases share one key, and each overwrites the last.
        store("Stations", QString::fromUtf8(r.stored), "Scan");
        scan = std::make_unique<ScanWindow>(window.get());
        EXPECT_EQ(spin("stationFrom")->value(), r.from);
        EXPECT_EQ(spin("stationTo")->value(), r.to);
    }
}

TEST_F(Scan, EveryTextInEnglish) {
    startSims();
    ASSERT_TRUE(setLanguage(tq::Language::English));
    // Restores Chinese in its destructor, so it also happens when a failed ASSERT returns early;
    // otherwise later tests in the same process would run in English and miss their Chinese texts.
    struct Back {
        ~Back() { setLanguage(tq::Language::Chinese); }
    } back;
    load();
    scan = std::make_unique<ScanWindow>(window.get());
    scan->show();
    QStringList shown{scan->windowTitle()};
    // Searches all levels of children, so labels and buttons inside nested layouts or boxes are
    // covered without being named here.
    for (QWidget* w : scan->findChildren<QWidget*>()) {
        shown << w->toolTip();
        if (auto* l = qobject_cast<QLabel*>(w)) shown << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) shown << b->text();
        if (auto* l = qobject_cast<QListWidget*>(w))
            for (int i = 0; i < l->count(); ++i)
                shown << l->item(i)->text() << l->item(i)->toolTip();
    }
    // Header cells are table items and not widgets, so the search above does not reach them.
    for (int c = 0; c < table()->columnCount(); ++c)
        shown << table()->horizontalHeaderItem(c)->text();
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    // Not fatal, so one run lists all texts still in Chinese, each printed by itself.
    for (const QString& t : shown) EXPECT_FALSE(t.contains(han)) << t.toStdString();
    EXPECT_EQ(picker("bauds")->item(0)->text(), QStringLiteral("All"));
    EXPECT_EQ(scan->findChild<QPushButton*>("start")->text(), QStringLiteral("Start scan"));

    // Switched while open: the form's texts and the window's own follow.
    ASSERT_TRUE(setLanguage(tq::Language::Chinese));
    // Checked on the window already open, without rebuilding it: title, list entry and table
    // header each have to be set anew on the switch.
    EXPECT_EQ(scan->windowTitle().toStdString(), "总线扫描");
    EXPECT_EQ(picker("bauds")->item(0)->text().toStdString(), "全部");
    EXPECT_EQ(table()->horizontalHeaderItem(8)->text().toStdString(), "备注");
}

// Adds an adapter line as parameter to the Scan fixture, with its setup, skip and helpers
// unchanged.
class ScanOnLine : public Scan, public ::testing::WithParamInterface<AdapterLine> {};

// Through an adapter's bursts and from a module that answers late, the scan finds the module once,
// at the setting it has, at its station and with its random ID: a reply that crosses into the
// next setting or the next request is not a second module, nor another's ID.
TEST_P(ScanOnLine, FindsTheModuleOnceAtItsSettingStationAndId) {
    const AdapterLine& l = GetParam();
    // Stored before the window is loaded, and only for lines that name a latency; the others run
    // with the program's default.
    if (l.latencyMs > 0) store("AdapterLatency", QString::number(l.latencyMs));
    std::vector<std::string> args = l.simArgs();
    // Appended to the line's own arguments. 0x5A17 is 23063, the decimal ID expected in the row
    // below.
    args.insert(args.end(), {"--station", "7", "--id", "0x5A17"});
#ifdef TQ417_SIM_PATH
    sims.push_back(std::make_unique<tq::test::SimProcess>(TQ417_SIM_PATH, args));
#endif
    sio_setPortMap({{1, sims[0]->link()}});
    load();
    scan = std::make_unique<ScanWindow>(window.get());
    scan->show();
    choose("ports", {"COM1"});
    // The module's rate, l.baud, has to be one of these two for the scan to find it; the other
    // gives a late reply a neighbouring setting to cross into.
    choose("bauds", {"9600", "115200"});
    choose("stops", {"1"});
    // The end of the range is 247 by default; 10 still includes station 7 and keeps such a sweep
    // short.
    spin("stationTo")->setValue(10);  // a sweep, should a garbled answer start one
    ASSERT_TRUE(scan->startScan());
    ASSERT_TRUE(waitFor([&] { return !scan->scanning(); }, 60000)) << now().toStdString();
    EXPECT_TRUE(now().contains(QString::fromUtf8("找到 1 个模块"))) << now().toStdString();
    // Collected only for the failure message: if a module is listed twice, it shows at which
    // settings.
    QStringList shown;
    for (int r = 0; r < table()->rowCount(); ++r) shown << row(r).join(QLatin1Char('|'));
    ASSERT_EQ(table()->rowCount(), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(row(0), QStringList({"COM1", QString::fromStdString(sims[0]->link()),
                                   QString::number(l.baud), "none", "1", "7", "23063", ""}));
    EXPECT_TRUE(boxes.empty());
}

// One test for each line that adapterLines() returns, named by adapterLineName.
INSTANTIATE_TEST_SUITE_P(Lines, ScanOnLine, ::testing::ValuesIn(adapterLines()), adapterLineName);

}  // namespace
}  // namespace tq::test
