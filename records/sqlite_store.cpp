#include "records/sqlite_store.h"

#include <sqlite3.h>

#include <algorithm>

#include "records/schema.h"

namespace tq {

namespace {

// Several processes on one bench may write at once; a writer waits its turn this long.
constexpr int kBusyTimeoutMs = 10000;

struct Statement {
    sqlite3_stmt* s = nullptr;
    ~Statement() { sqlite3_finalize(s); }
};

bool bindText(sqlite3_stmt* s, int i, const std::optional<std::string>& v) {
    return (v ? sqlite3_bind_text(s, i, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT)
              : sqlite3_bind_null(s, i)) == SQLITE_OK;
}

}  // namespace

SqliteStore::~SqliteStore() { sqlite3_close(m_db); }

std::string SqliteStore::failure(const std::string& what) const {
    return what + " in the record file " + m_file.string() + ": " + sqlite3_errmsg(m_db);
}

bool SqliteStore::exec(const std::string& sql, std::string& error) {
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    error = failure("cannot run \"" + sql.substr(0, sql.find(' ', 12)) + "\"");
    return false;
}

bool SqliteStore::migrate(int upTo, std::string& error) {
    // One writer at a time takes the steps; the others find them taken.
    if (!exec("BEGIN IMMEDIATE", error)) return false;
    auto rollback = [&] {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    };
    if (!exec(schema::kVersionTable, error)) return rollback();
    Statement st;
    if (sqlite3_prepare_v2(m_db, "SELECT max(version) FROM tq417_schema", -1, &st.s, nullptr) !=
            SQLITE_OK ||
        sqlite3_step(st.s) != SQLITE_ROW) {
        error = failure("cannot read the schema version");
        return rollback();
    }
    m_version = sqlite3_column_int(st.s, 0);
    if (m_version > kRecordSchemaVersion) {
        error = schema::NewerStore(m_file.string(), m_version);
        return rollback();
    }
    const auto& steps = schema::Steps(schema::Engine::Sqlite);
    for (int v = m_version + 1; v <= upTo; ++v) {
        for (const auto& sql : steps[static_cast<std::size_t>(v - 1)])
            if (!exec(sql, error)) return rollback();
        if (!exec("DELETE FROM tq417_schema; INSERT INTO tq417_schema VALUES (" +
                      std::to_string(v) + ")",
                  error))
            return rollback();
    }
    if (!exec("COMMIT", error)) return rollback();
    m_version = std::max(m_version, upTo);
    return true;
}

std::unique_ptr<SqliteStore> OpenSqliteStore(const std::filesystem::path& file, std::string& error,
                                             int upTo) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    sqlite3* db = nullptr;
    // SQLite takes UTF-8 names on every system.
    const std::u8string u8 = file.u8string();
    const std::string name(u8.begin(), u8.end());
    const int rc =
        sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<SqliteStore> store(new SqliteStore(db, file));
    if (rc != SQLITE_OK) {
        error = "cannot open the record file " + file.string() + ": " +
                (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // A write-ahead log lets a reader look while a bench writes; FULL keeps every committed run
    // through a power cut.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (!store->exec("PRAGMA synchronous=FULL", error) ||
        !store->exec("PRAGMA foreign_keys=ON", error) || !store->migrate(upTo, error))
        return nullptr;
    return store;
}

bool SqliteStore::insert(const Record& r, std::string& error) {
    static const std::string sql = std::string("INSERT INTO records (") + schema::kColumns +
                                   ") VALUES (" + schema::Placeholders(1, schema::kColumnCount) +
                                   ") ON CONFLICT (run) DO NOTHING";
    Statement st;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) {
        error = failure("cannot store a record");
        return false;
    }
    const auto cols = schema::ToColumns(r);
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (!bindText(st.s, static_cast<int>(i + 1), cols[i])) {
            error = failure("cannot store a record");
            return false;
        }
    if (sqlite3_step(st.s) != SQLITE_DONE) {
        error = failure("cannot store the record " + r.run);
        return false;
    }
    return true;
}

StoreStatus SqliteStore::append(const std::vector<Record>& records, std::string& error) {
    if (!exec("BEGIN IMMEDIATE", error)) return StoreStatus::Failed;
    for (const auto& r : records)
        if (!insert(r, error)) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return StoreStatus::Failed;
        }
    if (!exec("COMMIT", error)) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return StoreStatus::Failed;
    }
    return StoreStatus::Ok;
}

