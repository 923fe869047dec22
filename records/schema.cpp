#include "records/schema.h"

#include <charconv>

namespace tq::schema {

namespace {

// The same table in both engines; only the row number and the append-only guard differ.
std::string recordsTable(const char* seq) {
    return std::string("CREATE TABLE records (seq ") + seq +
           ", run TEXT NOT NULL UNIQUE, time TEXT NOT NULL, bench TEXT NOT NULL, "
           "operator TEXT NOT NULL, tool_version TEXT NOT NULL, kind TEXT NOT NULL, "
           "port TEXT NOT NULL, device TEXT NOT NULL, serial TEXT, module_id INTEGER, "
           "before_values TEXT, after_values TEXT, profile TEXT NOT NULL, "
           "result TEXT NOT NULL CHECK (result IN ('pass', 'fail')), reason TEXT NOT NULL, "
           "accuracy TEXT)";
}

// One module's history and a date range are what the store is asked for.
const std::vector<std::string> kIndexes{
    "CREATE INDEX records_by_serial ON records (serial, time, seq)",
    "CREATE INDEX records_by_module_id ON records (module_id, time, seq)",
    "CREATE INDEX records_by_time ON records (time, seq)",
};

// Records a bench kept while its server was out of reach, until they are sent.
const char* kOutbox =
    "CREATE TABLE outbox (run TEXT PRIMARY KEY REFERENCES records (run), target TEXT NOT NULL)";
// Why the server refused a kept record, which then waits for someone to look rather than block the
// records behind it.
const char* kRefused = "ALTER TABLE outbox ADD COLUMN refused TEXT";
// SQLite's REPLACE deletes the row it replaces without firing a delete trigger; a row that would
// take another's run or place is refused before it gets there. (PostgreSQL's only such path,
// ON CONFLICT DO UPDATE, fires the update trigger.)
const char* kNoReplace =
    "CREATE TRIGGER records_no_replace BEFORE INSERT ON records WHEN EXISTS (SELECT 1 FROM "
    "records WHERE run = NEW.run OR seq = NEW.seq) BEGIN SELECT RAISE(ABORT, 'records are "
    "appended, never rewritten'); END";

}  // namespace

const std::vector<std::vector<std::string>>& steps(Engine e) {
    static const std::vector<std::vector<std::string>> sqlite = [] {
        std::vector<std::string> one{recordsTable("INTEGER PRIMARY KEY AUTOINCREMENT")};
        one.insert(one.end(), kIndexes.begin(), kIndexes.end());
        for (const char* what : {"UPDATE", "DELETE"})
            one.push_back(std::string("CREATE TRIGGER records_no_") + what + " BEFORE " + what +
                          " ON records BEGIN SELECT RAISE(ABORT, 'records are appended, never "
                          "rewritten'); END");
        return std::vector<std::vector<std::string>>{one, {kOutbox}, {kRefused}, {kNoReplace}};
    }();
    static const std::vector<std::vector<std::string>> postgres = [] {
        std::vector<std::string> one{recordsTable("BIGSERIAL PRIMARY KEY")};
        one.insert(one.end(), kIndexes.begin(), kIndexes.end());
        one.push_back(
            "CREATE FUNCTION tq417_records_append_only() RETURNS trigger LANGUAGE plpgsql AS "
            "$$ BEGIN RAISE EXCEPTION 'records are appended, never rewritten'; END $$");
        one.push_back(
            "CREATE TRIGGER records_append_only BEFORE UPDATE OR DELETE ON records "
            "FOR EACH ROW EXECUTE FUNCTION tq417_records_append_only()");
        return std::vector<std::vector<std::string>>{one, {kOutbox}, {kRefused}, {}};
    }();
    return e == Engine::Sqlite ? sqlite : postgres;
}

std::string placeholders(int first, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += (i ? ", $" : "$") + std::to_string(first + i);
    return s;
}

Selection select(const RecordQuery& q) {
    Selection s;
    std::string where;
    auto add = [&](const std::string& condition, std::string value) {
        s.params.push_back(std::move(value));
        const std::string n = "$" + std::to_string(s.params.size());
        std::string c = condition;
        for (std::size_t at; (at = c.find('?')) != std::string::npos;) c.replace(at, 1, n);
        where += (where.empty() ? " WHERE " : " AND ") + c;
    };
    if (q.serial) add("serial = ?", *q.serial);
    if (q.id) add("module_id = CAST(? AS INTEGER)", std::to_string(*q.id));
    if (q.since) add("time >= ?", *q.since);
    if (q.pass) add("result = ?", *q.pass ? "pass" : "fail");
    if (q.run) {
        // A whole run by the unique index; the start of one by its range.
        if (q.run->size() == 36) add("run = ?", *q.run);
        else add("run >= ? AND run < ? || '~'", *q.run);
    }
    s.sql =
        std::string("SELECT seq, ") + kColumns + " FROM records" + where + " ORDER BY time, seq";
    return s;
}

std::vector<std::optional<std::string>> toColumns(const Record& r) {
    return {r.run,
            r.time,
            r.bench,
            r.operatorName,
            r.toolVersion,
            r.kind,
            r.port,
            r.device,
            r.serial,
            r.id ? std::optional<std::string>(std::to_string(*r.id)) : std::nullopt,
            r.before ? std::optional<std::string>(valuesJson(*r.before)) : std::nullopt,
            r.after ? std::optional<std::string>(valuesJson(*r.after)) : std::nullopt,
            r.profile,
            std::string(r.pass ? "pass" : "fail"),
            r.reason,
            r.check ? std::optional<std::string>(checkJson(*r.check)) : std::nullopt};
}

Record fromColumns(const std::vector<std::optional<std::string>>& c, std::int64_t seq) {
    Record r;
    r.seq = seq;
    if (c.size() != static_cast<std::size_t>(kColumnCount)) {
        r.unreadable = "a record row has " + std::to_string(c.size()) + " columns";
        return r;
    }
    auto text = [&](std::size_t i) { return c[i].value_or(""); };
    r.run = text(0);
    r.time = text(1);
    r.bench = text(2);
    r.operatorName = text(3);
    r.toolVersion = text(4);
    r.kind = text(5);
    r.port = text(6);
    r.device = text(7);
    r.serial = c[8];
    // Each part that does not read is said; the others are kept.
    std::string error;
    auto bad = [&](const std::string& what) {
        error += (error.empty() ? "record " + r.run + " " : "; ") + what;
    };
    if (c[9]) {
        unsigned v = 0;
        const auto res = std::from_chars(c[9]->data(), c[9]->data() + c[9]->size(), v);
        if (res.ec != std::errc{} || res.ptr != c[9]->data() + c[9]->size() || v > 65535)
            bad("has module ID \"" + *c[9] + "\"");
        else r.id = static_cast<std::uint16_t>(v);
    }
    auto values = [&](std::size_t i, std::optional<ModuleValues>& out, const char* which) {
        if (!c[i]) return;
        out = parseValuesJson(*c[i]);
        if (!out) bad(std::string("holds values ") + which + " that do not read: " + *c[i]);
    };
    values(10, r.before, "before");
    values(11, r.after, "after");
    r.profile = text(12);
    r.pass = text(13) == "pass";
    r.reason = text(14);
    if (c[15]) {
        r.check = parseCheckJson(*c[15]);
        if (!r.check) bad("holds a check that does not read: " + *c[15]);
    }
    if (!error.empty()) r.unreadable = std::move(error);
    return r;
}

std::string newerStore(const std::string& where, int version) {
    return "the record store " + where + " is at schema version " + std::to_string(version) +
           ", newer than this tool knows (" + std::to_string(kRecordSchemaVersion) +
           "): use a newer tq417";
}

}  // namespace tq::schema
