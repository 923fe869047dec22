// Network ports in the tool windows: the entry that adds one (checked, remembered, offered again
// in every tool window but the main window's serial list), and the live and scan windows working
// through the virtual module's Modbus TCP gateway.
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include "tests/support/pty_peer.h"
#include "tests/support/sim_process.h"
#include "tests/ui/window_fixture.h"
#include "ui/workbench/BatchWindow.h"
#include "ui/workbench/CheckList.h"
#include "ui/workbench/LiveWindow.h"
#include "ui/workbench/NetworkPorts.h"
#include "ui/workbench/ScanWindow.h"
#include "ui/workbench/ToolWindows.h"

namespace tq::test {
namespace {

// Runs the window fixture with two extra helpers: one answers the modal dialog for a new port, the
// other reads a combo box as a list, so that entries and their order are compared together.
class NetworkPorts : public WindowTest {
  protected:
    // The tool factory is static on frmMain and outlives the window of one test, so it is emptied
    // here; otherwise a later test in the same process would start with it.
    void TearDown() override {
        frmMain::setToolFactory({});
        WindowTest::TearDown();
    }
    // Answers the next input dialog with `text` once it is up.
    static void answerDialog(const QString& text) {
        // Call this before the step that opens the dialog. That step blocks in the dialog's own
        // event loop, and the queued call runs there. The text is captured by value because the
        // caller's string may be gone by then.
        QTimer::singleShot(0, [text] {
            if (auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
                d->setTextValue(text);
                d->accept();
            }
        });
    }
    static QStringList items(const QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        return out;
    }
};

TEST_F(NetworkPorts, AddedThroughTheEntryCheckedRememberedAndOfferedInEachToolWindow) {
    PtyPeer adapter;
    sio_setPortMap({{1, adapter.path()}});
    load();
    BatchWindow batch(window.get());
    auto* ports = batch.findChild<QComboBox*>("port");
    ASSERT_NE(ports, nullptr);
    EXPECT_EQ(items(ports), (QStringList{"COM1", addNetworkPortText()}));
    ports->setCurrentIndex(0);

    // A name that is wrong is said and the choice before comes back.
    answerDialog(QStringLiteral("rtu+tcp://10.0.0.7"));
    // Qt emits activated() for a user's choice but not for setCurrentIndex(), so the test sends it
    // itself. With one serial port listed, position 1 is the entry that adds a port.
    ports->setCurrentIndex(1);
    Q_EMIT ports->activated(1);
    ASSERT_FALSE(boxes.empty());
    EXPECT_TRUE(boxes.back().text.contains(QLatin1String("rtu+tcp://HOST:PORT")))
        << boxes.back().text.toStdString() << " / " << boxes.front().text.toStdString();
    EXPECT_EQ(ports->currentText(), QStringLiteral("COM1"));
    EXPECT_TRUE(rememberedNetworkPorts().isEmpty());

    // Accepted although the scheme is in capitals and the port is left out: the stored name has a
    // lower-case scheme and 502, the standard Modbus TCP port.
    answerDialog(QStringLiteral("TCP://10.0.0.5"));
    ports->setCurrentIndex(1);
    Q_EMIT ports->activated(1);
    EXPECT_EQ(ports->currentText(), QStringLiteral("tcp://10.0.0.5:502"));
    EXPECT_EQ(items(ports), (QStringList{"COM1", "tcp://10.0.0.5:502", addNetworkPortText()}));
    EXPECT_EQ(rememberedNetworkPorts(), QStringList{"tcp://10.0.0.5:502"});

    // Remembered: the next windows offer it; the main window's list stays serial.
    BatchWindow again(window.get());
    EXPECT_EQ(items(again.findChild<QComboBox*>("port")),
              (QStringList{"COM1", "tcp://10.0.0.5:502", addNetworkPortText()}));
    ScanWindow scan(window.get());
    auto* scanPorts = scan.findChild<CheckList*>("ports");
    ASSERT_NE(scanPorts, nullptr);
    EXPECT_TRUE(scanPorts->allChecked());
    // The entry that adds a port is not among the checked values, so a scan of everything checked
    // does not take it for a port.
    EXPECT_EQ(scanPorts->checkedValues(), (QVariantList{"COM1", "tcp://10.0.0.5:502"}));
    EXPECT_FALSE(items(list("ComboPort")).join(',').contains(QLatin1String("tcp://")));
}

TEST_F(NetworkPorts, TheLiveAndScanWindowsReachAModuleThroughAGateway) {
#ifndef TQ417_SIM_PATH
    GTEST_SKIP() << "the virtual module tq417-sim is not built";
#else
    SimProcess sim(TQ417_SIM_PATH, SimNetwork::Tcp, {"--station", "3", "--id", "0x4242"});
    // Remembered before any window is built, since the windows below must already list the link
    // when they are searched for it.
    rememberNetworkPort(QString::fromStdString(sim.link()));
    installToolWindows();
    load();

    ScanWindow scan(window.get());
    scan.show();
    scan.findChild<CheckList*>("ports")->setChecked({QString::fromStdString(sim.link())});
    // The upper end of the station range lies past station 3, so the single row expected below
    // also shows that stations 4 and 5 gave no module.
    scan.findChild<QSpinBox*>("stationTo")->setValue(5);
    QTest::mouseClick(scan.findChild<QPushButton*>("start"), Qt::LeftButton);
    auto* table = scan.findChild<QTableWidget*>("modules");
    // The start button being enabled again is taken as the end of the scan, with 20000 ms allowed
    // for it.
    ASSERT_TRUE(waitFor([&] { return scan.findChild<QPushButton*>("start")->isEnabled(); }, 20000));
    ASSERT_EQ(table->rowCount(), 1) << scan.findChild<QLabel*>("now")->text().toStdString();
    EXPECT_EQ(table->item(0, 0)->text(), QString::fromStdString(sim.link()));
    EXPECT_EQ(table->item(0, 5)->text(), QStringLiteral("3"));
    // The id is shown in decimal: 0x4242 is 16384 + 512 + 64 + 2 = 16962.
    EXPECT_EQ(table->item(0, 6)->text(), QStringLiteral("16962"));
    EXPECT_FALSE(scan.useRow(0)) << "the main window is serial only";

    window->openTool(QStringLiteral("live"));
    auto* live = qobject_cast<tq::LiveWindow*>(window->tool(QStringLiteral("live")));
    ASSERT_NE(live, nullptr);
    auto* port = live->findChild<QComboBox*>("port");
    // findText() gives -1 for a link that is not listed, which the next check turns into a failure
    // before anything is started.
    port->setCurrentIndex(port->findText(QString::fromStdString(sim.link())));
    ASSERT_GE(port->currentIndex(), 0);
    live->findChild<QLineEdit*>("station")->setText("3");
    live->findChild<QLineEdit*>("interval")->setText("0.2");
    QTest::mouseClick(live->findChild<QPushButton*>("start"), Qt::LeftButton);
    ASSERT_TRUE(live->running()) << live->message().toStdString();
    EXPECT_TRUE(live->message().contains(QString::fromStdString(sim.link())));
    auto* stats = live->findChild<QTableWidget*>("stats");
    // A reading of channel 1 has come.
    ASSERT_TRUE(waitFor(
        [&] {
            // The cell may not exist yet, so the pointer is tested first. A digit is required
            // because a cell with other text would not prove a reading.
            return stats->item(0, 0) &&
                   stats->item(0, 0)->text().contains(QRegularExpression(QStringLiteral("\\d")));
        },
        5000))
        << live->message().toStdString();
    QTest::mouseClick(live->findChild<QPushButton*>("stop"), Qt::LeftButton);
    EXPECT_FALSE(live->running());
#endif
}

}  // namespace
}  // namespace tq::test
