/*
 * Turns records into text and reads parts of them back. valuesValue and checkValue build ordered
 * JSON trees that serve both the text a row keeps and the whole-record export, so the two share
 * one layout. parseValuesJson and parseCheckJson reverse the stored forms and give nullopt at the
 * first member that does not fit, with no partial result. The CSV side pairs a header with rows by
 * column position alone. The run ID, login name and host name functions stand apart and supply
 * values for new records.
 */
#include "records/record.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "formats/csv.h"
#include "formats/json.h"
#include "procedures/report_cells.h"

#include <nlohmann/json.hpp>

namespace tq {

// Unreadable outranks pass: a row whose check text does not parse can still carry pass = true from
// its result column.
const char* resultWord(const Record& r) {
    return r.unreadable ? "unreadable" : r.pass ? "pass" : "fail";
}

// The reference points into r, so it lasts no longer than the record does.
const std::string& resultReason(const Record& r) { return r.unreadable ? *r.unreadable : r.reason; }

std::string newRunId() {
    std::random_device rd;
    std::uint8_t b[16];
    for (std::size_t i = 0; i < sizeof b; i += 4) {
        const std::uint32_t w = rd();
        // Shifting takes the low byte first whatever the machine's byte order: 0x11223344 fills
        // 44, 33, 22, 11.
        for (std::size_t k = 0; k < 4; ++k) b[i + k] = static_cast<std::uint8_t>(w >> (8 * k));
    }
    // The high half of byte 6 becomes the version, so 0xAB turns into 0x4B; the top two bits of
    // byte 8 become the variant 10, so 0xFF turns into 0xBF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < 16; ++i) {
        // Hyphens before these bytes group the digits 8-4-4-4-12, 36 characters in total. The
        // record query takes a run of that length as a whole ID and a different length as a
        // prefix.
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hex[b[i] >> 4];
        s += hex[b[i] & 15];
    }
    return s;
}

namespace {

using json::Value;

// A missing member and one of the wrong type both give null, so callers need one test. JSON null
// counts as the wrong type here.
const Value* field(const Value& o, std::string_view key, Value::Type type) {
    const Value* v = o.find(key);
    return v && v->type == type ? v : nullptr;
}

// Guards the casts to integer types, which are undefined for a double out of range. Null fails,
// 12.5 fails the floor test, and both bounds are allowed.
bool wholeIn(const Value* v, double lo, double hi) {
    return v && v->number == std::floor(v->number) && v->number >= lo && v->number <= hi;
}

}  // namespace

namespace {

// The line settings go out twice: decoded for people and as raw codes. parseValuesJson reads back
// the codes alone, so a code with no decoded meaning, shown as null, still survives the round
// trip.
nlohmann::ordered_json valuesValue(const ModuleValues& v) {
    auto offsets = nlohmann::ordered_json::array();
    for (const auto x : v.offset) offsets.push_back(json::scaled(x, 2));
    const auto parity = v.line.parity();
    const int stop = v.line.stopTenths();
    nlohmann::ordered_json out{
        {"b", v.b}, {"offset", offsets}, {"station", v.station}, {"baud", v.line.baud()}};
    out["parity"] = parity ? nlohmann::ordered_json(parityName(*parity)) : nullptr;
    // The stop length is in tenths, so 15 stands for 1.5; a value other than these three is
    // written as null.
    out["stop"] = stop == 10 || stop == 15 || stop == 20 ? json::scaled(stop, 1) : nullptr;
    out["baud_code"] = v.line.baudCode;
    out["parity_code"] = v.line.parityCode;
    out["stop_code"] = v.line.stopCode;
    out["id"] = v.id;
    return out;
}

nlohmann::ordered_json checkValue(const CheckResult& c) {
    auto channels = nlohmann::ordered_json::array();
    for (const ChannelCheck& ch : c.channels)
        channels.push_back({{"mean", ch.mean ? json::number(*ch.mean) : nullptr},
                            {"samples", ch.samples},
                            {"pass", ch.pass}});
    return {{"reference", json::number(c.plan.reference)},
            {"tolerance", json::number(c.plan.tolerance)},
            {"samples", c.plan.samples},
            {"pass", c.pass},
            {"channels", channels}};
}

}  // namespace

