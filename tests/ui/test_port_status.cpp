// Why a port did not open, or opened otherwise than asked, in the monitor box: a double-clicked
// program has no stderr to say it on.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <QTemporaryDir>

#include "tests/support/pty_peer.h"
#include "tests/support/sim_process.h"
#include "tests/ui/window_fixture.h"

namespace tq::test {
namespace {

QString lastLine(const QString& monitor) {
    const QStringList lines = monitor.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.back();
}

class PortStatus : public WindowTest {};

TEST_F(PortStatus, ProbeThatFindsNothingSaysWhyInTheMonitor) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string missing = dir.filePath("ttyUSB0").toStdString();
    sio_setPortMap({{1, missing}});
    load();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.toStdString(), "未发现串口!");
    EXPECT_TRUE(
        monitor().endsWith(QString::fromUtf8("温度精确到一位小数点\ntq417: cannot open COM1 (" +
                                             missing + "): " + std::strerror(ENOENT) + "\n")))
        << monitor().toStdString();
}

TEST_F(PortStatus, RefusedOpenSaysDeviceAndReasonInTheMonitor) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    sio_setPortMap({{1, peer.path()}});
    load();
    // Another program takes the port between the probe and the click.
    const int holder = ::open(peer.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    openPort();
    EXPECT_FALSE(portOpen());
    EXPECT_TRUE(boxes.empty());
    const QString expected = QString::fromStdString("tq417: cannot open COM1 (" + peer.path() +
                                                    "): in use by another program");
    EXPECT_EQ(lastLine(monitor()), expected);
    // Every click says it, though stderr says it once.
    openPort();
    EXPECT_EQ(monitor().count(expected), 2);
    ::close(holder);
    openPort();
    EXPECT_TRUE(portOpen());
    EXPECT_EQ(monitor().count(expected), 2);
}

// The virtual module set to even parity on its own pty: a pty carries no parity, so the port opens
// without it, says so, and the module answers; again after a close (the kernel then refuses the
// unchanged request outright).
TEST_F(PortStatus, EvenParityOnThePtyOfTheVirtualModule) {
#ifndef TQ417_SIM_PATH
    GTEST_SKIP() << "the virtual module tq417-sim is not built";
#else
    test::SimProcess sim(TQ417_SIM_PATH, {"--parity", "even"});
    sio_setPortMap({{1, sim.link()}});
    load();
    list("Parity")->setCurrentIndex(2);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        openPort(0, 5);
        ASSERT_TRUE(portOpen()) << monitor().toStdString();
        EXPECT_TRUE(lastLine(monitor()).endsWith(QString::fromUtf8(
            "is a pseudo-terminal, which cannot carry parity: opened with no parity instead of "
            "even parity")))
            << monitor().toStdString();
        const qsizetype before = monitor().count(QString::fromUtf8("接收: "));
        box("Slaveaddr")->setText("1");
        click("Command8");
        EXPECT_TRUE(
            waitFor([&] { return monitor().count(QString::fromUtf8("接收: ")) > before; }, 5000))
            << monitor().toStdString();
        EXPECT_FALSE(box("CH1")->text().trimmed().isEmpty());
        click("cmdClosePort");
    }
#endif
}

}  // namespace
}  // namespace tq::test
