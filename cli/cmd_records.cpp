// records list|show|export: the records a bench keeps.
#include "cli/commands.h"

#include <cmath>
#include <cstdio>

#include "cli/output.h"
#include "cli/run.h"
#include "cli/run_record.h"
#include "device/numbers.h"
#include "master/json.h"
#include "records/record.h"

namespace tq::cli {

namespace {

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

void showRecord(const Record& r) {
    auto line = [](const char* key, const std::string& value) {
        std::printf("%-10s %s\n", key, value.c_str());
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
    line("result", r.pass ? "pass" : "fail" + (r.reason.empty() ? "" : ": " + r.reason));
    line("before", r.before ? valuesText(*r.before) : "-");
    line("after", r.after ? valuesText(*r.after) : "-");
    line("profile", r.profile.empty() ? "-" : r.profile);
    if (r.check) {
        const CheckResult& c = *r.check;
        std::string t =
            "reference " +
            ScaledText(static_cast<std::int32_t>(std::llround(c.plan.reference * 100.0)), 2) +
            " +- " +
            ScaledText(static_cast<std::int32_t>(std::llround(c.plan.tolerance * 100.0)), 2) +
            " degC, " + std::to_string(c.plan.samples) + " readings:";
        for (std::size_t i = 0; i < c.channels.size(); ++i) {
            const ChannelCheck& ch = c.channels[i];
            t +=
                " CH" + std::to_string(i + 1) + " " +
                (ch.mean ? ScaledText(static_cast<std::int32_t>(std::llround(*ch.mean * 1000.0)), 3)
                         : std::string("-")) +
                (ch.pass ? " pass" : " fail");
        }
        line("check", t + (c.pass ? "; pass" : "; fail"));
    } else {
        line("check", "-");
    }
}

}  // namespace

int RunRecords(const Options& o) {
    auto book = OpenBook(o);
    if (!book) return kExitUsage;
    std::string error;
    if (o.recordsAction == "show") {
        Record r;
        if (!book->findRun(o.recordsRun, r, error))
            return (Fail("records show: " + error), kExitUsage);
        if (o.format == Format::Json) std::printf("%s\n", RecordJson(r).c_str());
        else if (o.format == Format::Csv) std::printf("%s", RecordsCsv({r}).c_str());
        else showRecord(r);
        return kExitOk;
    }
    RecordQuery q;
    q.serial = o.serial;
    q.id = o.recordId;
    q.since = o.since;
    q.pass = o.resultPass;
    std::vector<Record> found;
    if (book->list(q, found, error) != StoreStatus::Ok) return (Fail(error), kExitUsage);
    if (o.recordsAction == "export") {
        if (o.format == Format::Json) std::printf("%s\n", RecordsJson(found).c_str());
        else std::printf("%s", RecordsCsv(found).c_str());
        return std::fflush(stdout) == 0 ? kExitOk : (Fail("cannot write the output"), kExitPort);
    }
    auto id = [](const Record& r) { return r.id ? std::to_string(*r.id) : std::string(); };
    if (o.format == Format::Json) {
        std::string out = "[";
        for (std::size_t i = 0; i < found.size(); ++i) {
            const Record& r = found[i];
            out += std::string(i ? "," : "") + "{\"run\":" + json::Quote(r.run) +
                   ",\"time\":" + json::Quote(r.time) + ",\"bench\":" + json::Quote(r.bench) +
                   ",\"operator\":" + json::Quote(r.operatorName) +
                   ",\"serial\":" + (r.serial ? json::Quote(*r.serial) : "null") +
                   ",\"id\":" + (r.id ? id(r) : "null") +
                   ",\"result\":" + (r.pass ? "\"pass\"" : "\"fail\"") +
                   ",\"kind\":" + json::Quote(r.kind) + ",\"reason\":" + json::Quote(r.reason) +
                   "}";
        }
        std::printf("%s]\n", out.c_str());
    } else if (o.format == Format::Csv) {
        std::printf("run,time,bench,operator,serial,id,kind,result,reason\n");
        for (const auto& r : found)
            std::printf("%s,%s,%s,%s,%s,%s,%s,%s,%s\n", r.run.c_str(), r.time.c_str(),
                        CsvField(r.bench).c_str(), CsvField(r.operatorName).c_str(),
                        CsvField(r.serial.value_or("")).c_str(), id(r).c_str(), r.kind.c_str(),
                        r.pass ? "pass" : "fail", CsvField(r.reason).c_str());
    } else {
        for (const auto& r : found)
            std::printf("%s  %.8s  %-7s  %s  %s  %s  %s  id %s%s\n", r.time.c_str(), r.run.c_str(),
                        r.kind.c_str(), r.pass ? "pass" : "FAIL", r.bench.c_str(),
                        r.operatorName.empty() ? "-" : r.operatorName.c_str(),
                        r.serial.value_or("-").c_str(), r.id ? id(r).c_str() : "-",
                        r.pass || r.reason.empty() ? "" : ("  " + r.reason).c_str());
    }
    return std::fflush(stdout) == 0 ? kExitOk : (Fail("cannot write the output"), kExitPort);
}

}  // namespace tq::cli
