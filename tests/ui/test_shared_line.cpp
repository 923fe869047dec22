// The window on the lines benches have (a late module, another station, a USB adapter, jitter, a
// frame of the wrong shape), against the virtual module over a pty: no box ever shows a value the
// module does not hold for it, and every click ends in the module's value or a status line.
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/pty_peer.h"
#include "tests/ui/sim_tool_fixture.h"

namespace tq::test {
namespace {

// What the module below holds: --b 3901,3902,3903,3904 --offset 1,2,-3,4 --id 4321 --no-drift at
// station 1; temperatures in tenths, with the offsets added.
const QStringList kModule{"--station", "1",    "--b",  "3901,3902,3903,3904", "--offset",
                          "1,2,-3,4",  "--id", "4321", "--no-drift"};
const std::map<std::string, std::string> kHeld{
    {"Array_type_CH1", "3901"},
    {"Array_type_CH2", "3902"},
    {"Array_type_CH3", "3903"},
    {"Array_type_CH4", "3904"},
    {"just1", "1"},
    {"just2", "2"},
    {"just3", "-3"},
    {"just4", "4"},
    {"CH1", "26"},
    {"CH2", "27"},
    {"CH3", "21.9"},
    {"CH4", "27.6"},
    {"NtcTemp", "31.5"},
    {"fhGPRSaddr", "1"},
    {"random_ID", "4321"},
};
// The boxes each button fills.
const std::map<std::string, std::vector<std::string>> kFills{
    {"Command54", {"Array_type_CH1", "Array_type_CH2", "Array_type_CH3", "Array_type_CH4"}},
    {"Command22", {"just1", "just2", "just3", "just4"}},
    {"Command12", {"CH1", "CH2", "CH3", "CH4"}},
    {"Command8", {"CH1"}},
    {"Command9", {"CH2"}},
    {"Command27", {"Array_type_CH1"}},
    {"Command2", {"just1"}},
    {"Command25", {"NtcTemp"}},
    {"Command20", {"fhGPRSaddr"}},
    {"Command58", {"random_ID"}},
};
// Reads of every shape, same-shaped ones next to each other (12 and 22 both read eight registers).
const std::vector<const char*> kRound{"Command54", "Command12", "Command22", "Command8",
                                      "Command9",  "Command20", "Command58", "Command25",
                                      "Command27", "Command2"};

struct LineCase {
    const char* name;
    QStringList options;  // the line, after kModule
    std::vector<const char*> clicks;
    int gapMs;                       // between clicks; -1: each once the previous one ended
    const char* statusBeforeSecond;  // the line the second click waits for, if any
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class SharedLine : public SimWindowTest, public ::testing::WithParamInterface<LineCase> {
  protected:
    void openWindow() {
        load();
        openPort(0, 5);
        ASSERT_TRUE(portOpen());
        box("Slaveaddr")->setText("1");
    }
    // Every box holds nothing, the blank of a request, or what the module holds for it.
    void look() {
        for (const auto& [name, value] : kHeld) {
            const std::string t = box(name.c_str())->text().toStdString();
            if (t.empty() || t == " " || t == value) continue;
            if (wrong.size() < 10) wrong.push_back(name + " showed " + t + ", not " + value);
        }
    }
    template <typename Pred>
    bool runLooking(Pred pred, int timeoutMs) {
        return waitFor(
            [&] {
                look();
                return pred();
            },
            timeoutMs);
    }
    void runLookingFor(int ms) {
        runLooking([] { return false; }, ms);
    }
    bool filled(const char* button) {
        for (const std::string& b : kFills.at(button))
            if (box(b.c_str())->text().toStdString() != kHeld.at(b)) return false;
        return true;
    }
    std::vector<std::string> wrong;
};

TEST_P(SharedLine, EveryBoxShowsOnlyWhatTheModuleHolds) {
    const LineCase& c = GetParam();
    startSim(kModule + c.options);
    openWindow();
    for (std::size_t i = 0; i < c.clicks.size(); ++i) {
        SCOPED_TRACE(c.clicks[i]);
        if (i == 1 && c.statusBeforeSecond) {
            const QString status = QString::fromUtf8(c.statusBeforeSecond);
            ASSERT_TRUE(runLooking([&] { return monitor().contains(status); }, 5000))
                << monitor().right(300).toStdString();
        }
        click(c.clicks[i]);
        if (c.gapMs >= 0) {
            runLookingFor(c.gapMs);
        } else {
            EXPECT_TRUE(runLooking([&] { return filled(c.clicks[i]); }, 8000))
                << monitor().right(400).toStdString();
        }
    }
    std::set<std::string> asked(c.clicks.begin(), c.clicks.end());
    EXPECT_TRUE(runLooking(
        [&] {
            for (const std::string& b : asked)
                if (!filled(b.c_str())) return false;
            return true;
        },
        30000))
        << monitor().right(600).toStdString();
    runLookingFor(1500);  // what else may still come (a late stray frame)
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong) << "\n"
                               << monitor().right(1500).toStdString();
    EXPECT_FALSE(monitor().contains(QString::fromUtf8("未发送")));
}

std::vector<const char*> rounds(int n) {
    std::vector<const char*> out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), kRound.begin(), kRound.end());
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SharedLine,
    ::testing::Values(
        LineCase{
            "late_b_then_offsets", {"--delay", "1200"}, {"Command54", "Command22"}, 0, "无应答"},
        LineCase{"late_ch1_then_ch2", {"--delay", "1200"}, {"Command8", "Command9"}, 0, "无应答"},
        LineCase{"stray_after", {"--stray", "2", "--stray-at", "after"}, rounds(1), -1, nullptr},
        LineCase{"stray_before", {"--stray", "2", "--stray-at", "before"}, rounds(1), -1, nullptr},
        LineCase{"stray_late", {"--stray", "2", "--stray-at", "late"}, rounds(1), -1, nullptr},
        LineCase{"paced_usb_clicks_350ms", {"--pace", "--latency", "16"}, rounds(1), 350, nullptr},
        LineCase{"jitter_250_700", {"--jitter", "250-700"}, rounds(1), 350, nullptr}),
    [](const ::testing::TestParamInfo<LineCase>& p) { return std::string(p.param.name); });

