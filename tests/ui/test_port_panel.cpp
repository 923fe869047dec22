// The port panel: listing at load, stored selections, open and close, and unload.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QFile>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <cstdio>

#include "tests/support/pty_peer.h"
#include "tests/ui/window_fixture.h"

namespace tq::test {
namespace {

// Runs the main window against pseudo-terminals standing in for serial adapters. A test maps port
// numbers to them, stores settings if it needs any, and then calls load(), because the port list
// and the stored selections are taken up at that point.
class PortPanel : public WindowTest {
  protected:
    // Set in the constructor because GoogleTest runs SetUp() after it, so the base fixture finds
    // the choice already made.
    PortPanel() { onSimulatedClock = true; }
    // Maps each port number to a pty of its own.
    void mapPorts(std::initializer_list<int> numbers) {
        // Replaces the whole map and appends one peer per number in the order given, not in
        // numeric order: after mapPorts({12, 1, 3}), peers[0] belongs to COM12. A failed ASSERT in
        // here leaves this helper but not the calling test.
        std::map<int, std::string> map;
        for (int n : numbers) {
            peers.push_back(std::make_unique<PtyPeer>());
            ASSERT_TRUE(peers.back()->ok());
            map[n] = peers.back()->path();
        }
        sio_setPortMap(map);
    }
    std::vector<std::string> portEntries() const {
        std::vector<std::string> got;
        for (int i = 0; i < list("ComboPort")->count(); ++i)
            got.push_back(list("ComboPort")->itemText(i).toStdString());
        return got;
    }
    // Checks what follows directly from the port being open or closed. The line settings stay
    // enabled in both states. Command1 is left out because it can be disabled while the port is
    // closed, as after a failed open.
    void expectPanel(bool open) {
        EXPECT_EQ(portOpen(), open);
        EXPECT_EQ(list("ComboPort")->isEnabled(), !open);
        EXPECT_EQ(button("cmdOpenPort")->isEnabled(), !open);
        EXPECT_EQ(button("cmdClosePort")->isEnabled(), open);
        for (const char* l : {"Combt", "StopBit", "Parity"}) EXPECT_TRUE(list(l)->isEnabled()) << l;
    }
    // Owns the pseudo-terminals, whose paths are in the port map, so a peer has to live as long as
    // its port is in use.
    std::vector<std::unique_ptr<PtyPeer>> peers;
};

TEST_F(PortPanel, FirstStartWithoutSettings) {
    mapPorts({1});
    load();
    EXPECT_TRUE(boxes.empty());
    // With nothing stored, the first port and the first rate are selected.
    EXPECT_EQ(list("ComboPort")->currentText().toStdString(), "COM1");
    EXPECT_EQ(list("Combt")->currentText().toStdString(), "300");
    EXPECT_EQ(list("StopBit")->currentText().toStdString(), "1");
    EXPECT_EQ(list("Parity")->currentText().toStdString(), "None");
    // These three lists start without a selection; -1 is how a combo box reports that.
    for (const char* l : {"bt", "usart_PS", "usart_stop"})
        EXPECT_EQ(list(l)->currentIndex(), -1) << l;
    EXPECT_EQ(box("Slaveaddr")->text().toStdString(), "0");
    EXPECT_FALSE(get<QCheckBox>("temp_High")->isChecked());
    EXPECT_FALSE(get<QCheckBox>("H_RES")->isChecked());
    EXPECT_EQ(window->PendingKind(), 0);
    expectPanel(false);
}

TEST_F(PortPanel, NoPortFoundWarnsAndStillRestoresTheRate) {
    sio_setPortMap({});
    // Stored as a position in the rate list, not as a rate: position 5 is 9600.
    store("Baudrate", "5");
    load();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.toStdString(), "未发现串口!");
    EXPECT_EQ(boxes[0].title.toStdString(), "警告");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(list("ComboPort")->count(), 0);
    EXPECT_EQ(list("Combt")->currentText().toStdString(), "9600");
    // An open click with nothing listed does nothing: nothing saved, Command1 untouched.
    list("Combt")->setCurrentIndex(7);
    click("cmdOpenPort");
    // Still the stored 5, not the 7 chosen just before the click.
    EXPECT_EQ(Settings().baudrate(), 5);
    EXPECT_TRUE(button("Command1")->isEnabled());
    expectPanel(false);
}

TEST_F(PortPanel, PortsListedInOrderWithTheirDevicesAsTooltips) {
    mapPorts({12, 1, 3});
    // A port that another program holds is not listed (its lock is not ours); one that another
    // window of this program holds is listed greyed, as busy, and stays open.
    peers.push_back(std::make_unique<PtyPeer>());
    peers.push_back(std::make_unique<PtyPeer>());
    // sio_setPortMap replaces the map, so the two extra ports are added to a copy of the current
    // one.
    auto map = sio_portMap();
    map[7] = peers[peers.size() - 2]->path();
    map[9] = peers.back()->path();
    sio_setPortMap(map);
    // A flock() lock belongs to the open file description, so this separate open() counts as a
    // foreign holder although it is in the same process. LOCK_NB makes a conflict fail at once
    // instead of hanging the test.
    const int other = ::open(map[7].c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    // Opened through the library before load(), so the listing finds COM9 held by this very
    // program.
    ASSERT_EQ(sio_open(9), 0);
    load();
    ::close(other);
    // Sorted by number; sorted as text, COM12 would come before COM3. COM7 is missing because of
    // the foreign lock.
    EXPECT_EQ(portEntries(), (std::vector<std::string>{"COM1", "COM3", "COM9", "COM12"}));
    EXPECT_TRUE(sio_isOpen(9));
    // The greyed state is a flag on the model's item, and a combo box has no call of its own to
    // read it. Row 2 is COM9 and row 3 is COM12.
    const auto* model = qobject_cast<QStandardItemModel*>(list("ComboPort")->model());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->item(2)->isEnabled());
    EXPECT_TRUE(model->item(3)->isEnabled());
    EXPECT_NE(list("ComboPort")
                  ->itemData(2, Qt::ToolTipRole)
                  .toString()
                  .toStdString()
                  .find("本程序的另一个窗口正在使用"),
              std::string::npos);
    sio_close(9);
    peers.pop_back();
    // The row of COM9 is taken out by hand, which moves COM12 up from row 3 to row 2 for the
    // checks below.
    list("ComboPort")->removeItem(2);
    // rfind() from position 0 returns 0 only when the text starts with the path, so more text may
    // follow it. peers[0] is the device of COM12, the first number mapped.
    EXPECT_EQ(list("ComboPort")
                  ->itemData(2, Qt::ToolTipRole)
                  .toString()
                  .toStdString()
                  .rfind(peers[0]->path(), 0),
              0u);
    openPort(2);
    EXPECT_TRUE(portOpen());
    // The port number comes from the entry, not from its position: row 2 opens port 12.
    EXPECT_EQ(window->comm()->PortNo(), 12);
}

// Opening the list looks again: an adapter plugged in since start appears, the chosen port stays
// chosen, and one that went away is no longer offered.
TEST_F(PortPanel, OpeningTheListRefreshesItAndKeepsTheChoice) {
    mapPorts({1, 3});
    load();
    list("ComboPort")->setCurrentIndex(1);
    peers.push_back(std::make_unique<PtyPeer>());
    auto map = sio_portMap();
    map[2] = peers.back()->path();
    sio_setPortMap(map);
    // Showing the popup is what triggers the new search; it is hidden again at once because only
    // the list matters.
    list("ComboPort")->showPopup();
    list("ComboPort")->hidePopup();
    EXPECT_EQ(portEntries(), (std::vector<std::string>{"COM1", "COM2", "COM3"}));
    // COM2 went in ahead of COM3 and moved it from row 1 to row 2, so the choice has to be kept by
    // port, not by row.
    EXPECT_EQ(list("ComboPort")->currentText().toStdString(), "COM3");

    map.erase(3);
    sio_setPortMap(map);
    list("ComboPort")->showPopup();
    list("ComboPort")->hidePopup();
    EXPECT_EQ(portEntries(), (std::vector<std::string>{"COM1", "COM2"}));
    // When the chosen port goes away, nothing is selected. Falling back to a neighbour could open
    // a device the user did not pick.
    EXPECT_EQ(list("ComboPort")->currentIndex(), -1);
    click("cmdOpenPort");
    EXPECT_FALSE(portOpen());
    EXPECT_TRUE(boxes.empty());
}

// What a stored "ComPort"/"Baudrate" selects at the next load, with two ports listed.
TEST_F(PortPanel, StoredSelectionsAtLoad) {
    // wantPort is a position in the list, not a port number: with COM2 and COM5 listed, position 1
    // is COM5. A whole number with no matching port gives no selection, while text that is no
    // whole number gives the first port. Blanks around a number are accepted. A rate that cannot
    // be used falls back to the first one, 300.
    const struct {
        const char* comPort;
        const char* baudrate;
        int wantPort;
        const char* wantRate;
    } cases[] = {
        {"1", "11", 1, "115200"}, {"3", "5", -1, "9600"},  // stale: no such position any more
        {"-1", "0", -1, "300"},   {"abc", "x", 0, "300"},  // not whole numbers: as if absent
        {" 1 ", "2.5", 1, "300"}, {"0", "12", 0, "300"},   // no such rate position: the first rate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.comPort) + "/" + c.baudrate);
        peers.clear();
        mapPorts({2, 5});
        store("ComPort", c.comPort);
        store("Baudrate", c.baudrate);
        load();
        EXPECT_EQ(list("ComboPort")->currentIndex(), c.wantPort);
        EXPECT_EQ(list("Combt")->currentText().toStdString(), c.wantRate);
        // The window goes before the next round clears the peers it was using.
        window.reset();
    }
}

TEST_F(PortPanel, StaleComPortMakesTheOpenClickDoNothing) {
    mapPorts({1, 2});
    // Two ports fill positions 0 and 1, so 3 selects nothing.
    store("ComPort", "3");
    store("Baudrate", "5");
    load();
    // Differs from the stored 5, so a save by mistake would show.
    list("Combt")->setCurrentIndex(6);
    click("cmdOpenPort");
    EXPECT_EQ(Settings().comPort(), 3);
    EXPECT_EQ(Settings().baudrate(), 5);
    EXPECT_TRUE(button("Command1")->isEnabled());
    expectPanel(false);
}

TEST_F(PortPanel, OpenAndCloseSwitchThePanelAndCommand1) {
    mapPorts({1, 4});
    load();
    // Both arguments are list positions: the second port, COM4, at the sixth rate, 9600.
    openPort(1, 5);
    expectPanel(true);
    EXPECT_EQ(window->comm()->PortNo(), 4);
    EXPECT_FALSE(button("Command1")->isEnabled());
    // The position 1 is saved, not the port number 4.
    EXPECT_EQ(Settings().comPort(), 1);
    EXPECT_EQ(Settings().baudrate(), 5);
    // The port is ours alone while open.
    EXPECT_NE(sio_open(4), 0);
    click("cmdClosePort");
    expectPanel(false);
    EXPECT_TRUE(button("Command1")->isEnabled());
    // A successful open proves that the window really released the port. It is closed again so
    // that the test leaves nothing held.
    ASSERT_EQ(sio_open(4), 0);
    sio_close(4);
}

TEST_F(PortPanel, StopBitsAndParityReachThePort) {
    mapPorts({1});
    load();
    // Chosen before the port is opened; the values are then read back from the open port, not from
    // the lists.
    list("StopBit")->setCurrentIndex(1);
    list("Parity")->setCurrentIndex(2);
    openPort(0, 11);
    ASSERT_TRUE(portOpen());
    EXPECT_EQ(window->comm()->LineStopBits(), kStop2);
    EXPECT_EQ(window->comm()->LineParity(), kParityEven);
}

TEST_F(PortPanel, RateMissingFromTheBaudTableStaysClosedButIsSaved) {
    for (int ratePos : {8, 9}) {  // 43000, 56000
        SCOPED_TRACE(ratePos);
        peers.clear();
        mapPorts({1});
        load();
        openPort(0, ratePos);
        expectPanel(false);
        EXPECT_TRUE(boxes.empty());
        // The click disabled Command1 although the open failed, so here it does not follow the
        // state of the port.
        EXPECT_FALSE(button("Command1")->isEnabled());
        window.reset();
        // A new window reads the position back, which shows that the failed open still saved it.
        load();
        EXPECT_EQ(list("Combt")->currentIndex(), ratePos);
        window.reset();
    }
}

TEST_F(PortPanel, ClosingTheWindowClosesThePort) {
    mapPorts({1});
    load();
    openPort();
    ASSERT_TRUE(portOpen());
    // The library refuses a second open while the window holds the port; this makes the successful
    // open after closing meaningful.
    ASSERT_NE(sio_open(1), 0);
    EXPECT_TRUE(window->close());
    // The window object still exists after close(), but its comm() is null, so code that may run
    // later has to check it.
    EXPECT_EQ(window->comm(), nullptr);
    ASSERT_EQ(sio_open(1), 0);
    sio_close(1);
}

TEST_F(PortPanel, UnpluggedDeviceShowsTheClosedState) {
    mapPorts({1});
    load();
    openPort();
    ASSERT_TRUE(portOpen());
    // Closing the master side hangs up the terminal, which the port sees much like an adapter
    // being pulled out.
    peers[0]->closeMaster();
    EXPECT_TRUE(runUntil([&] { return !portOpen(); }));
    expectPanel(false);
    // Said in the monitor too, not only on stderr.
    EXPECT_TRUE(monitor().contains(QString::fromUtf8("端口已断开"))) << monitor().toStdString();
}

// Switched on after the window started, stdout gets what the box already held (the first port
// probe's lines) too.
TEST_F(PortPanel, MonitorStdoutMirrorsWhatTheBoxHeldBeforeIt) {
    sio_setPortMap({});
    load();
    char path[] = "/tmp/tq417-stdout-XXXXXX";
    // mkstemp() writes the final name into its argument, so the path is a writable array and not a
    // literal.
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    // Empties the stdio buffer before descriptor 1 is redirected; otherwise earlier test output
    // would end up in the file. The second flush, before the descriptor is restored, makes sure
    // the mirrored lines do reach it.
    std::fflush(stdout);
    const int saved = ::dup(1);
    ::dup2(fd, 1);
    window->setMonitorStdout(true);
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    std::string out(4096, '\0');
    // The file offset is shared with the duplicate that was written through and stands at the end,
    // so pread() is given offset 0 explicitly.
    out.resize(static_cast<std::size_t>(::pread(fd, out.data(), out.size(), 0)));
    ::close(fd);
    ::unlink(path);
    EXPECT_NE(out.find("温度精确到一位小数点"), std::string::npos) << out;
}

// The box keeps its last lines (a setting), says how many older ones went, and still saves.
TEST_F(PortPanel, TheMonitorKeepsItsLastLinesAndSaysWhatWent) {
    store("MonitorLines", "100");
    sio_setPortMap({});
    load();
    for (int i = 0; i < 1000; ++i) window->AppendMonitor("line " + std::to_string(i));
    const QStringList lines = monitor().split('\n', Qt::SkipEmptyParts);
    // The limit is one note, the 100 lines kept and two lines of slack, so 103 in all.
    EXPECT_LE(lines.size(), 1 + 100 + 2) << "a note and the last lines";
    EXPECT_GE(lines.size(), 100);
    EXPECT_TRUE(lines.first().contains(QString::fromUtf8("较早的"))) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(QString::fromUtf8("最多保留 100 行")));
    EXPECT_EQ(lines.last().toStdString(), "line 999");
    // Many lines were dropped over the 1000 calls, yet a single note remains rather than one for
    // each time.
    EXPECT_EQ(monitor().count(QString::fromUtf8("较早的")), 1);
    QTemporaryDir dir;
    const QString file = dir.filePath("monitor.txt");
    ASSERT_TRUE(window->saveMonitor(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains("line 999"));
}

TEST_F(PortPanel, MonitorLinesAlsoGoToStdout) {
    sio_setPortMap({});
    load();
    // Switched on before the redirection, so what the box already holds goes to the real stdout
    // and the file receives just the two lines below.
    window->setMonitorStdout(true);
    char path[] = "/tmp/tq417-stdout-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    std::fflush(stdout);
    const int saved = ::dup(1);
    ::dup2(fd, 1);
    window->AppendMonitor("接收: \r\n01 03");
    window->AppendMonitor("检测完成!");
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    std::string out(256, '\0');
    out.resize(static_cast<std::size_t>(::pread(fd, out.data(), out.size(), 0)));
    ::close(fd);
    ::unlink(path);
    // The carriage return is dropped and each call ends with a line break, so the first text takes
    // two lines.
    EXPECT_EQ(out, "接收: \n01 03\n检测完成!\n");
    EXPECT_TRUE(
        monitor().endsWith(QString::fromUtf8("温度精确到一位小数点\n接收: \n01 03\n检测完成!\n")));
}

}  // namespace
}  // namespace tq::test
