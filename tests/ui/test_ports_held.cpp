// A port one window holds stays held while the others look for ports: listing ports opens and
// closes every free port, and must never close one in use.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>

#include "tests/support/pty_peer.h"
#include "tests/support/sim_process.h"
#include "tests/ui/sim_tool_fixture.h"
#include "ui/workbench/BatchWindow.h"
#include "ui/workbench/LiveWindow.h"
#include "ui/workbench/NetworkPorts.h"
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
    static QStringList items(const QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        return out;
    }
    static bool enabled(const QComboBox* c, int i) {
        return c->model()->flags(c->model()->index(i, 0)).testFlag(Qt::ItemIsEnabled);
    }
    static bool toldMain(const QComboBox* c, int i) {
        return c->itemData(i, Qt::ToolTipRole).toString().contains(heldByMainText());
    }
    static bool toldBusy(const QComboBox* c, int i) {
        return c->itemData(i, Qt::ToolTipRole)
            .toString()
            .contains(QString::fromUtf8("本程序的另一个窗口正在使用"));
    }
    QComboBox* toolPortList(const char* tool) {
        window->openTool(QLatin1String(tool));
        QWidget* w = window->tool(QLatin1String(tool));
        return w ? w->findChild<QComboBox*>(QStringLiteral("port")) : nullptr;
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
    // The batch window cannot be pointed at it either.
    QComboBox* batchPorts = toolPortList("batch");
    ASSERT_NE(batchPorts, nullptr);
    EXPECT_EQ(items(batchPorts).mid(0, 2), (QStringList{"COM1", "COM2"}));
    EXPECT_FALSE(enabled(batchPorts, 0));
    EXPECT_TRUE(toldBusy(batchPorts, 0));
    EXPECT_EQ(batchPorts->currentText().toStdString(), "COM2");

    const qsizetype before = rows(csv);
    EXPECT_TRUE(waitFor([&] { return rows(csv) >= before + 4; }, 5000))
        << "polling stopped: " << live->message().toStdString();
    EXPECT_TRUE(live->running()) << live->message().toStdString();
    EXPECT_TRUE(sio_isOpen(1));
    QTest::mouseClick(live->findChild<QPushButton*>(QStringLiteral("stop")), Qt::LeftButton);
#endif
}

// The batch and live windows' lists: a held port greyed with the reason and a free one chosen in
// its place, the network ports after them; opening the list again follows the ports.
TEST_F(PortsHeld, TheBatchAndLiveListsGreyAHeldPortAndFollowItWhenOpened) {
    PtyPeer held, free;
    ASSERT_TRUE(held.ok() && free.ok());
    sio_setPortMap({{1, held.path()}, {2, free.path()}});
    rememberNetworkPort(QStringLiteral("tcp://10.0.0.5:502"));
    ASSERT_EQ(sio_open(1), 0);  // as another window of this program holds it
    const auto release = qScopeGuard([] { sio_close(1); });
    load();
    for (const char* tool : {"batch", "live"}) {
        SCOPED_TRACE(tool);
        QComboBox* ports = toolPortList(tool);
        ASSERT_NE(ports, nullptr);
        EXPECT_EQ(items(ports),
                  (QStringList{"COM1", "COM2", "tcp://10.0.0.5:502", addNetworkPortText()}));
        EXPECT_FALSE(enabled(ports, 0));
        EXPECT_TRUE(toldBusy(ports, 0));
        EXPECT_TRUE(enabled(ports, 1));
        EXPECT_FALSE(toldBusy(ports, 1));
        EXPECT_TRUE(enabled(ports, 2));
        EXPECT_EQ(ports->currentText().toStdString(), "COM2");

        // Freed: it can be chosen. Taken again while chosen: the free one is chosen instead.
        sio_close(1);
        ports->showPopup();
        ports->hidePopup();
        EXPECT_TRUE(enabled(ports, 0));
        ports->setCurrentIndex(0);
        ASSERT_EQ(sio_open(1), 0);
        ports->showPopup();
        ports->hidePopup();
        EXPECT_FALSE(enabled(ports, 0));
        EXPECT_TRUE(toldBusy(ports, 0));
        EXPECT_EQ(ports->currentText().toStdString(), "COM2");
    }
}

// The port the main window has open: greyed in the batch and live lists with the reason, and
// left to the scan list, whose scan says it is not scanned. Chosen in a list filled before the
// main window opened it, it is refused with a message and the main window keeps it.
TEST_F(PortsHeld, TheMainWindowsOpenPortIsMarkedAndRefusedInTheToolWindows) {
    PtyPeer mainPort, other;
    ASSERT_TRUE(mainPort.ok() && other.ok());
    sio_setPortMap({{1, mainPort.path()}, {2, other.path()}});
    load();
    QComboBox* batchPorts = toolPortList("batch");
    ASSERT_NE(batchPorts, nullptr);
    ASSERT_EQ(batchPorts->currentText().toStdString(), "COM1");
    openPort(0, 5);
    ASSERT_TRUE(portOpen());

    auto* batch = qobject_cast<BatchWindow*>(window->tool(QStringLiteral("batch")));
    ASSERT_NE(batch, nullptr);
    boxes.clear();
    EXPECT_FALSE(batch->rescue());
    EXPECT_FALSE(batch->busy());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QString::fromUtf8("主窗口"))) << boxes[0].text.toStdString();
    EXPECT_TRUE(window->holdsPort(1));

    batchPorts->showPopup();
    batchPorts->hidePopup();
    for (QComboBox* ports : {batchPorts, toolPortList("live")}) {
        ASSERT_NE(ports, nullptr);
        EXPECT_EQ(ports->itemText(0).toStdString(), "COM1");
        EXPECT_FALSE(enabled(ports, 0));
        EXPECT_TRUE(toldMain(ports, 0));
        EXPECT_FALSE(toldBusy(ports, 0));
        EXPECT_TRUE(ports->itemData(0, Qt::ToolTipRole)
                        .toString()
                        .contains(QString::fromStdString(mainPort.path())))
            << "the device is still named";
        EXPECT_TRUE(enabled(ports, 1));
        EXPECT_FALSE(toldMain(ports, 1));
        EXPECT_EQ(ports->currentText().toStdString(), "COM2");
    }
    window->openTool(QStringLiteral("scan"));
    auto* scanPorts = window->tool(QStringLiteral("scan"))->findChild<QListWidget*>("ports");
    ASSERT_NE(scanPorts, nullptr);
    ASSERT_EQ(scanPorts->item(1)->text().toStdString(), "COM1");
    EXPECT_TRUE(scanPorts->item(1)->flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_TRUE(scanPorts->item(1)->toolTip().contains(heldByMainText()));

    // Closed by the main window, it is free again.
    click("cmdClosePort");
    ASSERT_FALSE(portOpen());
    batchPorts->showPopup();
    batchPorts->hidePopup();
    EXPECT_TRUE(enabled(batchPorts, 0));
    EXPECT_FALSE(toldMain(batchPorts, 0));
}

}  // namespace
}  // namespace tq::test
