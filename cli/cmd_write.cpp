// write: each NAME=VALUE written and read back at once.
#include "cli/commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cli/output.h"
#include "cli/run.h"
#include "device/fields.h"

namespace tq::cli {

std::string writeUsage() {
    // "b1..b4 b=B1,B2,B3,B4 ... station baud parity stop"
    std::vector<std::string> words;
    for (const ModuleField* f : kModuleFields) {
        // Fields that cannot be typed in are left out of the usage line.
        if (!f->typedIn()) continue;
        if (f->channels() == 1) {
            words.emplace_back(f->name);
            continue;
        }
        words.push_back(f->channelName(0) + ".." + f->channelName(f->channels() - 1));
        // The cast matters because toupper is undefined for a negative char.
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(f->name[0])));
        std::string all = std::string(f->name) + "=";
        for (int ch = 0; ch < f->channels(); ++ch)
            all += (ch ? "," : "") + std::string(1, letter) + std::to_string(ch + 1);
        words.push_back(all);
    }
    return usageLine("write NAME=VALUE...", words);
}

std::optional<UsageError> takeWriteArgs(Options& o) {
    if (o.args.empty()) return UsageError{"write: NAME=VALUE..."};
    for (const auto& a : o.args) {
        // All arguments are parsed before runWrite sends anything, so a mistake in the third one
        // does not leave the first two already written.
        auto item = parseWrite(a);
        if (auto* e = std::get_if<UsageError>(&item)) return *e;
        o.writes.push_back(std::get<WriteItem>(item));
    }
    return std::nullopt;
}

int runWrite(const Invocation& in) {
    const Options& o = in.o;
    Tq417Client& c = *in.session->client;
    bool lineWritten = false;
    std::vector<Group> groups;
    std::vector<std::string> differ;
    for (const auto& w : o.writes) {
        const ModuleField& f = *w.field;
        // A channel of 0 or more addresses that one channel; a negative one means the whole field
        // with all its words.
        Result r = w.channel >= 0 ? c.writeChannel(f, w.channel, w.words[0]) : c.write(f, w.words);
        // The first failure ends the command. Writes already made stay in the module, and the
        // values read back so far are not printed.
        if (!r.ok()) return failed("write " + w.name, r, in.session->record);
        lineWritten |= f.setsLine;
        // Read back at once, so a later write of the same register is not taken for a mismatch.
        const std::size_t n = f.encoding->words;
        // Takes one channel per pass, n words each: 8 words at 2 per channel give four passes,
        // starting at words 0, 2, 4 and 6.
        for (std::size_t i = 0; i * n < w.words.size(); ++i) {
            // When one channel was named, the index into its words is not the channel number, so
            // the named channel is used.
            const int ch = w.channel >= 0 ? w.channel : static_cast<int>(i);
            const std::string name = f.channels() > 1 ? f.channelName(ch) : w.name;
            const auto want = std::span(w.words).subspan(i * n, n);
            std::vector<std::uint16_t> got;
            r = c.readChannel(f, ch, got);
            // The write's reply came from the module, so it holds the new address: say where it
            // went silent, not only that a read did.
            if (!r.ok() && f.movesStation && r.outcome != Outcome::Cancelled)
                return failed("the module took station " + std::to_string(want[0]) +
                                  " and did not answer the read-back there",
                              r, in.session->record);
            if (!r.ok()) return failed("reading back " + name, r, in.session->record);
            const FieldValue held = f.show(got);
            groups.push_back(Group{name, fieldJson(held), {{name, held.text, held.text}}});
            // Raw words are compared, not their text, and a different length counts as a
            // difference too. A mismatch is only noted, so the remaining writes still go ahead.
            if (!std::equal(want.begin(), want.end(), got.begin(), got.end()))
                differ.push_back(name + " was written as " + f.show(want).text +
                                 " but the module holds " + held.text);
        }
    }
    const nlohmann::ordered_json extra{{"restart_needed", lineWritten}};
    // A name written twice shows its last value once.
    std::vector<Group> shown;
    // Walking backwards meets the last value of a name first, and inserting at the front restores
    // the order. For b1=1 b2=2 b1=3 the result is b2=2, b1=3: the name keeps the place of its last
    // write.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it)
        if (std::none_of(shown.begin(), shown.end(),
                         [&](const Group& g) { return g.key == it->key; }))
            shown.insert(shown.begin(), *it);
    // Printed before the mismatches are reported, so the values the module really holds are shown
    // in either case.
    print(o.format, shown, extra);
    if (lineWritten)
        std::fprintf(stderr, "tq417-cli: the line settings take effect at `restart`\n");
    for (const auto& d : differ) fail("read-back differs: " + d, in.session->record);
    // Each write was acknowledged by this point, so a difference has an exit code of its own.
    return differ.empty() ? kExitOk : kExitMismatch;
}

}  // namespace tq::cli
