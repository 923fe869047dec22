// write: each NAME=VALUE written and read back at once.
#include "cli/commands.h"

#include <algorithm>
#include <cstdio>

#include "cli/output.h"
#include "cli/run.h"
#include "device/numbers.h"
#include "device/registers.h"
#include "device/words.h"
#include "formats/json.h"

namespace tq::cli {

namespace {

// Register and the value it should hold after a write item, for the read-back.
struct Expect {
    std::string name;
    std::uint16_t address;
    std::uint16_t word;
};

std::string wordText(const std::string& name, std::uint16_t w) {
    if (name.rfind("offset", 0) == 0) return ScaledText(static_cast<std::int16_t>(w), 2);
    if (name == "baud") return std::to_string(BaudOfCode(w));
    if (name == "parity")
        return w <= 2 ? parityName(static_cast<LineParity>(w)) : std::to_string(w);
    if (name == "stop") return StopText(StopTenthsOfCode(w));
    return std::to_string(w);
}

nlohmann::ordered_json wordJson(const std::string& name, std::uint16_t w) {
    if (name.rfind("offset", 0) == 0) return json::Scaled(static_cast<std::int16_t>(w), 2);
    if (name == "baud") return BaudOfCode(w);
    if (name == "parity") return wordText(name, w);
    if (name == "stop") return StopJson(StopTenthsOfCode(w));
    return w;
}

}  // namespace

std::optional<UsageError> TakeWriteArgs(Options& o) {
    if (o.args.empty()) return UsageError{"write: NAME=VALUE..."};
    for (const auto& a : o.args) {
        auto item = ParseWrite(a);
        if (auto* e = std::get_if<UsageError>(&item)) return *e;
        o.writes.push_back(std::get<WriteItem>(item));
    }
    return std::nullopt;
}

int RunWrite(const Invocation& in) {
    const Options& o = in.o;
    Session& s = *in.session;
    Tq417Client& c = *s.client;
    bool lineWritten = false;
    std::vector<Group> groups;
    std::vector<std::string> differ;
    for (const auto& w : o.writes) {
        std::vector<Expect> expect;
        Result r;
        if (w.name == "b" || w.name == "offset") {
            const std::uint16_t base = w.name == "b" ? reg::kBValue : reg::kOffset;
            r = c.master().writeMultiple(c.station(), base, w.words);
            for (std::uint16_t i = 0; i < 4; ++i)
                expect.push_back({w.name + std::to_string(i + 1),
                                  static_cast<std::uint16_t>(base + i), w.words[i]});
        } else if (w.channel >= 0) {
            const std::uint16_t base = w.name[0] == 'b' ? reg::kBValue : reg::kOffset;
            const auto addr = static_cast<std::uint16_t>(base + w.channel);
            r = c.master().writeSingle(c.station(), addr, w.words[0]);
            expect.push_back({w.name, addr, w.words[0]});
        } else if (w.name == "station") {
            // The module answers at its new address at once; the client follows it.
            r = c.writeStation(w.words[0]);
            expect.push_back({w.name, reg::kStationAddress, w.words[0]});
        } else {
            const std::uint16_t addr = w.name == "baud"     ? reg::kBaudRate
                                       : w.name == "parity" ? reg::kParity
                                                            : reg::kStopBits;
            r = c.master().writeSingle(c.station(), addr, w.words[0]);
            expect.push_back({w.name, addr, w.words[0]});
            lineWritten = true;
        }
        if (!r.ok()) return Failed("write " + w.name, r);
        // Read back at once, so a later write of the same register is not taken for a mismatch.
        for (const auto& e : expect) {
            std::vector<std::uint16_t> got;
            r = c.master().readHolding(c.station(), e.address, 1, got);
            // The write's reply came from the module, so it holds the new address: say where it
            // went silent, not only that a read did.
            if (!r.ok() && w.name == "station" && r.outcome != Outcome::Cancelled)
                return Failed("the module took station " + std::to_string(e.word) +
                                  " and did not answer the read-back there",
                              r);
            if (!r.ok()) return Failed("reading back " + e.name, r);
            const std::string text = wordText(e.name, got[0]);
            groups.push_back(Group{e.name, wordJson(e.name, got[0]), {{e.name, text, text}}});
            if (got[0] != e.word)
                differ.push_back(e.name + " was written as " + wordText(e.name, e.word) +
                                 " but the module holds " + text);
        }
    }
    const nlohmann::ordered_json extra{{"restart_needed", lineWritten}};
    // A name written twice shows its last value once.
    std::vector<Group> shown;
    for (auto it = groups.rbegin(); it != groups.rend(); ++it)
        if (std::none_of(shown.begin(), shown.end(),
                         [&](const Group& g) { return g.key == it->key; }))
            shown.insert(shown.begin(), *it);
    Print(o.format, shown, extra);
    if (lineWritten)
        std::fprintf(stderr, "tq417-cli: the line settings take effect at `restart`\n");
    for (const auto& d : differ) Fail("read-back differs: " + d);
    return differ.empty() ? kExitOk : kExitMismatch;
}

}  // namespace tq::cli
