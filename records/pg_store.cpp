// The record store on a PostgreSQL server, for several benches at once: each append is one
// transaction, runs are unique, and the schema is taken forward under an advisory lock so two
// benches that meet a new database create it once.
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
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

using Clock = std::chrono::steady_clock;

// What a message says of a server that let the time run out.
std::string noAnswer() {
    return "no answer in " + std::to_string(std::chrono::seconds(kServerWait).count()) + " s";
}

// Until the connection's socket can be written (or read) or `until` comes; false when it came.
bool ready(PGconn* c, bool write, Clock::time_point until) {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{PQsocket(c), static_cast<short>(write ? POLLOUT : POLLIN), 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        // Ready, or an error for libpq to find.
        if (n > 0 || (n < 0 && errno != EINTR)) return true;
    }
}

// Takes a connection begun by PQconnectStart or PQresetStart as far as it goes by `until`;
// false when the time ran out first (libpq's connect_timeout is not used in this form).
bool driven(PGconn* c, PostgresPollingStatusType (*step)(PGconn*), Clock::time_point until) {
    if (PQstatus(c) == CONNECTION_BAD) return true;
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    while (st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
        if (!ready(c, st == PGRES_POLLING_WRITING, until)) return false;
        st = step(c);
    }
    return true;
}

class PgStore final : public RecordStore {
  public:
    PgStore(PGconn* conn, PgUrl url, Clock::time_point until)
        : m_conn(conn), m_url(std::move(url)), m_where(m_url.shown), m_until(until) {
        PQsetNoticeProcessor(m_conn, quiet, nullptr);
        // A statement is sent and its answer awaited here, each by the call's deadline.
        PQsetnonblocking(m_conn, 1);
    }
    ~PgStore() override { PQfinish(m_conn); }
    PgStore(const PgStore&) = delete;
    PgStore& operator=(const PgStore&) = delete;

    std::string where() const override { return m_where; }

    // A server lost on the way (a COMMIT without an answer included) is out of reach, as at the
    // connection: the bench keeps its records.
    Status migrate(int upTo) {
        if (Status begun = begin(); !begun) return failed(begun);
        Status done = [&]() -> Status {
            for (const char* sql : {kMigrationLock, schema::kVersionTable})
                if (Status ran = exec(sql, {}); !ran) return failed(ran);
            PgResult v(run("SELECT coalesce(max(version), 0) FROM tq417_schema", {}));
            if (!v.ok() || PQntuples(v.r) != 1) {
                noteState(v.r);
                return failed(failedWith(failure("cannot read the schema version in")));
            }
            const int version = std::atoi(PQgetvalue(v.r, 0, 0));
            if (version > kRecordSchemaVersion)
                return failedWith(schema::newerStore(m_where, version));
            const auto& steps = schema::steps(schema::Engine::Postgres);
            for (int n = version + 1; n <= upTo; ++n) {
                for (const auto& sql : steps[static_cast<std::size_t>(n - 1)])
                    if (Status ran = exec(sql, {}); !ran) return failed(ran);
                for (const std::string& sql :
                     {std::string("DELETE FROM tq417_schema"),
                      "INSERT INTO tq417_schema VALUES (" + std::to_string(n) + ")"})
                    if (Status ran = exec(sql, {}); !ran) return failed(ran);
            }
            return {};
        }();
        if (!done) {
            rollback();
            return done;
        }
        return failed(commit());
    }

    Status append(const std::vector<Record>& records) override {
        m_until = Clock::now() + kServerWait;
        if (Status up = reconnect(); !up) return up;
        static const std::string sql =
            std::string("INSERT INTO records (") + schema::kColumns + ") VALUES (" +
            schema::placeholders(1, schema::kColumnCount) + ") ON CONFLICT (run) DO NOTHING";
        if (Status begun = begin(); !begun) return failed(begun);
        for (const auto& r : records) {
            if (Status stored = exec(sql, schema::toColumns(r)); !stored) {
                const std::string error =
                    "cannot store the record " + r.run + ": " + stored.error();
                rollback();
                // A data exception or a broken constraint is the record's, not the server's.
                const bool theRecord =
                    m_sqlState.rfind("22", 0) == 0 || m_sqlState.rfind("23", 0) == 0;
                if (theRecord && PQstatus(m_conn) == CONNECTION_OK) return refusedWith(error);
                return failed(failedWith(error));
            }
        }
        if (Status committed = commit(); !committed) return failed(committed);
        return {};
    }

