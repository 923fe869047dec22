// read: the values asked for, in one go.
#include "cli/commands.h"

#include <algorithm>

#include "cli/output.h"
#include "cli/run.h"
#include "device/fields.h"
#include "formats/json.h"

namespace tq::cli {

namespace {

// What `read` takes: the fields' words, and all of them.
const std::vector<std::string>& readNames() {
    // Built at the first call and kept for the life of the program, so the reference stays valid.
    // "all" must be in the list for takeReadArgs to accept it as a word, and is skipped there when
    // it is expanded.
    static const std::vector<std::string> names = [] {
        auto n = readWords();
        n.push_back("all");
        return n;
    }();
    return names;
}

// A field's words as `read` shows them: its channels as an array, or its one value. Channels
// that show a fault are added to `faults` (1..4).
Group fieldGroup(const ModuleField& f, const std::vector<std::uint16_t>& words,
                 std::vector<int>& faults) {
    // A single value is given under the field's own key. Its fault, if it shows one, is not added
    // to faults, which holds channel numbers.
    if (f.channels() == 1) {
        const FieldValue v = f.show(words);
        return Group{f.key(), fieldJson(v), {{f.key(), v.text, v.text}}};
    }
    Group g{f.key(), nlohmann::ordered_json::array(), {}};
    // The words lie channel after channel, n to each: with n = 2, the channel at index 3 is shown
    // from words 6 and 7.
    const std::size_t n = f.encoding->words;
    for (int ch = 0; ch < f.channels(); ++ch) {
        const FieldValue v = f.show(std::span(words).subspan(static_cast<std::size_t>(ch) * n, n));
        // faults is shared by all fields of the run, so a channel already listed by an earlier
        // field is not added again.
        if (v.fault && std::find(faults.begin(), faults.end(), ch + 1) == faults.end())
            faults.push_back(ch + 1);
        g.json.push_back(fieldJson(v));
        // A faulty channel keeps its shown text in the second member, but the third is left empty.
        g.fields.push_back({f.channelName(ch), v.text, v.fault ? "" : v.text});
    }
    return g;
}

}  // namespace

std::string readUsage() { return usageLine("read WHAT...", readNames()); }

// Checks the words and puts them in o.readWhat in the order given, each once. "all" adds only the
// names not yet there, so a word given before it stays in front.
std::optional<UsageError> takeReadArgs(Options& o) {
    const auto& names = readNames();
    if (o.args.empty()) {
        std::string all;
        for (const auto& n : names) all += (all.empty() ? "" : " ") + n;
        return UsageError{"read: what? (" + all + ")"};
    }
    for (const auto& w : o.args) {
        if (std::find(names.begin(), names.end(), w) == names.end())
            return UsageError{"read: unknown value " + json::quote(w) + suggestion(w, names)};
        if (w == "all") {
            for (const auto& n : names)
                if (n != "all" &&
                    std::find(o.readWhat.begin(), o.readWhat.end(), n) == o.readWhat.end())
                    o.readWhat.push_back(n);
        } else if (std::find(o.readWhat.begin(), o.readWhat.end(), w) == o.readWhat.end()) {
            o.readWhat.push_back(w);
        }
    }
    return std::nullopt;
}

// Nothing is printed until every read has succeeded, so a failure at a later word leaves no
// partial values on the output.
int runRead(const Invocation& in) {
    const Options& o = in.o;
    std::vector<Group> groups;
    std::vector<int> faults;
    bool faultsShown = false;
    for (const auto& word : o.readWhat) {
        const auto fields = fieldsReadAs(word);
        std::vector<std::vector<std::uint16_t>> words;
        const Result r = in.session->client->read(fields, words);
        if (!r.ok()) return failed("read " + word, r);
        // Several fields under one word ("line") show as one object.
        Group all{word, nlohmann::ordered_json::object(), {}};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Depends on the kind of field, not on a fault being found: when such a field was read
            // and every channel is well, the output still carries an empty "faults" list.
            faultsShown |= fields[i]->encoding->faults;
            Group g = fieldGroup(*fields[i], words[i], faults);
            all.json[g.key] = g.json;
            all.fields.insert(all.fields.end(), g.fields.begin(), g.fields.end());
            // A word that stands for one field shows that field's group directly, without an
            // object around it. The move comes last because g is still read by the lines above.
            if (fields.size() == 1) all = std::move(g);
        }
        groups.push_back(std::move(all));
    }
    auto extra = nlohmann::ordered_json::object();
    if (faultsShown) extra["faults"] = faults;
    print(o.format, groups, extra);
    return kExitOk;
}

}  // namespace tq::cli
