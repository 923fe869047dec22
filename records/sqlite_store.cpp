/*
 * Keeps records in one SQLite file, beside an outbox of runs still to be sent to a target.
 * openSqliteStore must set up the connection and migrate the schema before other methods run.
 * Groups of writes go through inTransaction, with insert running inside its caller's transaction.
 * Reads of records go through query, which turns rows into records by way of the schema functions.
 * An outbox row is added by keepFor, listed by waiting, and then either removed by sent or marked
 * by setAside and listed by asideFor.
 */
#include "records/sqlite_store.h"

#include <sqlite3.h>

#include <algorithm>

#include "records/schema.h"

namespace tq {

namespace {

// Several processes on one bench may write at once; a writer waits its turn this long.
constexpr int kBusyTimeoutMs = 10000;

// Finalizes on every way out of a scope, early returns included. Null is allowed, so a failed
// prepare needs no special case.
struct Statement {
    sqlite3_stmt* s = nullptr;
    ~Statement() { sqlite3_finalize(s); }
};

// SQLITE_TRANSIENT makes SQLite copy the text. That is needed because a plain string argument
// becomes a temporary optional that is gone before the statement is stepped. Parameters count from
// 1, and nullopt binds NULL, which differs from empty text.
bool bindText(sqlite3_stmt* s, int i, const std::optional<std::string>& v) {
    return (v ? sqlite3_bind_text(s, i, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT)
              : sqlite3_bind_null(s, i)) == SQLITE_OK;
}

}  // namespace

// sqlite3_close refuses while statements are open, so they must be finalized first; it accepts the
// null handle of a failed open.
SqliteStore::~SqliteStore() { sqlite3_close(m_db); }

// Reads the connection's latest error, so call it before another SQLite call on m_db replaces the
// message.
Failure SqliteStore::failure(const std::string& what) const {
    return failedWith(what + " in the record file " + m_file.string() + ": " +
                      sqlite3_errmsg(m_db));
}

Status SqliteStore::exec(const std::string& sql) {
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return {};
    // Names the statement by its opening words: the search from position 12 cuts "CREATE TABLE
    // outbox ..." to "CREATE TABLE", and a short one such as "COMMIT" stays whole.
    return failure("cannot run \"" + sql.substr(0, sql.find(' ', 12)) + "\"");
}

// Runs steps and commits if it returns success, otherwise undoes its writes. Calls must not nest,
// since SQLite refuses a BEGIN inside a transaction.
template <class Steps>
Status SqliteStore::inTransaction(Steps steps) {
    // IMMEDIATE: one writer at a time, waiting its turn, rather than failing at the first write.
    if (Status begun = exec("BEGIN IMMEDIATE"); !begun) return begun;
    Status done = steps();
    if (done) done = exec("COMMIT");
    // Also reached when COMMIT itself fails, which can leave the transaction open. The result is
    // ignored so that the caller gets the first error.
    if (!done) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return done;
}

Status SqliteStore::migrate(int upTo) {
    // One writer at a time takes the steps; the others find them taken.
    int version = 0;
    Status done = inTransaction([&]() -> Status {
        if (Status made = exec(schema::kVersionTable); !made) return made;
        Statement st;
        if (sqlite3_prepare_v2(m_db, "SELECT max(version) FROM tq417_schema", -1, &st.s, nullptr) !=
                SQLITE_OK ||
            sqlite3_step(st.s) != SQLITE_ROW)
            return failure("cannot read the schema version");
        // max() over an empty table still gives one row, holding NULL, which reads as 0; a new
        // file therefore starts at step 1.
        version = sqlite3_column_int(st.s, 0);
        // Compared with what the tool knows, not with upTo, so a store past upTo but still known
        // opens and takes no steps.
        if (version > kRecordSchemaVersion)
            return failedWith(schema::newerStore(m_file.string(), version));
        const auto& steps = schema::steps(schema::Engine::Sqlite);
        // From version 2 with upTo 4 this runs steps[2] and steps[3]. upTo must not exceed the
        // number of steps listed, as the index is not checked.
        for (int v = version + 1; v <= upTo; ++v) {
            for (const auto& sql : steps[static_cast<std::size_t>(v - 1)])
                if (Status taken = exec(sql); !taken) return taken;
            // Replaces the table's single row in the same transaction as the step, so the noted
            // version and the actual schema cannot part.
            if (Status noted = exec("DELETE FROM tq417_schema; INSERT INTO tq417_schema VALUES (" +
                                    std::to_string(v) + ")");
                !noted)
                return noted;
        }
        return {};
    });
    // A file at version 4 opened with upTo 3 stays at 4; after a failure the rollback leaves the
    // version that was read.
    m_version = done ? std::max(version, upTo) : version;
    return done;
}

Expected<std::unique_ptr<SqliteStore>> openSqliteStore(const std::filesystem::path& file,
                                                       int upTo) {
    std::error_code ec;
    // The error is not looked at here: a directory that could not be made shows up as a failed
    // open below.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    sqlite3* db = nullptr;
    // SQLite takes UTF-8 names on every system.
    const std::u8string u8 = file.u8string();
    const std::string name(u8.begin(), u8.end());
    const int rc =
        sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Takes ownership before rc is tested, because SQLite usually hands back a handle even when
    // opening fails, and that handle must be closed.
    std::unique_ptr<SqliteStore> store(new SqliteStore(db, file));
    if (rc != SQLITE_OK)
        return failedWith("cannot open the record file " + file.string() + ": " +
                          (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // A write-ahead log lets a reader look while a bench writes; FULL keeps every committed run
    // through a power cut.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // These must come before migrate opens its transaction: SQLite ignores a change of
    // foreign_keys inside one.
    for (const char* pragma : {"PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"})
        if (Status set = store->exec(pragma); !set) return set.failure();
    if (Status migrated = store->migrate(upTo); !migrated) return migrated.failure();
    return store;
}

// Opens no transaction of its own; append and keepFor provide it. The first column and the
// duplicate test share $1, so run must stay first in kColumns. A duplicate run counts as success.
Status SqliteStore::insert(const Record& r) {
    // A run already stored is left as it is; asked first, since a conflict would meet the
    // trigger that refuses a row in another's place.
    static const std::string sql = std::string("INSERT INTO records (") + schema::kColumns +
                                   ") SELECT " + schema::placeholders(1, schema::kColumnCount) +
                                   " WHERE NOT EXISTS (SELECT 1 FROM records WHERE run = $1)";
    Statement st;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK)
        return failure("cannot store a record");
    const auto cols = schema::toColumns(r);
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (!bindText(st.s, static_cast<int>(i + 1), cols[i]))
            return failure("cannot store a record");
    if (sqlite3_step(st.s) != SQLITE_DONE) return failure("cannot store the record " + r.run);
    return {};
}

// All or nothing: one failed record undoes those inserted before it.
Status SqliteStore::append(const std::vector<Record>& records) {
    return inTransaction([&]() -> Status {
        for (const auto& r : records)
            if (Status stored = insert(r); !stored) return stored;
        return {};
    });
}

Status SqliteStore::keepFor(const std::string& target, const Record& r) {
    return inTransaction([&]() -> Status {
        // The record goes first because outbox.run refers to it. A run already in the outbox
        // passes here but fails the insert below on the primary key.
        if (Status stored = insert(r); !stored) return stored;
        Statement st;
        if (sqlite3_prepare_v2(m_db, "INSERT INTO outbox (run, target) VALUES ($1, $2)", -1, &st.s,
                               nullptr) != SQLITE_OK ||
            !bindText(st.s, 1, r.run) || !bindText(st.s, 2, target) ||
            sqlite3_step(st.s) != SQLITE_DONE)
            return failure("cannot keep the record " + r.run + " for sending");
        return {};
    });
}

// The SQL must select seq and then kColumns in order, because columns are read by position.
Expected<std::vector<Record>> SqliteStore::query(const std::string& sql,
                                                 const std::vector<std::string>& params) {
    Statement st;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK)
        return failure("cannot read the records");
    for (std::size_t i = 0; i < params.size(); ++i)
        bindText(st.s, static_cast<int>(i + 1), params[i]);
    std::vector<Record> out;
    int rc;
    std::vector<std::optional<std::string>> cols(schema::kColumnCount);
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        for (int i = 0; i < schema::kColumnCount; ++i) {
            const auto* t = sqlite3_column_text(st.s, i + 1);
            // SQLite's text pointer lasts only until the next step, so the text is copied. The
            // integer module_id arrives as text too, as fromColumns expects.
            cols[static_cast<std::size_t>(i)] =
                t ? std::optional<std::string>(reinterpret_cast<const char*>(t)) : std::nullopt;
        }
        out.push_back(schema::fromColumns(cols, sqlite3_column_int64(st.s, 0)));
    }
    // The loop also ends on an error, in which case the rows gathered so far are dropped.
    if (rc != SQLITE_DONE) return failure("cannot read the records");
    return out;
}