    Expected<std::vector<Record>> list(const RecordQuery& q) override {
        m_until = Clock::now() + kServerWait;
        if (Status up = reconnect(); !up) return up.failure();
        const auto sel = schema::select(q);
        std::vector<std::optional<std::string>> params(sel.params.begin(), sel.params.end());
        PgResult res(run(sel.sql, params));
        if (!res.ok()) {
            noteState(res.r);
            return failed(failedWith(failure("cannot read the records in"))).failure();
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
            out.push_back(schema::fromColumns(cols, std::atoll(PQgetvalue(res.r, row, 0))));
        }
        return out;
    }

  private:
    std::string failure(const std::string& what) const {
        return withoutSecrets(
            what + " " + m_where + ": " + (m_late ? noAnswer() : trimmed(PQerrorMessage(m_conn))),
            m_url);
    }
    // A refusal carries an SQLSTATE; a lost server gives none, or a connection (08) or
    // shutdown (57P) class, sometimes before libpq marks the connection bad.
    bool lost() const {
        return m_late || PQstatus(m_conn) != CONNECTION_OK || m_sqlState.empty() ||
               m_sqlState.rfind("08", 0) == 0 || m_sqlState.rfind("57P", 0) == 0;
    }
    // What a failure was: a lost server is said as such, and the connection is made again on the
    // next call (libpq may still call it good).
    Status failed(const Status& s) {
        if (s || !lost()) return s;
        m_broken = true;
        return unreachableWith(failure("cannot reach the record database"));
    }
    void noteState(const PGresult* r) {
        const char* st = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        m_sqlState = st ? st : "";
    }
    // A server that went away and came back is found again on the next call.
    Status reconnect() {
        if (PQstatus(m_conn) == CONNECTION_OK && !m_broken) return {};
        m_late = PQresetStart(m_conn) && !driven(m_conn, PQresetPoll, m_until);
        if (PQstatus(m_conn) == CONNECTION_OK) {
            PQsetnonblocking(m_conn, 1);
            m_broken = false;
            return {};
        }
        return unreachableWith(failure("cannot reach the record database"));
    }
    // One statement, sent and its answer awaited by the call's deadline; nullptr when it could
    // not be sent or the server did not answer in time (the connection is then given up).
    PGresult* run(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
        std::vector<const char*> values;
        for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
        if (m_late || !PQsendQueryParams(m_conn, sql.c_str(), static_cast<int>(values.size()),
                                         nullptr, values.data(), nullptr, nullptr, 0))
            return nullptr;
        int unsent;
        while ((unsent = PQflush(m_conn)) == 1)
            if (!ready(m_conn, true, m_until)) return late();
        if (unsent < 0) return nullptr;
        PGresult* answer = nullptr;
        for (;;) {
            while (PQisBusy(m_conn)) {
                if (!ready(m_conn, false, m_until)) {
                    PQclear(answer);
                    return late();
                }
                if (!PQconsumeInput(m_conn)) break;
            }
            PGresult* next = PQgetResult(m_conn);
            if (!next) return answer;
            // The first failure is the one to say.
            if (answer && PQresultStatus(answer) == PGRES_FATAL_ERROR) {
                PQclear(next);
            } else {
                PQclear(answer);
                answer = next;
            }
        }
    }
    PGresult* late() {
        m_late = true;
        m_broken = true;
        return nullptr;
    }
    Status exec(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
        PgResult r(run(sql, params));
        if (r.ok()) return {};
        noteState(r.r);
        return failedWith(failure("\"" + sql.substr(0, sql.find(' ', 12)) + "\" failed in"));
    }
    Status begin() { return exec("BEGIN", {}); }
    Status commit() {
        Status done = exec("COMMIT", {});
        if (!done) rollback();
        return done;
    }
    void rollback() { PgResult r(run("ROLLBACK", {})); }

