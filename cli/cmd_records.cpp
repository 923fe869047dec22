// records list|show|export: the records a bench keeps.
#include "cli/commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/output.h"
#include "cli/run.h"
#include "cli/run_record.h"
#include "device/numbers.h"
#include "formats/json.h"
#include "records/record.h"
#include "records/text.h"

namespace tq::cli {

namespace {

using Taken = std::optional<UsageError>;

std::string valuesText(const ModuleValues& v) {
    std::string t = "b";
    for (auto b : v.b) t += " " + std::to_string(b);
    t += "  offset";
    for (auto x : v.offset) t += " " + ScaledText(x, 2);
    const auto parity = v.line.parity();
    t += "  station " + std::to_string(v.station) + "  " + std::to_string(v.line.baud()) + " " +
         (parity ? parityName(*parity) : "parity code " + std::to_string(v.line.parityCode)) +
         " stop " +
         (v.line.stopTenths() ? ScaledText(v.line.stopTenths(), 1)
                              : "code " + std::to_string(v.line.stopCode)) +
         "  id " + std::to_string(v.id);
    return t;
}

// What a record says, or that it does not read whole.
std::string resultText(const Record& r) {
    const std::string& why = ResultReason(r);
    return ResultWord(r) + (r.pass && !r.unreadable ? "" : why.empty() ? "" : ": " + why);
}

void showRecord(const Record& r) {
    // Whatever a store holds, nothing in it reaches the terminal as a command.
    auto line = [](const char* key, const std::string& value) {
        char head[16];
        std::snprintf(head, sizeof head, "%-10s ", key);
        Out(head + Shown(value) + "\n");
    };
    line("run", r.run);
    line("time", r.time + " (UTC)");
    line("bench", r.bench);
    line("operator", r.operatorName);
    line("tool", r.toolVersion);
    line("kind", r.kind);
    line("port", r.port + (r.device.empty() || r.device == r.port ? "" : " (" + r.device + ")"));
    line("serial", r.serial.value_or("-"));
    line("id", r.id ? std::to_string(*r.id) : "-");
    line("result", resultText(r));
    line("before", r.before ? valuesText(*r.before) : "-");
    line("after", r.after ? valuesText(*r.after) : "-");
    // A profile file's own lines and indents, on one line.
    std::string profile = r.profile.empty() ? "-" : r.profile;
    for (char& c : profile)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    line("profile", profile);
    if (r.check) {
        const CheckResult& c = *r.check;
        std::string t = "reference " + ScaledText(std::llround(c.plan.reference * 100.0), 2) +
                        " +- " + ScaledText(std::llround(c.plan.tolerance * 100.0), 2) + " degC, " +
                        std::to_string(c.plan.samples) + " readings:";
        for (std::size_t i = 0; i < c.channels.size(); ++i) {
            const ChannelCheck& ch = c.channels[i];
            t += " CH" + std::to_string(i + 1) + " " +
                 (ch.mean ? ScaledText(std::llround(*ch.mean * 1000.0), 3) : std::string("-")) +
                 (ch.pass ? " pass" : " fail");
        }
        line("check", t + (c.pass ? "; pass" : "; fail"));
    } else {
        line("check", "-");
    }
}

// printf's %-Ns: `text` left-aligned in `width` bytes.
std::string padded(const std::string& text, std::size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

Taken takeId(Options& o, const Given& g) {
    const auto n = ParseCount(g.value, 0, 65535);
    if (!n) return g.wrong("must be a random ID 0..65535");
    o.recordId = static_cast<std::uint16_t>(*n);
    return std::nullopt;
}

Taken takeSince(Options& o, const Given& g) {
    const auto since = ParseSince(g.value);
    if (!since) return g.wrong("must be a UTC date, 2026-01-31 or 2026-01-31T08:00");
    o.since = *since;
    return std::nullopt;
}

Taken takeResult(Options& o, const Given& g) {
    if (g.value != "pass" && g.value != "fail") return g.wrong("must be pass or fail");
    o.resultPass = g.value == "pass";
    return std::nullopt;
}

constexpr ValuedOption kOptions[] = {
    {"--id", takeId}, {"--since", takeSince}, {"--result", takeResult}};

// A run's ID as the records write it, or its first characters.
bool isRunText(const std::string& t) {
    return t.size() <= 36 && std::all_of(t.begin(), t.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
           });
}

}  // namespace

std::span<const ValuedOption> RecordsOptions() { return kOptions; }

std::optional<UsageError> TakeRecordsArgs(Options& o) {
    if (o.args.empty()) return UsageError{"records: list, show RUN or export"};
    o.recordsAction = o.args[0];
    const std::size_t want = o.recordsAction == "show" ? 2 : 1;
    if (o.recordsAction != "list" && o.recordsAction != "show" && o.recordsAction != "export")
        return UsageError{"records: unknown action " + json::Quote(o.recordsAction) +
                          " (list, show RUN, export)" +
                          Suggestion(o.recordsAction, {"list", "show", "export"})};
    if (o.args.size() < want) return UsageError{"records show: which RUN?"};
    if (o.args.size() > want)
        return UsageError{"records " + o.recordsAction + ": unexpected argument " +
                          json::Quote(o.args[want])};
    if (want == 2) {
        o.recordsRun = o.args[1];
        if (!isRunText(o.recordsRun))
            return UsageError{"records show: " + json::Quote(o.recordsRun) + " is not a run"};
    }
    if (o.recordsAction == "export" && o.format == Format::Text)
        return UsageError{"records export: --format csv or --format json"};
    return std::nullopt;
}

int RunRecords(const Invocation& in) {
    const Options& o = in.o;
    auto book = OpenBook(o);
    if (!book) return kExitUsage;
    if (o.recordsAction == "show") {
        const auto r = book->findRun(o.recordsRun);
        if (!r) return (Fail("records show: " + r.error()), kExitUsage);
        if (o.format == Format::Json) Out(RecordJson(*r) + "\n");
        else if (o.format == Format::Csv) Out(RecordsCsv({*r}));
        else showRecord(*r);
        return kExitOk;
    }
    RecordQuery q;
    q.serial = o.serial;
    q.id = o.recordId;
    q.since = o.since;
    q.pass = o.resultPass;
    const auto listed = book->list(q);
    if (!listed) return (Fail(listed.error()), kExitUsage);
    const std::vector<Record>& found = *listed;
    if (o.recordsAction == "export") {
        Out(o.format == Format::Json ? RecordsJson(found) + "\n" : RecordsCsv(found));
        return kExitOk;
    }
    auto id = [](const Record& r) { return r.id ? std::to_string(*r.id) : std::string(); };
    if (o.format == Format::Json) {
        auto out = nlohmann::ordered_json::array();
        for (const auto& r : found) {
            nlohmann::ordered_json serial = nullptr, rid = nullptr;
            if (r.serial) serial = *r.serial;
            if (r.id) rid = *r.id;
            out.push_back({{"run", r.run},
                           {"time", r.time},
                           {"bench", r.bench},
                           {"operator", r.operatorName},
                           {"serial", serial},
                           {"id", rid},
                           {"result", ResultWord(r)},
                           {"kind", r.kind},
                           {"reason", ResultReason(r)}});
        }
        OutJson(out);
    } else if (o.format == Format::Csv) {
        Out("run,time,bench,operator,serial,id,kind,result,reason\n");
        for (const auto& r : found)
            Out(r.run + "," + r.time + "," + CsvField(r.bench) + "," + CsvField(r.operatorName) +
                "," + CsvField(r.serial.value_or("")) + "," + id(r) + "," + CsvField(r.kind) + "," +
                ResultWord(r) + "," + CsvField(ResultReason(r)) + "\n");
    } else {
        for (const auto& r : found) {
            const std::string why = r.pass && !r.unreadable ? "" : ResultReason(r);
            Out(Shown(r.time + "  " + r.run.substr(0, 8) + "  " + padded(r.kind, 7) + "  " +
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