StoreStatus SqliteStore::keepFor(const std::string& target, const Record& r, std::string& error) {
    if (!exec("BEGIN IMMEDIATE", error)) return StoreStatus::Failed;
    Statement st;
    const bool ok = insert(r, error) &&
                    sqlite3_prepare_v2(m_db, "INSERT INTO outbox (run, target) VALUES ($1, $2)", -1,
                                       &st.s, nullptr) == SQLITE_OK &&
                    bindText(st.s, 1, r.run) && bindText(st.s, 2, target) &&
                    sqlite3_step(st.s) == SQLITE_DONE;
    if (!ok || !exec("COMMIT", error)) {
        if (error.empty()) error = failure("cannot keep the record " + r.run + " for sending");
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return StoreStatus::Failed;
    }
    return StoreStatus::Ok;
}

bool SqliteStore::query(const std::string& sql, const std::vector<std::string>& params,
                        std::vector<Record>& out, std::string& error) {
    Statement st;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) {
        error = failure("cannot read the records");
        return false;
    }
    for (std::size_t i = 0; i < params.size(); ++i)
        bindText(st.s, static_cast<int>(i + 1), params[i]);
    out.clear();
    int rc;
    std::vector<std::optional<std::string>> cols(schema::kColumnCount);
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        for (int i = 0; i < schema::kColumnCount; ++i) {
            const auto* t = sqlite3_column_text(st.s, i + 1);
            cols[static_cast<std::size_t>(i)] =
                t ? std::optional<std::string>(reinterpret_cast<const char*>(t)) : std::nullopt;
        }
        Record r;
        std::string why;
        if (!schema::FromColumns(cols, sqlite3_column_int64(st.s, 0), r, why)) r.unreadable = why;
        out.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) {
        error = failure("cannot read the records");
        return false;
    }
    return true;
}

StoreStatus SqliteStore::list(const RecordQuery& q, std::vector<Record>& out, std::string& error) {
    const auto sel = schema::Select(q);
    return query(sel.sql, sel.params, out, error) ? StoreStatus::Ok : StoreStatus::Failed;
}

StoreStatus SqliteStore::waiting(const std::vector<std::string>& targets, std::vector<Record>& out,
                                 std::string& error) {
    const std::string sql = "SELECT seq, " + std::string(schema::kColumns) +
                            " FROM records WHERE run IN (SELECT run FROM outbox WHERE refused IS "
                            "NULL AND target IN (" +
                            schema::Placeholders(1, static_cast<int>(targets.size())) +
                            ")) ORDER BY seq";
    return query(sql, targets, out, error) ? StoreStatus::Ok : StoreStatus::Failed;
}

StoreStatus SqliteStore::setAside(const std::string& run, const std::string& reason,
                                  std::string& error) {
    Statement st;
    if (sqlite3_prepare_v2(m_db, "UPDATE outbox SET refused = $1 WHERE run = $2", -1, &st.s,
                           nullptr) != SQLITE_OK ||
        !bindText(st.s, 1, reason) || !bindText(st.s, 2, run) ||
        sqlite3_step(st.s) != SQLITE_DONE) {
        error = failure("cannot set the record " + run + " aside");
        return StoreStatus::Failed;
    }
    return StoreStatus::Ok;
}

StoreStatus SqliteStore::setAside(const std::string& target, std::vector<Aside>& out,
                                  std::string& error) {
    Statement st;
    const char* sql =
        "SELECT outbox.run, target, refused FROM outbox JOIN records USING (run) WHERE refused IS "
        "NOT NULL AND ($1 = '' OR target = $1) ORDER BY seq";
    if (sqlite3_prepare_v2(m_db, sql, -1, &st.s, nullptr) != SQLITE_OK ||
        !bindText(st.s, 1, target)) {
        error = failure("cannot read the outbox");
        return StoreStatus::Failed;
    }
    out.clear();
    int rc;
    auto text = [&](int i) {
        const auto* t = sqlite3_column_text(st.s, i);
        return std::string(t ? reinterpret_cast<const char*>(t) : "");
    };
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) out.push_back({text(0), text(1), text(2)});
    if (rc != SQLITE_DONE) {
        error = failure("cannot read the outbox");
        return StoreStatus::Failed;
    }
    return StoreStatus::Ok;
}

StoreStatus SqliteStore::sent(const std::vector<std::string>& runs, std::string& error) {
    if (!exec("BEGIN IMMEDIATE", error)) return StoreStatus::Failed;
    for (const auto& run : runs) {
        Statement st;
        if (sqlite3_prepare_v2(m_db, "DELETE FROM outbox WHERE run = $1", -1, &st.s, nullptr) !=
                SQLITE_OK ||
            !bindText(st.s, 1, run) || sqlite3_step(st.s) != SQLITE_DONE) {
            error = failure("cannot mark the record " + run + " as sent");
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return StoreStatus::Failed;
        }
    }
    return exec("COMMIT", error) ? StoreStatus::Ok : StoreStatus::Failed;
}

}  // namespace tq