    PGconn* m_conn;
    PgUrl m_url;
    std::string m_where;
    std::string m_sqlState;  // of the last failure
    bool m_broken = false;
    Clock::time_point m_until;  // when the call under way stops waiting for the server
    bool m_late = false;        // the server let it pass: the connection is given up
};

}  // namespace

bool havePostgres() { return true; }

Expected<PgUrl> parsePostgresUrl(std::string_view text) {
    // libpq reads its two schemes in lower case only.
    std::string url(text);
    const auto colon = url.find("://");
    if (!isPostgresUrl(url) || colon == std::string::npos)
        return failedWith("the records location is not a postgresql:// URL");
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
        return failedWith(bad + why + encode);
    }
    // An unencoded @ in a password leaves the rest of it in the host or the database name, and
    // an unencoded / leaves it in the port.
    if (parsed.get("host").find('@') != std::string::npos ||
        parsed.get("dbname").find('@') != std::string::npos)
        return failedWith(bad + "it holds an @ past the user and password" + encode);
    // Several hosts take several ports; an empty one is the default.
    const std::string ports = parsed.get("port");
    for (std::size_t from = 0; !ports.empty() && from <= ports.size();) {
        const std::size_t to = std::min(ports.find(',', from), ports.size());
        const std::string_view one(ports.data() + from, to - from);
        if (!one.empty() && (one[0] < '0' || one[0] > '9' || !wholeNumber(one, 65535) ||
                             std::stol(std::string(one)) == 0))
            return failedWith(bad + "its port is not a number 1..65535" + encode);
        from = to + 1;
    }
    for (const char* key : kNumbers)
        if (const std::string v = parsed.get(key); !v.empty() && !wholeNumber(v, 999999999))
            return failedWith(bad + key + " is not a whole number");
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

std::string withoutSecrets(std::string text, const PgUrl& url) {
    for (const auto& secret : url.secrets) {
        // A password of a letter or two would take every such letter out of the message.
        if (secret.size() < 3) continue;
        for (std::size_t at; (at = text.find(secret)) != std::string::npos;)
            text.replace(at, secret.size(), "***");
    }
    return text;
}

Expected<std::unique_ptr<RecordStore>> openPostgresStore(const std::string& text, int upTo) {
    const Clock::time_point until = Clock::now() + kServerWait;
    auto url = parsePostgresUrl(text);
    if (!url) return url.failure();
    const char* keys[] = {"application_name", "dbname", nullptr};
    const char* values[] = {"tq417", url->url.c_str(), nullptr};
    PGconn* conn = PQconnectStartParams(keys, values, 1);
    const bool late = conn && !driven(conn, PQconnectPoll, until);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        const std::string error = withoutSecrets(
            "cannot connect to the record database " + url->shown + ": " +
                (late ? noAnswer() : trimmed(conn ? PQerrorMessage(conn) : "out of memory")),
            *url);
        PQfinish(conn);
        if (late) return unreachableWith(error);
        // A server that answers but takes no connections now (starting, stopping, recovering)
        // is out of reach for now, as is one that does not answer; one that refused this bench
        // (its password, its database) is a setting to mend.
        const auto left = std::chrono::ceil<std::chrono::seconds>(until - Clock::now()).count();
        const std::string timeout = std::to_string(std::max<long long>(left, 1));
        const char* pingKeys[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char* pingValues[] = {timeout.c_str(), "tq417", url->url.c_str(), nullptr};
        const PGPing ping = PQpingParams(pingKeys, pingValues, 1);
        if (ping == PQPING_NO_RESPONSE || ping == PQPING_REJECT) return unreachableWith(error);
        return failedWith(error);
    }
    auto store = std::make_unique<PgStore>(conn, std::move(*url), until);
    if (Status migrated = store->migrate(upTo); !migrated) return migrated.failure();
    return std::unique_ptr<RecordStore>(std::move(store));
}

}  // namespace tq
