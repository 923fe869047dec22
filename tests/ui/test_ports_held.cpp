// A port one window holds stays held while the others look for ports: listing ports opens and
// closes every free port, and must never close one in use.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include "tests/support/sim_process.h"
#include "tests/ui/sim_tool_fixture.h"
#include "ui/workbench/LiveWindow.h"
#include "ui/workbench/ScanWindow.h"

namespace tq::test {
namespace {

class PortsHeld : public SimToolTest {
  protected:
    qsizetype rows(const QString& csv) {
        QFile f(csv);
        if (!f.open(QIODevice::ReadOnly)) return 0;
        return f.readAll().count('\n');
    }
};

TEST_F(PortsHeld, TheLiveWindowPollsOnWhileTheOthersListPortsAndScan) {
#ifndef TQ417_SIM_PATH
    GTEST_SKIP() << "the virtual module tq417-sim is not built";
#else
    ASSERT_NO_FATAL_FAILURE(startSim());
    // A second module for the scan to find beside the port the live window holds.
    SimProcess other(TQ417_SIM_PATH, {"--station", "4"});
    sio_setPortMap({{1, link.toStdString()}, {2, other.link()}});
    load();
    list("Combt")->setCurrentIndex(5);  // 9600
    window->openTool(QStringLiteral("live"));
    auto* live = qobject_cast<tq::LiveWindow*>(window->tool(QStringLiteral("live")));
    ASSERT_NE(live, nullptr);
    live->findChild<QLineEdit*>(QStringLiteral("station"))->setText(QStringLiteral("1"));
    live->findChild<QLineEdit*>(QStringLiteral("interval"))->setText(QStringLiteral("0.2"));
    const QString csv = dir.filePath("live.csv");
    live->findChild<QCheckBox*>(QStringLiteral("logEnabled"))->setChecked(true);
    live->findChild<QLineEdit*>(QStringLiteral("logFile"))->setText(csv);
    QTest::mouseClick(live->findChild<QPushButton*>(QStringLiteral("start")), Qt::LeftButton);
    ASSERT_TRUE(live->running()) << live->message().toStdString();
    ASSERT_TRUE(waitFor([&] { return rows(csv) >= 3; }, 5000));

    // The main window's list opened twice, and the scan window run over every port.
    window->refreshPortList();
    window->refreshPortList();
    window->openTool(QStringLiteral("scan"));
    auto* scan = qobject_cast<ScanWindow*>(window->tool(QStringLiteral("scan")));
    ASSERT_NE(scan, nullptr);
    // The held port is listed as busy and cannot be chosen; "all" scans the rest.
    auto* ports = scan->findChild<QListWidget*>(QStringLiteral("ports"));
    ASSERT_NE(ports, nullptr);
    ASSERT_EQ(ports->count(), 3);
    EXPECT_EQ(ports->item(1)->text(), QStringLiteral("COM1"));
    EXPECT_FALSE(ports->item(1)->flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_EQ(ports->item(1)->checkState(), Qt::Unchecked);
    ASSERT_TRUE(scan->startScan());
    ASSERT_TRUE(waitFor([&] { return !scan->scanning(); }, 20000));
    auto* found = scan->findChild<QTableWidget*>(QStringLiteral("modules"));
    ASSERT_EQ(found->rowCount(), 1);
    EXPECT_EQ(found->item(0, 0)->text(), QStringLiteral("COM2"));

    const qsizetype before = rows(csv);
    EXPECT_TRUE(waitFor([&] { return rows(csv) >= before + 4; }, 5000))
        << "polling stopped: " << live->message().toStdString();
    EXPECT_TRUE(live->running()) << live->message().toStdString();
    EXPECT_TRUE(sio_isOpen(1));
    QTest::mouseClick(live->findChild<QPushButton*>(QStringLiteral("stop")), Qt::LeftButton);
#endif
}

}  // namespace
}  // namespace tq::test
