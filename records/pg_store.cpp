// The record store on a PostgreSQL server, for several benches at once: each append is one
// transaction, runs are unique, and the schema is taken forward under an advisory lock so two
// benches that meet a new database create it once.
#include <libpq-fe.h>

#include <algorithm>

#include "records/schema.h"
#include "records/store.h"

namespace tq {

namespace {

// Any number will do as long as every bench takes the same one.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(417417417)";

// libpq's message on one line: it breaks its lines and indents the hints with tabs.
std::string trimmed(const char* s) {
    std::string t;
    for (const char* p = s ? s : ""; *p; ++p) {
        const bool blank = *p == '\n' || *p == '\t' || *p == ' ';
        if (!blank) t += *p;
        else if (!t.empty() && t.back() != ' ') t += ' ';
    }
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

struct PgResult {
    PGresult* r = nullptr;
    explicit PgResult(PGresult* res) : r(res) {}
    ~PgResult() { PQclear(r); }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    bool ok() const {
        const auto s = PQresultStatus(r);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
};

// libpq's notices (a table that exists, a lock waited for) are not the user's business.
void quiet(void*, const char*) {}

class PgStore final : public RecordStore {
  public:
    PgStore(PGconn* conn, std::string url) : m_conn(conn), m_url(std::move(url)) {
        m_where = RedactUrl(m_url);
        PQsetNoticeProcessor(m_conn, quiet, nullptr);
    }
    ~PgStore() override { PQfinish(m_conn); }
    PgStore(const PgStore&) = delete;
    PgStore& operator=(const PgStore&) = delete;

    std::string where() const override { return m_where; }

    bool migrate(int upTo, std::string& error) {
        if (!begin(error)) return false;
        if (!exec(kMigrationLock, {}, error) || !exec(schema::kVersionTable, {}, error))
            return rollback();
        PgResult v(PQexec(m_conn, "SELECT coalesce(max(version), 0) FROM tq417_schema"));
        if (!v.ok() || PQntuples(v.r) != 1) {
            error = failure("cannot read the schema version in");
            return rollback();
        }
        const int version = std::atoi(PQgetvalue(v.r, 0, 0));
        if (version > kRecordSchemaVersion) {
            error = schema::NewerStore(m_where, version);
            return rollback();
        }
        const auto& steps = schema::Steps(schema::Engine::Postgres);
        for (int n = version + 1; n <= upTo; ++n) {
            for (const auto& sql : steps[static_cast<std::size_t>(n - 1)])
                if (!exec(sql, {}, error)) return rollback();
            if (!exec("DELETE FROM tq417_schema", {}, error) ||
                !exec("INSERT INTO tq417_schema VALUES (" + std::to_string(n) + ")", {}, error))
                return rollback();
        }
        return commit(error);
    }

    StoreStatus append(const std::vector<Record>& records, std::string& error) override {
        if (!reconnect(error)) return StoreStatus::Unreachable;
        static const std::string sql =
            std::string("INSERT INTO records (") + schema::kColumns + ") VALUES (" +
            schema::Placeholders(1, schema::kColumnCount) + ") ON CONFLICT (run) DO NOTHING";
        if (!begin(error)) return failed(error);
        for (const auto& r : records) {
            const auto cols = schema::ToColumns(r);
            if (!exec(sql, cols, error)) {
                error = "cannot store the record " + r.run + ": " + error;
                rollback();
                return failed(error);
            }
        }
        return commit(error) ? StoreStatus::Ok : failed(error);
    }

    StoreStatus list(const RecordQuery& q, std::vector<Record>& out, std::string& error) override {
        if (!reconnect(error)) return StoreStatus::Unreachable;
        const auto sel = schema::Select(q);
        std::vector<std::optional<std::string>> params(sel.params.begin(), sel.params.end());
        PgResult res(run(sel.sql, params));
        if (!res.ok()) {
            noteState(res.r);
            error = failure("cannot read the records in");
            return failed(error);
        }
        out.clear();
        out.reserve(static_cast<std::size_t>(PQntuples(res.r)));
        std::vector<std::optional<std::string>> cols(schema::kColumnCount);
        for (int row = 0; row < PQntuples(res.r); ++row) {
            for (int i = 0; i < schema::kColumnCount; ++i)
                cols[static_cast<std::size_t>(i)] =
                    PQgetisnull(res.r, row, i + 1)
                        ? std::nullopt
                        : std::optional<std::string>(PQgetvalue(res.r, row, i + 1));
            Record r;
            if (!schema::FromColumns(cols, std::atoll(PQgetvalue(res.r, row, 0)), r, error))
                return StoreStatus::Failed;
            out.push_back(std::move(r));
        }
        return StoreStatus::Ok;
    }

  private:
    std::string failure(const std::string& what) const {
        return RedactSecret(what + " " + m_where + ": " + trimmed(PQerrorMessage(m_conn)), m_url);
    }
    // A refusal carries an SQLSTATE; a lost server gives none, or a connection (08) or
    // shutdown (57P) class, sometimes before libpq marks the connection bad.
    StoreStatus status() const {
        if (PQstatus(m_conn) != CONNECTION_OK || m_sqlState.empty() ||
            m_sqlState.rfind("08", 0) == 0 || m_sqlState.rfind("57P", 0) == 0)
            return StoreStatus::Unreachable;
        return StoreStatus::Failed;
    }
    // What a failure was: a lost server is said as such, and the connection is made again on the
    // next call (libpq may still call it good).
    StoreStatus failed(std::string& error) {
        const StoreStatus st = status();
        if (st == StoreStatus::Unreachable) {
            m_broken = true;
            error = failure("cannot reach the record database");
        }
        return st;
    }
    void noteState(const PGresult* r) {
        const char* st = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        m_sqlState = st ? st : "";
    }
    // A server that went away and came back is found again on the next call.
    bool reconnect(std::string& error) {
        if (PQstatus(m_conn) == CONNECTION_OK && !m_broken) return true;
        PQreset(m_conn);
        if (PQstatus(m_conn) == CONNECTION_OK) {
            m_broken = false;
            return true;
        }
        error = failure("cannot reach the record database");
        return false;
    }
    PGresult* run(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
        std::vector<const char*> values;
        for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
        return PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                            values.data(), nullptr, nullptr, 0);
    }
    bool exec(const std::string& sql, const std::vector<std::optional<std::string>>& params,
              std::string& error) {
        PgResult r(run(sql, params));
        if (r.ok()) return true;
        noteState(r.r);
        error = failure("\"" + sql.substr(0, sql.find(' ', 12)) + "\" failed in");
        return false;
    }
    bool begin(std::string& error) { return exec("BEGIN", {}, error); }
    bool commit(std::string& error) {
        if (exec("COMMIT", {}, error)) return true;
        rollback();
        return false;
    }
    bool rollback() {
        PgResult r(PQexec(m_conn, "ROLLBACK"));
        return false;
    }

    PGconn* m_conn;
    std::string m_url, m_where;
    std::string m_sqlState;  // of the last failure
    bool m_broken = false;
};

}  // namespace

bool HavePostgres() { return true; }

std::unique_ptr<RecordStore> OpenPostgresStore(const std::string& url, std::string& error,
                                               bool* unreachable, int upTo) {
    // A server that does not answer must not hold a bench up; the URL may say otherwise.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"5", "tq417", url.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (unreachable) *unreachable = false;
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        error = RedactSecret("cannot connect to the record database " + RedactUrl(url) + ": " +
                                 trimmed(conn ? PQerrorMessage(conn) : "out of memory"),
                             url);
        if (unreachable) *unreachable = PQpingParams(keys, values, 1) == PQPING_NO_RESPONSE;
        PQfinish(conn);
        return nullptr;
    }
    auto store = std::make_unique<PgStore>(conn, url);
    if (!store->migrate(upTo, error)) return nullptr;
    return store;
}

}  // namespace tq
