// The record store on a PostgreSQL server, for several benches at once: each append is one
// transaction, runs are unique, and the schema is taken forward under an advisory lock so two
// benches that meet a new database create it once.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "records/libpq.h"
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

// libpq's option lists, freed with the answer.
struct Options {
    PQconninfoOption* o = nullptr;
    ~Options() { PQconninfoFree(o); }
    std::string get(std::string_view key) const {
        for (const PQconninfoOption* p = o; p && p->keyword; ++p)
            if (key == p->keyword && p->val) return p->val;
        return "";
    }
};

// The options libpq takes a whole number for (it says so only when it tries to connect, which
// would look like a server out of reach).
constexpr const char* kNumbers[] = {"connect_timeout",     "keepalives",       "keepalives_idle",
                                    "keepalives_interval", "keepalives_count", "tcp_user_timeout"};

// An option's value, in the allocation PQconninfoFree frees.
void set(PQconninfoOption* p, const char* value) {
    std::free(p->val);
    p->val = nullptr;
    if (!value) return;
    const std::size_t n = std::strlen(value) + 1;
    p->val = static_cast<char*>(std::malloc(n));
    if (p->val) std::memcpy(p->val, value, n);
}

bool wholeNumber(std::string_view v, long max) {
    if (!v.empty() && (v[0] == '-' || v[0] == '+')) v.remove_prefix(1);
    if (v.empty() || v.size() > 9) return false;
    for (const char c : v)
        if (c < '0' || c > '9') return false;
    return std::stol(std::string(v)) <= max;
}

// A URL of the options given: user, *** for a password, host and port, database, then the rest.
std::string urlOf(const PQconninfoOption* opts, bool withOthers) {
    std::string user, host, port, db, query;
    bool password = false;
    for (const PQconninfoOption* p = opts; p && p->keyword; ++p) {
        if (!p->val || !*p->val) continue;
        const std::string_view key = p->keyword;
        const bool secret = std::string_view(p->dispchar) == "*";
        if (key == "user") user = p->val;
        else if (key == "password") password = true;
        else if (key == "dbname") db = p->val;
        else if (key == "host") host = p->val;
        else if (key == "port") port = p->val;
        else if (withOthers || key == "hostaddr" || key == "service")
            query +=
                (query.empty() ? "?" : "&") + std::string(key) + "=" + (secret ? "***" : p->val);
    }
    // A socket folder, several hosts or several ports do not fit the URL's host part.
    const bool plainHost = host.find_first_of("/,") == std::string::npos;
    const bool plainPort = port.find(',') == std::string::npos;
    std::string out = "postgresql://";
    if (!user.empty() || password) out += user + (password ? ":***@" : "@");
    if (plainHost) out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (plainHost && plainPort && !port.empty()) out += ":" + port;
    out += "/" + db;
    std::string tail;
    if (!plainHost) tail += "&host=" + host;
    if (!(plainHost && plainPort) && !port.empty()) tail += "&port=" + port;
    if (!tail.empty()) query += (query.empty() ? "?" : "&") + tail.substr(1);
    return out + query;
}

// libpq's notices (a table that exists, a lock waited for) are not the user's business.
void quiet(void*, const char*) {}

class PgStore final : public RecordStore {
  public:
    PgStore(PGconn* conn, PgUrl url) : m_conn(conn), m_url(std::move(url)), m_where(m_url.shown) {
        PQsetNoticeProcessor(m_conn, quiet, nullptr);
    }
    ~PgStore() override { PQfinish(m_conn); }
    PgStore(const PgStore&) = delete;
    PgStore& operator=(const PgStore&) = delete;

    std::string where() const override { return m_where; }

    Status migrate(int upTo) {
        if (Status begun = begin(); !begun) return begun;
        Status done = [&]() -> Status {
            for (const char* sql : {kMigrationLock, schema::kVersionTable})
                if (Status ran = exec(sql, {}); !ran) return ran;
            PgResult v(PQexec(m_conn, "SELECT coalesce(max(version), 0) FROM tq417_schema"));
            if (!v.ok() || PQntuples(v.r) != 1)
                return Failed(failure("cannot read the schema version in"));
            const int version = std::atoi(PQgetvalue(v.r, 0, 0));
            if (version > kRecordSchemaVersion) return Failed(schema::NewerStore(m_where, version));
            const auto& steps = schema::Steps(schema::Engine::Postgres);
            for (int n = version + 1; n <= upTo; ++n) {
                for (const auto& sql : steps[static_cast<std::size_t>(n - 1)])
                    if (Status ran = exec(sql, {}); !ran) return ran;
                for (const std::string& sql :
                     {std::string("DELETE FROM tq417_schema"),
                      "INSERT INTO tq417_schema VALUES (" + std::to_string(n) + ")"})
                    if (Status ran = exec(sql, {}); !ran) return ran;
            }
            return {};
        }();
        if (!done) {
            rollback();
            return done;
        }
        return commit();
    }