Expected<std::vector<Record>> SqliteStore::list(const RecordQuery& q) {
    const auto sel = schema::select(q);
    return query(sel.sql, sel.params);
}

Expected<std::vector<Record>> SqliteStore::waiting(const std::vector<std::string>& targets) {
    // Two targets give "IN ($1, $2)"; none gives "IN ()", which SQLite accepts and which matches
    // nothing. Ordering by seq returns runs in the order they were stored.
    const std::string sql = "SELECT seq, " + std::string(schema::kColumns) +
                            " FROM records WHERE run IN (SELECT run FROM outbox WHERE refused IS "
                            "NULL AND target IN (" +
                            schema::placeholders(1, static_cast<int>(targets.size())) +
                            ")) ORDER BY seq";
    return query(sql, targets);
}

// The reason lives in the outbox because triggers refuse updates to records. A run that is not in
// the outbox changes nothing and still succeeds.
Status SqliteStore::setAside(const std::string& run, const std::string& reason) {
    Statement st;
    if (sqlite3_prepare_v2(m_db, "UPDATE outbox SET refused = $1 WHERE run = $2", -1, &st.s,
                           nullptr) != SQLITE_OK ||
        !bindText(st.s, 1, reason) || !bindText(st.s, 2, run) || sqlite3_step(st.s) != SQLITE_DONE)
        return failure("cannot set the record " + run + " aside");
    return {};
}