std::string valuesJson(const ModuleValues& v) { return json::dump(valuesValue(v)); }

std::optional<ModuleValues> parseValuesJson(std::string_view text) {
    json::ParseError pe;
    const auto doc = json::parse(text, pe);
    if (!doc || doc->type != Value::Type::Object) return std::nullopt;
    ModuleValues v;
    const Value* b = field(*doc, "b", Value::Type::Array);
    const Value* o = field(*doc, "offset", Value::Type::Array);
    // The lengths must match before the loop indexes the parsed items by position.
    if (!b || !o || b->items.size() != v.b.size() || o->items.size() != v.offset.size())
        return std::nullopt;
    for (std::size_t i = 0; i < v.b.size(); ++i) {
        if (!wholeIn(&b->items[i], 0, 65535) || o->items[i].type != Value::Type::Number)
            return std::nullopt;
        v.b[i] = static_cast<std::uint16_t>(b->items[i].number);
        // Offsets are held in hundredths. Rounding matters because 1.15 * 100 comes out just under
        // 115 in binary, and a plain cast would store 114.
        const double h = std::round(o->items[i].number * 100.0);
        if (h < -32768 || h > 32767) return std::nullopt;
        v.offset[i] = static_cast<std::int16_t>(h);
    }
    const Value* st = field(*doc, "station", Value::Type::Number);
    const Value* bc = field(*doc, "baud_code", Value::Type::Number);
    const Value* pc = field(*doc, "parity_code", Value::Type::Number);
    const Value* sc = field(*doc, "stop_code", Value::Type::Number);
    const Value* id = field(*doc, "id", Value::Type::Number);
    // Covers absent members too, since wholeIn rejects null; the dereferences below depend on this
    // loop.
    for (const Value* w : {st, bc, pc, sc, id})
        if (!wholeIn(w, 0, 65535)) return std::nullopt;
    v.station = static_cast<std::uint16_t>(st->number);
    v.line.baudCode = static_cast<std::uint16_t>(bc->number);
    v.line.parityCode = static_cast<std::uint16_t>(pc->number);
    v.line.stopCode = static_cast<std::uint16_t>(sc->number);
    v.id = static_cast<std::uint16_t>(id->number);
    return v;
}

std::string checkJson(const CheckResult& c) { return json::dump(checkValue(c)); }

// The pass flags are taken as stored, not worked out again from the means and the tolerance, so an
// old verdict stays what it was.
std::optional<CheckResult> parseCheckJson(std::string_view text) {
    json::ParseError pe;
    const auto doc = json::parse(text, pe);
    if (!doc || doc->type != Value::Type::Object) return std::nullopt;
    CheckResult c;
    const Value* ref = field(*doc, "reference", Value::Type::Number);
    const Value* tol = field(*doc, "tolerance", Value::Type::Number);
    const Value* n = field(*doc, "samples", Value::Type::Number);
    const Value* pass = field(*doc, "pass", Value::Type::Bool);
    const Value* chs = field(*doc, "channels", Value::Type::Array);
    if (!ref || !tol || !wholeIn(n, 0, 1e6) || !pass || !chs ||
        chs->items.size() != c.channels.size())
        return std::nullopt;
    c.plan = AccuracyCheck{ref->number, tol->number, static_cast<int>(n->number)};
    c.pass = pass->boolean;
    for (std::size_t i = 0; i < c.channels.size(); ++i) {
        const Value& ch = chs->items[i];
        if (ch.type != Value::Type::Object) return std::nullopt;
        // Looked up with find rather than field because null is a valid mean: it leaves the
        // optional empty, while a missing member or another type refuses the whole text.
        const Value* mean = ch.find("mean");
        const Value* cn = field(ch, "samples", Value::Type::Number);
        const Value* cp = field(ch, "pass", Value::Type::Bool);
        if (!mean || !wholeIn(cn, 0, 1e6) || !cp) return std::nullopt;
        if (mean->type == Value::Type::Number) c.channels[i].mean = mean->number;
        else if (mean->type != Value::Type::Null) return std::nullopt;
        c.channels[i].samples = static_cast<int>(cn->number);
        c.channels[i].pass = cp->boolean;
    }
    return c;
}