    Status append(const std::vector<Record>& records) override {
        if (Status up = reconnect(); !up) return up;
        static const std::string sql =
            std::string("INSERT INTO records (") + schema::kColumns + ") VALUES (" +
            schema::Placeholders(1, schema::kColumnCount) + ") ON CONFLICT (run) DO NOTHING";
        if (Status begun = begin(); !begun) return failed(begun);
        for (const auto& r : records) {
            if (Status stored = exec(sql, schema::ToColumns(r)); !stored) {
                const std::string error =
                    "cannot store the record " + r.run + ": " + stored.error();
                rollback();
                // A data exception or a broken constraint is the record's, not the server's.
                const bool theRecord =
                    m_sqlState.rfind("22", 0) == 0 || m_sqlState.rfind("23", 0) == 0;
                if (theRecord && PQstatus(m_conn) == CONNECTION_OK) return Refused(error);
                return failed(Failed(error));
            }
        }
        if (Status committed = commit(); !committed) return failed(committed);
        return {};
    }

    Expected<std::vector<Record>> list(const RecordQuery& q) override {
        if (Status up = reconnect(); !up) return up.failure();
        const auto sel = schema::Select(q);
        std::vector<std::optional<std::string>> params(sel.params.begin(), sel.params.end());
        PgResult res(run(sel.sql, params));
        if (!res.ok()) {
            noteState(res.r);
            return failed(Failed(failure("cannot read the records in"))).failure();
        }
        std::vector<Record> out;
        out.reserve(static_cast<std::size_t>(PQntuples(res.r)));
        std::vector<std::optional<std::string>> cols(schema::kColumnCount);
        for (int row = 0; row < PQntuples(res.r); ++row) {
            for (int i = 0; i < schema::kColumnCount; ++i)
                cols[static_cast<std::size_t>(i)] =
                    PQgetisnull(res.r, row, i + 1)
                        ? std::nullopt
                        : std::optional<std::string>(PQgetvalue(res.r, row, i + 1));
            out.push_back(schema::FromColumns(cols, std::atoll(PQgetvalue(res.r, row, 0))));
        }
        return out;
    }

  private:
    std::string failure(const std::string& what) const {
        return WithoutSecrets(what + " " + m_where + ": " + trimmed(PQerrorMessage(m_conn)), m_url);
    }
    // A refusal carries an SQLSTATE; a lost server gives none, or a connection (08) or
    // shutdown (57P) class, sometimes before libpq marks the connection bad.
    bool lost() const {
        return PQstatus(m_conn) != CONNECTION_OK || m_sqlState.empty() ||
               m_sqlState.rfind("08", 0) == 0 || m_sqlState.rfind("57P", 0) == 0;
    }
    // What a failure was: a lost server is said as such, and the connection is made again on the
    // next call (libpq may still call it good).
    Status failed(const Status& s) {
        if (!lost()) return s;
        m_broken = true;
        return Unreachable(failure("cannot reach the record database"));
    }
    void noteState(const PGresult* r) {
        const char* st = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        m_sqlState = st ? st : "";
    }
    // A server that went away and came back is found again on the next call.
    Status reconnect() {
        if (PQstatus(m_conn) == CONNECTION_OK && !m_broken) return {};
        PQreset(m_conn);
        if (PQstatus(m_conn) == CONNECTION_OK) {
            m_broken = false;
            return {};
        }
        return Unreachable(failure("cannot reach the record database"));
    }
    PGresult* run(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
        std::vector<const char*> values;
        for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
        return PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                            values.data(), nullptr, nullptr, 0);
    }
    Status exec(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
        PgResult r(run(sql, params));
        if (r.ok()) return {};
        noteState(r.r);
        return Failed(failure("\"" + sql.substr(0, sql.find(' ', 12)) + "\" failed in"));
    }
    Status begin() { return exec("BEGIN", {}); }
    Status commit() {
        Status done = exec("COMMIT", {});
        if (!done) rollback();
        return done;
    }
    void rollback() { PgResult r(PQexec(m_conn, "ROLLBACK")); }

    PGconn* m_conn;
    PgUrl m_url;
    std::string m_where;
    std::string m_sqlState;  // of the last failure
    bool m_broken = false;
};

}  // namespace

bool HavePostgres() { return true; }