// A module that answers every read with a CRC-valid frame one byte too long for it: never shown,
// and each click ends in the status that says so.
TEST_F(SharedLine, AFrameOfTheWrongLengthIsNeverShown) {
    PtyPeer peer;
    sio_setPortMap({{1, peer.path()}});
    openWindow();
    for (const char* button : {"Command54", "Command8", "Command20"}) {
        SCOPED_TRACE(button);
        const qsizetype said = monitor().count(QString::fromUtf8("未显示: 功能码、字节数或长度"));
        click(button);
        const Bytes request = peer.take(8);
        ASSERT_EQ(request.size(), 8u);
        const std::size_t words = request[5];
        std::string reply =
            GetHEXString(Bytes{request[0], 0x03, static_cast<std::uint8_t>(2 * words)});
        for (std::size_t i = 0; i < 2 * words + 1; ++i) reply += " 0F";
        peer.reply(reply);
        EXPECT_TRUE(runLooking(
            [&] {
                return monitor().count(QString::fromUtf8("未显示: 功能码、字节数或长度")) > said;
            },
            5000))
            << monitor().right(400).toStdString();
        for (const std::string& b : kFills.at(button))
            EXPECT_TRUE(box(b.c_str())->text().trimmed().isEmpty()) << b;
        // The request stays owed to its time; the next click waits for it.
        runLookingFor(2200);
    }
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// On a line that is never quiet the port object never sees the silence that ends a reply: each
// click still ends, in its no-reply line, and the next one goes out after it.
TEST_F(SharedLine, ALineThatIsNeverQuietEndsEveryClickInAStatus) {
    startSim(kModule + QStringList{"--noise", "25"});
    openWindow();
    click("Command54");
    click("Command22");
    const QString none = QString::fromUtf8("无应答");
    EXPECT_TRUE(runLooking([&] { return monitor().count(none) == 2; }, 15000))
        << monitor().right(400).toStdString();
    EXPECT_EQ(monitor().count(QString::fromUtf8("发送: ")), 2);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

}  // namespace
}  // namespace tq::test