// The store's seq is left out, and an unreadable row shows itself through result and reason.
std::string recordJson(const Record& r) {
    nlohmann::ordered_json head{
        {"run", r.run}, {"time", r.time}, {"bench", r.bench}, {"operator", r.operatorName}};
    head["serial"] = r.serial ? nlohmann::ordered_json(*r.serial) : nullptr;
    head["id"] = r.id ? nlohmann::ordered_json(*r.id) : nullptr;
    head["result"] = resultWord(r);
    head["reason"] = resultReason(r);
    head["kind"] = r.kind;
    head["tool_version"] = r.toolVersion;
    head["port"] = r.port;
    head["device"] = r.device;
    head["before"] = r.before ? valuesValue(*r.before) : nullptr;
    head["after"] = r.after ? valuesValue(*r.after) : nullptr;
    // The profile is kept as the JSON it was, byte for byte (its own numbers and spacing), so it
    // goes in after the members before it; anything that is not JSON is shown as a string.
    json::ParseError pe;
    const bool profileJson = !r.profile.empty() && json::parse(r.profile, pe);
    std::string s = json::dump(head);
    // The head has members already, so the appended text can start with a comma; the last line
    // puts the brace back after the check.
    s.pop_back();  // the closing brace
    s += ",\"profile\":" + (r.profile.empty() ? std::string("null")
                            : profileJson     ? r.profile
                                              : json::dump(r.profile));
    const nlohmann::ordered_json check = r.check ? checkValue(*r.check) : nullptr;
    return s + ",\"check\":" + json::dump(check) + "}";
}

// The column order here must match recordCsvRow cell for cell, and it differs from the member
// order of recordJson. Neither string ends in a newline; recordsCsv adds it.
std::string recordCsvHeader() {
    return "run,time,bench,operator,tool_version,kind,port,device,serial,id," +
           reportValuesHeader() + ",profile,result,reason," + reportCheckHeader();
}

std::string recordCsvRow(const Record& r) {
    std::string row;
    for (const std::string* f :
         {&r.run, &r.time, &r.bench, &r.operatorName, &r.toolVersion, &r.kind, &r.port, &r.device})
        row += csvField(*f) + ",";
    // An absent serial or id still gets its comma, which keeps the later columns in place.
    row += (r.serial ? csvField(*r.serial) : "") + "," + (r.id ? std::to_string(*r.id) : "");
    row += "," + reportValueCells(r.before ? &*r.before : nullptr, r.after ? &*r.after : nullptr);
    row += "," + csvField(r.profile) + "," + resultWord(r) + "," + csvField(resultReason(r));
    return row + "," + reportCheckCells(r.check ? &*r.check : nullptr);
}

// Puts one record on a line, with the separator before each record but the first, so no comma
// trails.
std::string recordsJson(const std::vector<Record>& records) {
    std::string out = "[";
    for (std::size_t i = 0; i < records.size(); ++i)
        out += (i ? ",\n" : "\n") + recordJson(records[i]);
    return out + (records.empty() ? "]" : "\n]");
}

std::string recordsCsv(const std::vector<Record>& records) {
    std::string out = recordCsvHeader() + "\n";
    for (const auto& r : records) out += recordCsvRow(r) + "\n";
    return out;
}

// The first variable that is set and not empty wins, so TQ417_OPERATOR overrides the system's
// names. `from` is written on success alone; a caller must initialise its pointer.
std::string loginName(const char** from) {
    for (const char* name : {"TQ417_OPERATOR", "USER", "USERNAME", "LOGNAME"})
        if (const char* v = std::getenv(name); v && *v) {
            if (from) *from = name;
            return v;
        }
    return "";
}

std::string hostName() {
#ifdef _WIN32
    if (const char* v = std::getenv("COMPUTERNAME"); v && *v) return v;
    return "";
#else
    // The zeroed buffer and the length one short keep a terminator in place even when a long name
    // is cut.
    char buf[256] = "";
    if (gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
#endif
}

}  // namespace tq
