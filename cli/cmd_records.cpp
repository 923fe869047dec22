// records list|show|export|summary: the records a bench keeps, and how many passed.
#include "cli/commands.h"

#include <algorithm>
#include <cstdio>

#include "cli/output.h"
#include "cli/run.h"
#include "cli/run_record.h"
#include "device/numbers.h"
#include "formats/csv.h"
#include "formats/json.h"
#include "records/record.h"
#include "records/summary.h"
#include "records/text.h"

namespace tq::cli {

namespace {

using Taken = std::optional<UsageError>;

std::string valuesText(const ModuleValues& v) {
    std::string t = "b";
    for (auto b : v.b) t += " " + std::to_string(b);
    t += "  offset";
    for (auto x : v.offset) t += " " + fixedText(x, 2);
    // A parity or stop code without a known meaning is shown as its raw number, so a record of odd
    // settings can still be read. stopTenths() gives 0 for such a stop code.
    const auto parity = v.line.parity();
    t += "  station " + std::to_string(v.station) + "  " + std::to_string(v.line.baud()) + " " +
         (parity ? parityName(*parity) : "parity code " + std::to_string(v.line.parityCode)) +
         " stop " +
         (v.line.stopTenths() ? scaledText(v.line.stopTenths(), 1)
                              : "code " + std::to_string(v.line.stopCode)) +
         "  id " + std::to_string(v.id);
    return t;
}

// What a record says, or that it does not read whole.
std::string resultText(const Record& r) {
    // A record that passed and reads whole shows the word alone. Otherwise the reason follows
    // after a colon, if there is one; an unreadable record gets it even when it is marked as
    // passed.
    const std::string& why = resultReason(r);
    return resultWord(r) + (r.pass && !r.unreadable ? "" : why.empty() ? "" : ": " + why);
}

void showRecord(const Record& r) {
    // Whatever a store holds, nothing in it reaches the terminal as a command.
    auto line = [](const char* key, const std::string& value) {
        // Ten columns for the key and one space, 11 characters in all, fit the buffer as long as
        // no key is longer than 14.
        char head[16];
        std::snprintf(head, sizeof head, "%-10s ", key);
        out(head + shown(value) + "\n");
    };
    line("run", r.run);
    line("time", r.time + " (UTC)");
    line("bench", r.bench);
    line("operator", r.operatorName);
    line("tool", r.toolVersion);
    line("kind", r.kind);
    // The device is added in brackets only when it says more than the port's name does.
    line("port", r.port + (r.device.empty() || r.device == r.port ? "" : " (" + r.device + ")"));
    line("serial", r.serial.value_or("-"));
    line("id", r.id ? std::to_string(*r.id) : "-");
    line("result", resultText(r));
    line("before", r.before ? valuesText(*r.before) : "-");
    line("after", r.after ? valuesText(*r.after) : "-");
    // A profile file's own lines and indents, on one line.
    std::string profile = r.profile.empty() ? "-" : r.profile;
    // Done before line() passes the text to shown(), so that line breaks and tabs become plain
    // spaces. Each character is replaced by one space, so runs of indents stay as wide as they
    // were.
    for (char& c : profile)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    line("profile", profile);
    if (r.check) {
        const CheckResult& c = *r.check;
        std::string t = "reference " + hundredthsText(c.plan.reference) + " +- " +
                        hundredthsText(c.plan.tolerance) + " degC, " +
                        std::to_string(c.plan.samples) + " readings:";
        for (std::size_t i = 0; i < c.channels.size(); ++i) {
            const ChannelCheck& ch = c.channels[i];
            // A channel without a mean shows "-" in its place and still gets its pass or fail.
            t += " CH" + std::to_string(i + 1) + " " +
                 (ch.mean ? hundredthsText(*ch.mean) : std::string("-")) +
                 (ch.pass ? " pass" : " fail");
        }
        line("check", t + (c.pass ? "; pass" : "; fail"));
    } else {
        line("check", "-");
    }
}

// printf's %-Ns: `text` left-aligned in `width` bytes.
std::string padded(const std::string& text, std::size_t width) {
    // Counts bytes, not terminal columns, and never cuts: text already at the width or over it
    // comes back unchanged. The summary's keys, which may be CJK, are measured with columns()
    // instead.
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// The columns UTF-8 text takes on a terminal: two for a CJK or full-width character, else one.
std::size_t columns(const std::string& text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the sequence. A stray continuation byte, 0x80..0xBF,
        // falls in the first case and counts as one column, so i moves forward whatever the bytes
        // are.
        const std::size_t len = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Keeps the lead byte's own bits; each later byte adds six. For 王, bytes E7 8E 8B: 0xE7 &
        // 0x0F is 7, then 0x1CE, then 0x738B, which lies in 0x2E80..0xA4CF and takes two columns.
        char32_t c = len == 1 ? lead : lead & (0x7Fu >> len);
        // The bound on i + k stops a sequence cut off at the end of the text from reading past it.
        for (std::size_t k = 1; k < len && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
        n += wide ? 2 : 1;
        i += len;
    }
    return n;
}

// The limit 65535 makes the cast to 16 bits free of loss; 0 is accepted as an ID.
Taken takeId(Options& o, const Given& g) {
    const auto n = parseCount(g.value, 0, 65535);
    if (!n) return g.wrong("must be a random ID 0..65535");
    o.recordId = static_cast<std::uint16_t>(*n);
    return std::nullopt;
}

Taken takeSince(Options& o, const Given& g) {
    const auto since = parseSince(g.value);
    if (!since) return g.wrong("must be a UTC date, 2026-01-31 or 2026-01-31T08:00");
    o.since = *since;
    return std::nullopt;
}

Taken takeResult(Options& o, const Given& g) {
    // Tested first because only a bool is stored: without this, any other word would count as
    // fail.
    if (g.value != "pass" && g.value != "fail") return g.wrong("must be pass or fail");
    o.resultPass = g.value == "pass";
    return std::nullopt;
}

// Shared by takeBy and showSummary, so the word given to --by is also the heading of the key
// column. The message in takeBy spells the words out and has to be changed along with this table.
constexpr std::pair<const char*, TallyBy> kTallyBy[] = {
    {"day", TallyBy::Day}, {"bench", TallyBy::Bench}, {"operator", TallyBy::Operator}};

// The names are collected on the way through the table, so the list for suggestion() is complete
// when no entry has matched.
Taken takeBy(Options& o, const Given& g) {
    std::vector<std::string> names;
    for (const auto& [name, by] : kTallyBy) {
        if (g.value == name) return (o.tallyBy = by, std::nullopt);
        names.push_back(name);
    }
    return g.wrong("must be day, bench or operator" + suggestion(g.value, names));
}

constexpr ValuedOption kOptions[] = {
    {"--id", takeId}, {"--since", takeSince}, {"--result", takeResult}, {"--by", takeBy}};

// The tally's groups, as a table, a JSON array ({"day": "2026-01-02", "pass": 3, ...}) or CSV.
void showSummary(const std::vector<Record>& found, const Options& o) {
    // Groups by day when --by was not given. Only the table form adds a total; JSON and CSV carry
    // the three counts alone.
    const TallyBy by = o.tallyBy.value_or(TallyBy::Day);
    const char* keyName = "day";
    for (const auto& [name, b] : kTallyBy)
        if (b == by) keyName = name;
    const std::vector<Tally> tallies = tallyRecords(found, by);
    if (o.format == Format::Json) {
        auto out = nlohmann::ordered_json::array();
        for (const Tally& t : tallies)
            out.push_back({{keyName, t.key},
                           {"pass", t.pass},
                           {"fail", t.fail},
                           {"incomplete", t.incomplete}});
        outJson(out);
    } else if (o.format == Format::Csv) {
        out(std::string(keyName) + ",pass,fail,incomplete\n");
        for (const Tally& t : tallies)
            out(csvField(t.key) + "," + std::to_string(t.pass) + "," + std::to_string(t.fail) +
                "," + std::to_string(t.incomplete) + "\n");
    } else {
        // The key column as wide as its longest entry on a terminal: 王工 takes four columns.
        std::vector<std::string> keys;
        std::size_t width = std::string(keyName).size();
        for (const Tally& t : tallies) {
            // An empty key shows as "-" in the table but stays empty in JSON and CSV. The width is
            // taken from the text after shown(), since that is what is printed.
            keys.push_back(t.key.empty() ? "-" : shown(t.key));
            width = std::max(width, columns(keys.back()));
        }
        auto row = [&](const std::string& key, const std::string& pass, const std::string& fail,
                       const std::string& incomplete, const std::string& total) {
            char counts[64];
            std::snprintf(counts, sizeof counts, "  %5s  %5s  %10s  %5s\n", pass.c_str(),
                          fail.c_str(), incomplete.c_str(), total.c_str());
            // width is at least that of the heading and of every key, so the subtraction cannot go
            // below zero. Under the heading "operator", width 8, 王工 takes 6 bytes but 4 columns
            // and gets 4 spaces; counted in bytes it would get 2 and the numbers would shift.
            out(key + std::string(width - columns(key), ' ') + counts);
        };
        // Without any group the table prints nothing, not even its heading; CSV still writes its
        // heading, and JSON an empty array.
        if (tallies.empty()) return;
        row(keyName, "pass", "fail", "incomplete", "total");
        for (std::size_t i = 0; i < tallies.size(); ++i) {
            const Tally& t = tallies[i];
            row(keys[i], std::to_string(t.pass), std::to_string(t.fail),
                std::to_string(t.incomplete), std::to_string(t.total()));
        }
    }
}

// A run's ID as the records write it, or its first characters.
bool isRunText(const std::string& t) {
    // Only the form is tested: lower-case hexadecimal digits and "-", up to 36 characters. Whether
    // a run matches is left to findRun.
    return t.size() <= 36 && std::all_of(t.begin(), t.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
           });
}

}  // namespace

std::span<const ValuedOption> recordsOptions() { return kOptions; }

// Checks the action, then what goes with it. The options must already have been taken, because
// --by and --format are judged here against the action.
std::optional<UsageError> takeRecordsArgs(Options& o) {
    if (o.args.empty()) return UsageError{"records: list, show RUN, export or summary"};
    o.recordsAction = o.args[0];
    // Counts the action itself: show needs its RUN as well, the others stand alone. args[want] is
    // therefore the first argument too many.
    const std::size_t want = o.recordsAction == "show" ? 2 : 1;
    if (o.recordsAction != "list" && o.recordsAction != "show" && o.recordsAction != "export" &&
        o.recordsAction != "summary")
        return UsageError{"records: unknown action " + json::quote(o.recordsAction) +
                          " (list, show RUN, export, summary)" +
                          suggestion(o.recordsAction, {"list", "show", "export", "summary"})};
    if (o.tallyBy && o.recordsAction != "summary")
        return UsageError{"records " + o.recordsAction + ": --by belongs to records summary"};
    // Only show can get here with too few, since args is not empty and the other actions need just
    // one.
    if (o.args.size() < want) return UsageError{"records show: which RUN?"};
    if (o.args.size() > want)
        return UsageError{"records " + o.recordsAction + ": unexpected argument " +
                          json::quote(o.args[want])};
    if (want == 2) {
        o.recordsRun = o.args[1];
        if (!isRunText(o.recordsRun))
            return UsageError{"records show: " + json::quote(o.recordsRun) + " is not a run"};
    }
    // runRecords relies on this: its export writes CSV for every format other than JSON.
    if (o.recordsAction == "export" && o.format == Format::Text)
        return UsageError{"records export: --format csv or --format json"};
    return std::nullopt;
}

// show looks up one run by its ID; list, export and summary share one query and differ only in how
// they print what it finds.
int runRecords(const Invocation& in) {
    const Options& o = in.o;
    auto book = openBook(o);
    if (!book) return kExitUsage;
    // Handled before the query is built, so --serial, --id, --since and --result have no effect on
    // show.
    if (o.recordsAction == "show") {
        const auto r = book->findRun(o.recordsRun);
        if (!r) return (fail("records show: " + r.error()), kExitUsage);
        if (o.format == Format::Json) out(recordJson(*r) + "\n");
        else if (o.format == Format::Csv) out(recordsCsv({*r}));
        else showRecord(*r);
        return kExitOk;
    }
    // The filters are handed over as the options hold them, so export and summary cover the same
    // records that list shows for the same options.
    RecordQuery q;
    q.serial = o.serial;
    q.id = o.recordId;
    q.since = o.since;
    q.pass = o.resultPass;
    const auto listed = book->list(q);
    if (!listed) return (fail(listed.error()), kExitUsage);
    const std::vector<Record>& found = *listed;
    if (o.recordsAction == "summary") return (showSummary(found, o), kExitOk);
    if (o.recordsAction == "export") {
        out(o.format == Format::Json ? recordsJson(found) + "\n" : recordsCsv(found));
        return kExitOk;
    }
    // Empty when the record has no ID, which suits the CSV column; the text form puts "-" there
    // itself.
    auto id = [](const Record& r) { return r.id ? std::to_string(*r.id) : std::string(); };
    if (o.format == Format::Json) {
        // This array hides the function out() inside the branch, which is why it is printed with
        // outJson.
        auto out = nlohmann::ordered_json::array();
        for (const auto& r : found) {
            // Both start as null and are filled only when the record has the value, so each object
            // has the same keys and a missing ID differs from ID 0.
            nlohmann::ordered_json serial = nullptr, rid = nullptr;
            if (r.serial) serial = *r.serial;
            if (r.id) rid = *r.id;
            out.push_back({{"run", r.run},
                           {"time", r.time},
                           {"bench", r.bench},
                           {"operator", r.operatorName},
                           {"serial", serial},
                           {"id", rid},
                           {"result", resultWord(r)},
                           {"kind", r.kind},
                           {"reason", resultReason(r)}});
        }
        outJson(out);
    } else if (o.format == Format::Csv) {
        out("run,time,bench,operator,serial,id,kind,result,reason\n");
        for (const auto& r : found)
            out(r.run + "," + r.time + "," + csvField(r.bench) + "," + csvField(r.operatorName) +
                "," + csvField(r.serial.value_or("")) + "," + id(r) + "," + csvField(r.kind) + "," +
                resultWord(r) + "," + csvField(resultReason(r)) + "\n");
    } else {
        for (const auto& r : found) {
            // The text form leaves the reason out for a whole record that passed; JSON and CSV
            // give resultReason for each record.
            const std::string why = r.pass && !r.unreadable ? "" : resultReason(r);
            out(shown(r.time + "  " + r.run.substr(0, 8) + "  " + padded(r.kind, 7) + "  " +
                      (r.unreadable ? "????"
                       : r.pass     ? "pass"
                                    : "FAIL") +
                      "  " + r.bench + "  " + (r.operatorName.empty() ? "-" : r.operatorName) +
                      "  " + r.serial.value_or("-") + "  id " + (r.id ? id(r) : "-") +
                      (why.empty() ? "" : "  " + why)) +
                "\n");
        }
    }
    return kExitOk;
}

}  // namespace tq::cli
