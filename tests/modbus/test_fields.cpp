// The field table walked against the virtual module over a pty: every readable field read whole,
// every field `write` takes written from its own text and read back, and the keys obeyed.
#include <gtest/gtest.h>

#include <map>
#include <span>

#include "device/fields.h"
#include "modbus/client.h"
#include "modbus/sio_line.h"
#include "serial/sio.h"
#include "tests/support/sim_process.h"

namespace tq {
namespace {

// What each field `write` takes is set to, as typed: none of them the module's factory value.
const std::map<std::string_view, std::string_view> kTyped{{"b", "3901"},     {"offset", "-1.25"},
                                                          {"station", "9"},  {"baud", "19200"},
                                                          {"parity", "odd"}, {"stop", "2"}};

std::span<const std::uint16_t> channelOf(const ModuleField& f, const std::vector<std::uint16_t>& w,
                                         int ch) {
    const std::size_t n = f.encoding->words;
    return std::span(w).subspan(static_cast<std::size_t>(ch) * n, n);
}

class FieldWalk : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef TQ417_SIM_PATH
        GTEST_SKIP() << "the virtual module tq417-sim is not built";
#else
        sim = std::make_unique<test::SimProcess>(TQ417_SIM_PATH,
                                                 std::vector<std::string>{"--open-channel", "2"});
        sio_setPortMap({{1, sim->link()}});
        std::string err;
        line = SioLine::open(1, LineConfig{}, err);
        ASSERT_TRUE(line) << err;
        master = std::make_unique<Master>(*line);
        client = std::make_unique<Tq417Client>(*master, 1);
#endif
    }
    // Whether the module answers at this line, in five reads with their retries.
    bool answers(const LineConfig& l) {
        std::string err;
        EXPECT_TRUE(line->reconfigure(l, err)) << err;
        std::vector<std::uint16_t> w;
        for (int i = 0; i < 5; ++i)
            if (client->read(fields::kStation, w).ok()) return true;
        return false;
    }

    std::unique_ptr<test::SimProcess> sim;
    std::unique_ptr<SioLine> line;
    std::unique_ptr<Master> master;
    std::unique_ptr<Tq417Client> client;
};

TEST_F(FieldWalk, EveryReadableFieldIsReadWhole) {
    int read = 0;
    for (const ModuleField* f : kModuleFields) {
        if (!f->readable()) continue;
        SCOPED_TRACE(testing::Message() << "field at 0x" << std::hex << f->first);
        std::vector<std::uint16_t> w;
        const Result r = client->read(*f, w);
        ASSERT_TRUE(r.ok()) << r.message();
        ASSERT_EQ(w.size(), f->count);
        ++read;
        if (f->name.empty()) continue;
        // Channel 2's sensor is open: only a field whose encoding marks faults shows it as one.
        for (int ch = 0; ch < f->channels(); ++ch) {
            const FieldValue v = f->show(channelOf(*f, w, ch));
            EXPECT_EQ(v.fault, f->encoding->faults && ch == 1) << ch;
            EXPECT_FALSE(v.text.empty());
        }
    }
    EXPECT_GE(read, 15);
}

TEST_F(FieldWalk, EveryWritableFieldIsWrittenReadBackAndTheKeysObeyed) {
    for (const ModuleField* f : kModuleFields) {
        if (!f->typedIn()) continue;
        SCOPED_TRACE(std::string(f->name));
        const auto typed = kTyped.find(f->name);
        ASSERT_NE(typed, kTyped.end()) << "no value to write";
        const auto word = f->encoding->parse(typed->second);
        ASSERT_TRUE(word);
        std::vector<std::uint16_t> held;
        ASSERT_TRUE(client->read(*f, held).ok());
        std::vector<std::uint16_t> want(f->count, *word);
        ASSERT_NE(held, want) << "the module holds that already";

        Result r = client->write(*f, want);
        ASSERT_TRUE(r.ok()) << r.message();
        ASSERT_TRUE(client->read(*f, held).ok());
        EXPECT_EQ(held, want);
        EXPECT_EQ(f->show(channelOf(*f, held, 0)).text, typed->second);

        if (f->channels() == 1) continue;
        // One channel alone, its neighbours untouched.
        want[2] = static_cast<std::uint16_t>(*word + 1);
        ASSERT_TRUE(client->writeChannel(*f, 2, want[2]).ok());
        std::vector<std::uint16_t> one;
        ASSERT_TRUE(client->readChannel(*f, 2, one).ok());
        EXPECT_EQ(one, std::vector<std::uint16_t>{want[2]});
        ASSERT_TRUE(client->read(*f, held).ok());
        EXPECT_EQ(held, want);
    }
    // The station answers at its new address at once, and the client went with it.
    EXPECT_EQ(client->station(), 9);

    // The keys are written by their commands, not typed in; the restart takes the line written
    // above and opens the reset's window, the reset goes back to 9600 8N1 at station 1.
    for (const ModuleField* f : kModuleFields) {
        if (!f->writable() || f->typedIn()) continue;
        EXPECT_TRUE(f == &fields::kRestart || f == &fields::kCommReset) << f->name;
    }
    Result r = client->write(fields::kRestart, std::array{kDefaultRestartKey});
    ASSERT_TRUE(r.ok()) << r.message();
    // A pty carries no parity bit: the module checks only the rate and the stop bits.
    ASSERT_TRUE(answers(LineConfig{19200, LineParity::None, 2}));
    r = client->write(fields::kCommReset, std::array{kDefaultResetKey});
    ASSERT_TRUE(r.ok()) << r.message();
    client->setStation(1);
    EXPECT_TRUE(answers(LineConfig{}));
}

}  // namespace
}  // namespace tq