Expected<PgUrl> ParsePostgresUrl(std::string_view text) {
    // libpq reads its two schemes in lower case only.
    std::string url(text);
    const auto colon = url.find("://");
    if (!IsPostgresUrl(url) || colon == std::string::npos)
        return Failed("the records location is not a postgresql:// URL");
    if (Status loaded = pq::load(); !loaded) return loaded.failure();
    for (std::size_t i = 0; i < colon; ++i)
        url[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
    const std::string bad = "the records URL is not one libpq reads: ";
    const std::string encode =
        " (in a password, write @ as %40, / as %2F and % as %25; or keep the password in "
        "~/.pgpass)";
    char* msg = nullptr;
    Options parsed{PQconninfoParse(url.c_str(), &msg)};
    if (!parsed.o) {
        // libpq's message may quote the URL, and so the password: only its first words are said.
        std::string why = msg ? msg : "out of memory";
        PQfreemem(msg);
        why = trimmed(why.substr(0, why.find_first_of(":\"")).c_str());
        return Failed(bad + why + encode);
    }
    // An unencoded @ in a password leaves the rest of it in the host or the database name, and
    // an unencoded / leaves it in the port.
    if (parsed.get("host").find('@') != std::string::npos ||
        parsed.get("dbname").find('@') != std::string::npos)
        return Failed(bad + "it holds an @ past the user and password" + encode);
    // Several hosts take several ports; an empty one is the default.
    const std::string ports = parsed.get("port");
    for (std::size_t from = 0; !ports.empty() && from <= ports.size();) {
        const std::size_t to = std::min(ports.find(',', from), ports.size());
        const std::string_view one(ports.data() + from, to - from);
        if (!one.empty() && (one[0] < '0' || one[0] > '9' || !wholeNumber(one, 65535) ||
                             std::stol(std::string(one)) == 0))
            return Failed(bad + "its port is not a number 1..65535" + encode);
        from = to + 1;
    }
    for (const char* key : kNumbers)
        if (const std::string v = parsed.get(key); !v.empty() && !wholeNumber(v, 999999999))
            return Failed(bad + key + " is not a whole number");
    PgUrl out;
    out.url = url;
    out.shown = urlOf(parsed.o, true);
    for (const PQconninfoOption* p = parsed.o; p && p->keyword; ++p)
        if (p->val && std::string_view(p->dispchar) == "*" && *p->val)
            out.secrets.push_back(p->val);
    // The server as it would be reached: what the URL leaves out, the environment (PGHOST,
    // PGDATABASE, PGUSER, PGSERVICE) gives.
    Options defaults{PQconndefaults()};
    for (PQconninfoOption* p = parsed.o; p && p->keyword; ++p) {
        const std::string_view key = p->keyword;
        if (key != "host" && key != "hostaddr" && key != "port" && key != "dbname" &&
            key != "user" && key != "service") {
            set(p, nullptr);
        } else if (!p->val || !*p->val) {
            // libpq's last default: the database named as the user.
            std::string d = defaults.get(key);
            if (key == "dbname" && d.empty()) d = parsed.get("user");
            if (key == "dbname" && d.empty()) d = defaults.get("user");
            if (!d.empty()) set(p, d.c_str());
        }
    }
    out.target = urlOf(parsed.o, false);
    return out;
}

std::string WithoutSecrets(std::string text, const PgUrl& url) {
    for (const auto& secret : url.secrets) {
        // A password of a letter or two would take every such letter out of the message.
        if (secret.size() < 3) continue;
        for (std::size_t at; (at = text.find(secret)) != std::string::npos;)
            text.replace(at, secret.size(), "***");
    }
    return text;
}

Expected<std::unique_ptr<RecordStore>> OpenPostgresStore(const std::string& text, int upTo) {
    auto url = ParsePostgresUrl(text);
    if (!url) return url.failure();
    // A server that does not answer must not hold a bench up; the URL may say otherwise.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"5", "tq417", url->url.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        const std::string error =
            WithoutSecrets("cannot connect to the record database " + url->shown + ": " +
                               trimmed(conn ? PQerrorMessage(conn) : "out of memory"),
                           *url);
        const bool unreachable = PQpingParams(keys, values, 1) == PQPING_NO_RESPONSE;
        PQfinish(conn);
        return unreachable ? Unreachable(error) : Failed(error);
    }
    auto store = std::make_unique<PgStore>(conn, std::move(*url));
    if (Status migrated = store->migrate(upTo); !migrated) return migrated.failure();
    return std::unique_ptr<RecordStore>(std::move(store));
}

}  // namespace tq