Expected<std::vector<SqliteStore::Aside>> SqliteStore::asideFor(const std::string& target) {
    Statement st;
    // The join supplies seq, which the outbox lacks, for the ordering.
    const char* sql =
        "SELECT outbox.run, target, refused FROM outbox JOIN records USING (run) WHERE refused IS "
        "NOT NULL AND ($1 = '' OR target = $1) ORDER BY seq";
    if (sqlite3_prepare_v2(m_db, sql, -1, &st.s, nullptr) != SQLITE_OK ||
        !bindText(st.s, 1, target))
        return failure("cannot read the outbox");
    std::vector<Aside> out;
    int rc;
    auto text = [&](int i) {
        const auto* t = sqlite3_column_text(st.s, i);
        return std::string(t ? reinterpret_cast<const char*>(t) : "");
    };
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) out.push_back({text(0), text(1), text(2)});
    if (rc != SQLITE_DONE) return failure("cannot read the outbox");
    return out;
}

// Removes the outbox rows together and leaves the records themselves in place; a run with no
// outbox row is no error.
Status SqliteStore::sent(const std::vector<std::string>& runs) {
    return inTransaction([&]() -> Status {
        for (const auto& run : runs) {
            Statement st;
            if (sqlite3_prepare_v2(m_db, "DELETE FROM outbox WHERE run = $1", -1, &st.s, nullptr) !=
                    SQLITE_OK ||
                !bindText(st.s, 1, run) || sqlite3_step(st.s) != SQLITE_DONE)
                return failure("cannot mark the record " + run + " as sent");
        }
        return {};
    });
}

}  // namespace tq
