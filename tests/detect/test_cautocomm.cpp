/*
 * Runs the search for a module's port and baud rate on simulated time and scripted serial ports.
 * Window plays the main window: it starts the scan through Link and records each event with its
 * clock time. LineModule, or a plain responder, answers the probes that the scan writes. The tests
 * advance the clock until AllOK arrives, then compare events, written frames, monitor lines and
 * the state left behind. Window, ports and module share one SimClock, so waits can be checked to
 * the millisecond.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/codec.h"
#include "detect/cAutoComm.h"
#include "link/Link.h"
#include "serial/Global.h"
#include "serial/cComm.h"
#include "tests/support/scripted_sio.h"
#include "tests/support/sim_link.h"
#include "tests/support/sim_timing.h"

namespace tq {
namespace {

using test::ScriptedSio;

// The rates in the order they are tried. 43000 is absent here but present in Window::Combt, so an
// index into one list is not valid for the other from 56000 on.
const std::vector<std::int32_t> kRates = {300,   600,   1200,  2400,  4800,  9600,
                                          19200, 38400, 56000, 57600, 115200};

// The text holds the bytes without their CRC, which buildFrame adds. Text that makes no frame
// fails in value().
Bytes frame(std::string_view text) { return buildFrame(text).value(); }

// The probe's answer: 5 registers.
const Bytes kProbeReply = frame("00 03 0A 00 01 00 02 00 03 00 04 00 05");
// The answer to any other request.
const Bytes kOtherReply = frame("00 03 02 01 02");

// A module on the line: answers requests written at its own rate after its turnaround. The answer
// is on the wire once probe and reply have had their line time; if the port is closed by then it is
// lost, and if the port listens at another rate by then it arrives garbled.
class LineModule {
  public:
    // Takes over the responder of the whole ScriptedSio, so a second module on the same one would
    // replace the first. The callbacks capture this: the module must stay alive while the clock is
    // advanced, and the tests declare it after the Window it refers to.
    LineModule(SimClock& clock, ScriptedSio& sio, int port, std::int32_t rate, int turnaroundMs = 0)
        : m_clock(clock),
          m_sio(sio),
          m_port(port),
          m_code(Global::BaudCode(rate)),
          m_rate(rate),
          m_turnaround(turnaroundMs),
          m_line(clock) {
        m_sio.addPort(port);
        m_sio.responder = [this](int p, const Bytes& sent) { onWrite(p, sent); };
        m_line.setInterval(std::chrono::milliseconds(1));
        m_line.onTick([this] { deliver(); });
        m_line.start();
    }
    int answered = 0;

  private:
    // Stays silent for another port, another baud code or a bad CRC, so a probe at the wrong rate
    // looks like a dead line. The reply is only queued here; deliver puts it on the port when its
    // time has come.
    void onWrite(int p, const Bytes& sent) {
        if (p != m_port || m_sio.baudCode(p) != m_code ||
            !CheckCRC(sent, static_cast<int>(sent.size())))
            return;
        Bytes reply = sent == buildProbeFrame() ? kProbeReply : kOtherReply;
        // Ten bits per byte, for request and reply together. The 8-byte probe and its 15-byte
        // reply make 23 bytes, which at 9600 take 230000 / 9600 = 23 ms, and at 300 take 766 ms.
        const auto lineMs = static_cast<std::uint32_t>((sent.size() + reply.size()) * 10 * 1000 /
                                                       static_cast<std::size_t>(m_rate));
        m_due.push_back({m_clock.nowMs() + lineMs + static_cast<std::uint32_t>(m_turnaround),
                         std::move(reply)});
        // Counts accepted requests, even if the answer is later lost or garbled.
        ++answered;
    }
    // Runs every simulated millisecond. Port state and rate are looked at here and not in onWrite,
    // because the scan may have closed the port or moved to the next rate in the meantime.
    void deliver() {
        // The signed difference keeps the comparison right when the tick count wraps. Only the
        // front is examined, so answers leave in the order of their requests.
        while (!m_due.empty() &&
               static_cast<std::int32_t>(m_clock.nowMs() - m_due.front().at) >= 0) {
            Bytes b = std::move(m_due.front().bytes);
            m_due.erase(m_due.begin());
            // The entry is already erased, so an answer lost to a closed port does not turn up
            // after a reopening.
            if (!m_sio.isOpen(m_port)) continue;
            // Changes every byte but keeps the length: the receiver sees a burst of the usual size
            // that is not the frame that was sent.
            if (m_sio.baudCode(m_port) != m_code)
                for (auto& x : b) x = static_cast<std::uint8_t>(x ^ 0x5A);
            m_sio.queueRead(m_port, std::move(b));
        }
    }
    struct Due {
        std::uint32_t at;
        Bytes bytes;
    };
    SimClock& m_clock;
    ScriptedSio& m_sio;
    int m_port;
    int m_code;
    std::int32_t m_rate;
    int m_turnaround;
    SimTimer m_line;
    std::vector<Due> m_due;
};

// One recorded event. Only for E does ok carry the result of a try; R is always recorded with
// true, S and A with false. A has no port or rate.
struct Event {
    char kind;  // S start, E end, R recv, A all ok
    std::int32_t port = 0, rate = 0;
    bool ok = false;
    std::uint32_t at = 0;
};

// The window's side: the link as frmMain builds it, with the port and rate lists of the panel and
// the state of Command1. Every event is recorded with its time; releaseIn lets a test release the
// engine inside one of them.
struct Window {
    // Must stay the first member, because the references below bind to its parts and members are
    // initialised in the order of declaration.
    test::SimLink s{1000};
    SimClock& clock = s.clock;
    SimTimer& Timer1 = s.timer1;
    ScriptedSio& sio = s.sio;
    test::RecordingMonitor& monitor = s.monitor;
    Link& link = s.link;
    cComm& oComm = link.comm();
    Exchange& ex = link.exchange();

    std::vector<std::string> ComboPort;
    const std::vector<std::string> Combt = {"300",   "600",   "1200",  "2400",  "4800",  "9600",
                                            "19200", "38400", "43000", "56000", "57600", "115200"};
    // Both start at the first entry, so a scan that finds nothing must leave them at 0.
    int portSel = 0, rateSel = 0;
    bool Command1Enabled = true;
    std::vector<Event> events;
    // Called after the event has been recorded, with its kind. It is not called for A.
    std::function<void(char)> releaseIn;  // a test's extra action inside a handler
    std::uint32_t clickedAt = 0;

    // The handlers capture this, so a Window must not be copied or moved once it is built.
    Window() {
        for (int n = 1; n <= 16; ++n) ComboPort.push_back("COM" + std::to_string(n));
        link.StartDetect.connect([this](std::int32_t port, std::int32_t rate) {
            events.push_back({'S', port, rate, false, clock.nowMs()});
            if (releaseIn) releaseIn('S');
        });
        link.EndDetect.connect([this](std::int32_t port, std::int32_t rate, bool ok) {
            events.push_back({'E', port, rate, ok, clock.nowMs()});
            if (releaseIn) releaseIn('E');
        });
        // Turns the found values into list positions. A value without an entry gives -1 and leaves
        // that selection as it was.
        link.Found.connect([this](std::int32_t port, std::int32_t rate) {
            events.push_back({'R', port, rate, true, clock.nowMs()});
            if (int p = findPortEntry(ComboPort, port); p >= 0) portSel = p;
            if (int r = findRateEntry(Combt, rate); r >= 0) rateSel = r;
            if (releaseIn) releaseIn('R');
        });
        link.AllOK.connect([this] {
            events.push_back({'A', 0, 0, false, clock.nowMs()});
            Command1Enabled = true;
        });
    }

    // The time is taken before the search starts, so that differences from clickedAt include the
    // delay before the first try.
    void clickCommand1() {
        Command1Enabled = false;
        clickedAt = clock.nowMs();
        link.startAutoSearch();
    }
    cAutoComm* oAC() const { return link.detector(); }

    // A must be the last event, not just one of them: an event that came after AllOK would make
    // this false.
    bool scanDone() const { return !events.empty() && events.back().kind == 'A'; }
    // The limit is 200000 ms of simulated time. A failed ASSERT leaves only this helper, not the
    // test that called it, so tests that index into the events check their number first.
    void runScan() {
        clickCommand1();
        ASSERT_TRUE(clock.advanceUntil([this] { return scanDone(); }, 200000));
    }
    std::vector<Event> ofKind(char k) const {
        std::vector<Event> out;
        for (const auto& e : events)
            if (e.kind == k) out.push_back(e);
        return out;
    }
    // The rates at which frames were really written to the port, in order. A rate that was refused
    // before the write has a start event but no entry here.
    std::vector<int> probeRatesOn(int port) const {
        std::vector<int> out;
        for (const auto& w : sio.writes)
            if (w.port == port) out.push_back(Global::baudRate(w.baudCode));
        return out;
    }
};

TEST(AutoCommPieces, ProbeRateListAndMonitorLines) {
    // Address 0, function 03, five registers from register 0, then the CRC with its low byte
    // first.
    EXPECT_EQ(buildProbeFrame(), (Bytes{0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18}));

    SimClock clock;
    SimEventPump pump(clock);
    cAutoComm e(pump);
    EXPECT_EQ(e.BaudList(), kRates);
    EXPECT_EQ(e.DetectMode(), cAutoComm::kIdle);
    EXPECT_EQ(e.ComPort(), 0);
    // -1 stands for no rate, since 0 is the position of 300.
    EXPECT_EQ(e.BaudIndex(), -1);
    EXPECT_EQ(e.Baudrate(), 0);

    EXPECT_EQ(chineseText(startDetectLine(2, 19200)), "开始检测: COM-2, 波特率 = 19200");
    EXPECT_EQ(chineseText(endDetectLine(2, 19200, true)),
              "完成检测: COM-2, 波特率 = 19200, 通讯正常");
    EXPECT_EQ(chineseText(endDetectLine(16, 300, false)),
              "完成检测: COM-16, 波特率 = 300, 通讯超时");
    // The text contains a line break, so the monitor lists it as two lines, as the scan tests
    // below expect.
    EXPECT_EQ(chineseText(recvDataLine(Bytes{0x00, 0x0A, 0xFF})), "收到: \r\n    00 0A FF");
    EXPECT_EQ(chineseText(allOkLine()), "检测完成!");
}

TEST(AutoCommPieces, PortAndRateEntries) {
    const std::vector<std::string> ports = {"COM1", "COM12", "COM3"};
    EXPECT_EQ(findPortEntry(ports, 12), 1);
    EXPECT_EQ(findPortEntry(ports, 3), 2);
    EXPECT_EQ(findPortEntry(ports, 2), -1);  // COM12 does not start a match for COM1/COM2
    // The whole text must match: neither x9600 nor 96000 counts as 9600, and 960 finds nothing
    // although it begins two entries.
    const std::vector<std::string> rates = {"300", "9600", "43000", "x9600", "96000", "9600"};
    EXPECT_EQ(findRateEntry(rates, 9600), 1);  // the first that equals
    EXPECT_EQ(findRateEntry(rates, 43000), 2);
    EXPECT_EQ(findRateEntry(rates, 960), -1);
    EXPECT_EQ(findRateEntry({}, 300), -1);
}

// The base wait halves as the rate doubles, down to a floor of 100 ms: 2400 gives 150, and 4800
// would give 75. The full wait is the larger of the base and 250 ms plus the line time of probe
// and reply, rounded up. At 600 the 23 bytes take 384 ms, which gives 634. At 300 they take 767
// ms, and the sum of 1017 stays below the base of 1200.
TEST(AutoCommPieces, ReplyWaitTable) {
    const Bytes probe = buildProbeFrame();
    struct Row {
        std::int32_t rate;
        int base, wait;
    };
    const Row rows[] = {{300, 1200, 1200}, {600, 600, 634},   {1200, 300, 442},  {2400, 150, 346},
                        {4800, 100, 298},  {9600, 100, 274},  {19200, 100, 262}, {38400, 100, 256},
                        {56000, 100, 255}, {57600, 100, 254}, {115200, 100, 252}};
    for (const auto& r : rows) {
        EXPECT_EQ(cAutoComm::BaseReplyWait(r.rate, probe.size()), std::chrono::milliseconds(r.base))
            << r.rate;
        EXPECT_EQ(cAutoComm::ReplyWait(r.rate, probe, cComm::kSilenceGap),
                  std::chrono::milliseconds(r.wait))
            << r.rate;
    }
    // A longer gap announces later (250 ms instead of 150), so the floor grows with it.
    EXPECT_EQ(cAutoComm::ReplyWait(9600, probe, std::chrono::milliseconds(200)),
              std::chrono::milliseconds(374));
}

// A port that does not open is given up after its first rate, so there is one start and one end
// per port, both at 300, and nothing is written.
TEST(AutoCommScan, NoOpenablePortCostsOneTryEach) {
    Window w;
    w.runScan();

    std::vector<std::string> expected;
    for (int n = 1; n <= 16; ++n) {
        expected.push_back(chineseText(startDetectLine(n, 300)));
        expected.push_back(chineseText(endDetectLine(n, 300, false)));
    }
    expected.push_back("检测完成!");
    EXPECT_EQ(w.monitor.lines(), expected);
    EXPECT_TRUE(w.sio.writes.empty());
    EXPECT_EQ(w.portSel, 0);
    EXPECT_EQ(w.rateSel, 0);
    // The engine is gone because it is released on AllOK.
    EXPECT_EQ(w.oAC(), nullptr);
    EXPECT_TRUE(w.Command1Enabled);

    // First try 300 ms after the click, then 10 ms per port.
    EXPECT_EQ(w.events.front().at - w.clickedAt, 300u);
    // The tries start at 300, 310 and so on up to 450 ms, and AllOK follows 10 ms after the last
    // one, at 460 ms.
    const std::uint32_t total = w.events.back().at - w.clickedAt;
    EXPECT_EQ(total, 300u + 16 * 10);
    std::printf("scan of 16 missing ports: %u ms simulated\n", static_cast<unsigned>(total));

    EXPECT_FALSE(w.Timer1.isRunning());
    // Without a find the timer keeps the 10 ms step between tries; after a find it is left at 300
    // ms.
    EXPECT_EQ(w.Timer1.interval(), std::chrono::milliseconds(10));
    EXPECT_EQ(w.ex.PendingKind, kKindDetecting);
    EXPECT_FALSE(w.oComm.PortOpen());
}

TEST(AutoCommScan, SilentPortTriesEveryRateWithItsWait) {
    Window w;
    w.sio.addPort(1);  // opens, nothing behind it; ports 2 to 16 missing
    w.runScan();

    const auto starts = w.ofKind('S');
    const auto ends = w.ofKind('E');
    // Port 1 opens and gets all eleven rates; each of the 15 missing ports gets one try.
    ASSERT_EQ(starts.size(), kRates.size() + 15);
    ASSERT_EQ(ends.size(), starts.size());
    for (std::size_t i = 0; i < kRates.size(); ++i) {
        EXPECT_EQ(starts[i].port, 1);
        EXPECT_EQ(starts[i].rate, kRates[i]);
        EXPECT_EQ(ends[i].rate, kRates[i]);
        EXPECT_FALSE(ends[i].ok);
        // 56000 is refused at once; every other rate waits its full reply wait.
        const std::uint32_t wait =
            kRates[i] == 56000
                ? 0u
                : static_cast<std::uint32_t>(
                      cAutoComm::ReplyWait(kRates[i], buildProbeFrame(), cComm::kSilenceGap)
                          .count());
        // Start and end of a try are compared with the same ReplyWait that the table test pins, so
        // a try that ends early or late by a single millisecond shows up.
        EXPECT_EQ(ends[i].at - starts[i].at, wait) << kRates[i];
        if (i > 0) {
            EXPECT_EQ(starts[i].at - ends[i - 1].at, 10u) << kRates[i];
        }
    }
    std::vector<int> probed(kRates.begin(), kRates.end());
    // 56000 has its start and end events but never reaches a write, which leaves ten probes.
    std::erase(probed, 56000);
    EXPECT_EQ(w.probeRatesOn(1), probed);  // 57600 and 115200 too
    for (const auto& wr : w.sio.writes) {
        EXPECT_EQ(wr.bytes, buildProbeFrame());
        EXPECT_EQ(wr.mode, kBit8 | kStop1 | kParityNone);
    }
    // The next port begins only after the last rate of port 1.
    EXPECT_EQ(starts[kRates.size()].port, 2);
    EXPECT_EQ(w.ofKind('R').size(), 0u);

    const std::uint32_t total = w.events.back().at - w.clickedAt;
    std::printf("scan with one silent port and 15 missing: %u ms simulated\n",
                static_cast<unsigned>(total));
    EXPECT_EQ(w.Timer1.interval(), std::chrono::milliseconds(10));
    EXPECT_FALSE(w.Timer1.isRunning());
}

// turnaroundMs is how long the module waits before it answers, on top of the line time.
struct FoundCase {
    int port;
    std::int32_t rate;
    int turnaroundMs;
};

// Each case puts one module on the line and expects the scan to stop exactly there.
class AutoCommFound : public ::testing::TestWithParam<FoundCase> {};

TEST_P(AutoCommFound, ModuleIsFoundAtItsOwnPortAndRate) {
    const FoundCase c = GetParam();
    Window w;
    // These ports open but never answer, so the scan must work through all their rates before it
    // reaches the module.
    for (int n = 1; n < c.port; ++n) w.sio.addPort(n);  // silent ports before it
    LineModule module(w.clock, w.sio, c.port, c.rate, c.turnaroundMs);
    w.runScan();

    const auto ends = w.ofKind('E');
    ASSERT_FALSE(ends.empty());
    // Every try before the last must have failed, on the silent ports as well as at the lower
    // rates of the module's own port. Written as i + 1 < size so that nothing is subtracted from
    // an unsigned size.
    for (std::size_t i = 0; i + 1 < ends.size(); ++i)
        EXPECT_FALSE(ends[i].ok) << ends[i].port << " " << ends[i].rate;
    EXPECT_TRUE(ends.back().ok);
    EXPECT_EQ(ends.back().port, c.port);
    EXPECT_EQ(ends.back().rate, c.rate);

    // The last four lines are the two of the received bytes, the end of the try and the end of the
    // scan. The bytes must come before the line that reports success.
    const auto L = w.monitor.lines();
    ASSERT_GE(L.size(), 4u);
    EXPECT_EQ(L[L.size() - 4], "收到: ");
    EXPECT_EQ(L[L.size() - 3], "    " + GetHEXString(kProbeReply));
    EXPECT_EQ(L[L.size() - 2], chineseText(endDetectLine(c.port, c.rate, true)));
    EXPECT_EQ(L[L.size() - 1], "检测完成!");

    // Compared by text, because positions differ between the lists: 57600 is entry 9 of kRates but
    // entry 10 of Combt.
    EXPECT_EQ(w.ComboPort[static_cast<std::size_t>(w.portSel)], "COM" + std::to_string(c.port));
    EXPECT_EQ(w.Combt[static_cast<std::size_t>(w.rateSel)], std::to_string(c.rate));

    // The scan leaves the port closed, Timer1 stopped at the hand-over interval, PendingKind at -1.
    EXPECT_FALSE(w.oComm.PortOpen());
    EXPECT_FALSE(w.Timer1.isRunning());
    EXPECT_EQ(w.Timer1.interval(), std::chrono::milliseconds(300));
    EXPECT_EQ(w.ex.PendingKind, kKindDetecting);
    EXPECT_EQ(w.oAC(), nullptr);

    // The operator then opens at the found settings and a read is decoded.
    std::vector<Bytes> decoded;
    w.ex.setDecoder([&](std::int32_t, const Bytes& rx) { decoded.push_back(rx); });
    // Opening must succeed on the port the scan has just closed, through the same comm object.
    // This shows that the scan left link and exchange usable.
    ASSERT_EQ(w.oComm.OpenComm(c.port, c.rate, 0, 0), 0);
    w.s.panel.texts["Slaveaddr"] = "0";
    ASSERT_TRUE(w.link.runRequest("Command8"));  // 00 03 00 28 00 01, kind 2
    ASSERT_TRUE(w.clock.advanceUntil([&] { return !decoded.empty(); }, 5000));
    // The request is not the probe, so the module sends its other reply. Seeing that one rules out
    // a leftover of the scan.
    EXPECT_EQ(decoded.front(), kOtherReply);
}

INSTANTIATE_TEST_SUITE_P(Rates, AutoCommFound,
                         ::testing::Values(FoundCase{3, 9600, 0}, FoundCase{1, 115200, 0},
                                           FoundCase{2, 19200, 0}, FoundCase{1, 300, 0},
                                           FoundCase{16, 57600, 0},
                                           // a turnaround within the floor's allowance
                                           FoundCase{1, 9600, 40}, FoundCase{1, 600, 40}),
                         [](const ::testing::TestParamInfo<FoundCase>& i) {
                             // Test names may hold only letters, digits and underscores, so the
                             // values are joined with words instead of punctuation.
                             return "COM" + std::to_string(i.param.port) + "_" +
                                    std::to_string(i.param.rate) + "_turnaround" +
                                    std::to_string(i.param.turnaroundMs);
                         });

// At 9600 the module's answer is read during its own try but announced only after the wait: the
// bytes are left over when the 19200 try writes its probe.
class AutoCommLateAnswer : public ::testing::TestWithParam<int> {};

// The answer is complete 23 ms of line time plus the turnaround after the write: 103 ms for 80 and
// 249 ms for 226. Both lie within the 274 ms wait at 9600, so the bytes arrive while that try is
// still running.
TEST_P(AutoCommLateAnswer, IsNotTakenForTheNextTry) {
    const int turnaround = GetParam();
    Window w;
    LineModule module(w.clock, w.sio, 1, 9600, turnaround);
    w.runScan();
    // Only the 9600 probe was answered, so whatever the later tries see stems from it.
    EXPECT_EQ(module.answered, 1);
    for (const auto& e : w.ofKind('E')) EXPECT_FALSE(e.ok) << e.rate;
    EXPECT_TRUE(w.ofKind('R').empty());
    // The 19200 try was not cut short by the stale burst.
    const auto ends = w.ofKind('E');
    const auto starts = w.ofKind('S');
    // Port 1 is scanned first, so the events follow kRates and entry 6 is 19200.
    ASSERT_GT(starts.size(), 6u);
    EXPECT_EQ(starts[6].rate, 19200);
    // The try must last its full 262 ms. A shorter one would mean that the leftover bytes had
    // ended it.
    EXPECT_EQ(ends[6].at - starts[6].at,
              static_cast<std::uint32_t>(
                  cAutoComm::ReplyWait(19200, buildProbeFrame(), cComm::kSilenceGap).count()));
    EXPECT_EQ(w.probeRatesOn(1).size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(Turnarounds, AutoCommLateAnswer, ::testing::Values(80, 150, 200, 226),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "turnaround" + std::to_string(i.param) + "ms";
                         });

TEST(AutoCommScan, AnswerAnnouncedBetweenTriesIsReportedForItsOwnTry) {
    // At 4800 a slow answer is read at the poll 150 ms after the write and announced at the poll
    // 300 ms after it, in the pause after the 298 ms wait: it still belongs to the 4800 try.
    Window w;
    // Line time 47 ms plus 80 ms turnaround is 127 ms, in time for the poll at 150 ms.
    LineModule module(w.clock, w.sio, 1, 4800, 80);
    w.runScan();
    const auto ends = w.ofKind('E');
    ASSERT_GE(ends.size(), 2u);
    // One try gives two end events here: first the timeout, then the success when the answer is
    // announced during the pause.
    const Event timedOut = ends[ends.size() - 2], answered = ends.back();
    EXPECT_EQ(timedOut.rate, 4800);
    EXPECT_FALSE(timedOut.ok);
    EXPECT_EQ(answered.rate, 4800);
    EXPECT_TRUE(answered.ok);
    EXPECT_EQ(w.Combt[static_cast<std::size_t>(w.rateSel)], "4800");
    EXPECT_EQ(w.probeRatesOn(1).back(), 4800);  // the 9600 try never started
}

// counts tells whether the scan must accept these bytes as the answer of a module.
struct AnswerCase {
    const char* name;
    Bytes bytes;
    bool counts;
};

// GoogleTest finds this by argument lookup and prints the name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// Flips one bit in the last CRC byte. Length, address, function and data remain those of a good
// reply, so only the CRC can reject it.
Bytes damagedProbeReply() {
    Bytes b = kProbeReply;
    b.back() ^= 0x01;
    return b;
}

class AutoCommAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AutoCommAnswer, OnlyACrcValidFrameCounts) {
    const AnswerCase& c = GetParam();
    Window w;
    w.sio.addPort(1);
    // Answers every write at once and at any rate, so a wrongly accepted reply would already show
    // at 300.
    w.sio.responder = [&](int port, const Bytes&) { w.sio.queueRead(port, c.bytes); };
    w.runScan();
    if (c.counts) {
        ASSERT_EQ(w.ofKind('R').size(), 1u);
        // 300 is the first rate, so an accepted answer ends the scan with the very first try.
        EXPECT_EQ(w.ofKind('E').back().rate, 300);
        EXPECT_TRUE(w.ofKind('E').back().ok);
    } else {
        EXPECT_TRUE(w.ofKind('R').empty());
        for (const auto& e : w.ofKind('E')) EXPECT_FALSE(e.ok);
        EXPECT_EQ(w.probeRatesOn(1).size(), 10u);  // every rate still tried
        EXPECT_EQ(w.portSel, 0);
    }
}

// FF FF is the start value of the Modbus CRC and therefore the CRC of an empty message, so a CRC
// check without a minimum length would let it pass. An exception reply counts, because even a
// refusal proves that a module listens at this rate.
INSTANTIATE_TEST_SUITE_P(
    Replies, AutoCommAnswer,
    ::testing::Values(AnswerCase{"SingleByte", {0x00}, false},
                      AnswerCase{"CrcOfNothing", {0xFF, 0xFF}, false},
                      AnswerCase{"DamagedLastByte", damagedProbeReply(), false},
                      AnswerCase{
                          "Noise", {0x13, 0x77, 0xF0, 0x00, 0x42, 0x99, 0x08, 0x5A, 0xC3}, false},
                      AnswerCase{"ExceptionReply", frame("00 83 02"), true}),
    [](const ::testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

// AllOK releases the engine in every scan of this file; here the other three events do as well.
class AutoCommRelease : public ::testing::TestWithParam<char> {};

// Releases the engine while it is still inside its own emit. Afterwards no further event may
// arrive and the timer must be stopped.
TEST_P(AutoCommRelease, InsideItsOwnEventIsSafe) {
    const char where = GetParam();
    Window w;
    w.sio.addPort(1);  // silent: its first try ends by the reply wait
    // Port 2 answers at the first rate, so the R case is reached soon after the silent tries on
    // port 1.
    LineModule module(w.clock, w.sio, 2, 300);
    w.releaseIn = [&](char k) {
        if (k == where) w.link.releaseDetector();
    };
    w.clickCommand1();
    // runScan would fail here, since a released engine never reports AllOK. A fixed time is
    // advanced instead, enough for a timer left running to show itself.
    w.clock.advance(10000);
    EXPECT_EQ(w.oAC(), nullptr);
    EXPECT_FALSE(w.scanDone());
    // The event that released the engine must be the last one recorded.
    EXPECT_EQ(w.events.back().kind, where);
    EXPECT_FALSE(w.Timer1.isRunning());
}

INSTANTIATE_TEST_SUITE_P(Events, AutoCommRelease, ::testing::Values('S', 'E', 'R'),
                         [](const ::testing::TestParamInfo<char>& i) {
                             return std::string(i.param == 'S'   ? "StartDetect"
                                                : i.param == 'E' ? "EndDetect"
                                                                 : "RecvData");
                         });

TEST(AutoCommScan, NewScanAfterAFindStartsAfresh) {
    Window w;
    LineModule module(w.clock, w.sio, 2, 4800);
    w.runScan();
    // scanDone looks at the last event, so the A of the first scan would end the second one at
    // once.
    w.events.clear();
    w.runScan();
    const auto ends = w.ofKind('E');
    ASSERT_FALSE(ends.empty());
    // The second scan begins at port 1 again, not at the port found before.
    EXPECT_EQ(w.ofKind('S').front().port, 1);
    EXPECT_EQ(ends.back().port, 2);
    EXPECT_EQ(ends.back().rate, 4800);
    EXPECT_TRUE(ends.back().ok);
}

}  // namespace
}  // namespace tq
