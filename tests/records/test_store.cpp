// The record store on both engines: the same schema, the same answers. SQLite in a temporary
// folder; PostgreSQL on a server this program starts (tests/support/pg_server.h).
#include <gmock/gmock.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <future>
#include <set>

#include "records/book.h"
#include "records/sqlite_store.h"
#include "records_fixture.h"

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif
#ifdef TQ_RECORDS_POSTGRES
#include "tests/support/pg_server.h"
#define TQ_LIBPQ_NO_CALL_MACROS  // this file calls libpq itself, through pg_server.h
#include "records/libpq.h"
#endif

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The engine's error, or "" and the first cell of the answer in `value`.
std::string sqliteExec(const std::filesystem::path& file, const std::string& sql,
                       std::string* value = nullptr) {
    sqlite3* db = nullptr;
    sqlite3_open(file.string().c_str(), &db);
    char* msg = nullptr;
    const int rc = sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int n, char** cells, char**) {
            if (out && n > 0 && cells[0]) *static_cast<std::string*>(out) = cells[0];
            return 0;
        },
        value, &msg);
    std::string err = rc == SQLITE_OK ? "" : std::string(msg ? msg : "error") + " ";
    sqlite3_free(msg);
    sqlite3_close(db);
    return err;
}

#ifdef TQ_RECORDS_POSTGRES
// The client library is loaded when records first go to a server; one that is not there is said,
// with what to install.
TEST(Libpq, IsLoadedOnDemandAndAMissingOneIsSaid) {
    EXPECT_EQ(failureOf(pq::probe(pq::kLibrary)), "");
    const std::string missing = pq::probe("libtq417-no-such-client.so.5").error();
    EXPECT_THAT(missing, HasSubstr("the PostgreSQL client library (libtq417-no-such-client.so.5) "
                                   "cannot be loaded"));
    EXPECT_THAT(missing, HasSubstr("libpq5"));
    // A library that is not libpq: the one every program has.
    EXPECT_THAT(pq::probe("libc.so.6").error(), HasSubstr("is not one: PQclear is missing"));
}
#endif

class StoreTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam() == "postgres") {
#ifdef TQ_RECORDS_POSTGRES
            PgServer& pg = PgServer::get();
            if (!pg.running()) GTEST_SKIP() << pg.whyNot();
            m_location = pg.newDatabase();
#else
            GTEST_SKIP() << "this build has no PostgreSQL client";
#endif
        } else {
            m_location = (m_dir.path() / "records.sqlite").string();
        }
    }
    Expected<std::unique_ptr<RecordStore>> open(int upTo) {
        if (GetParam() == "postgres") return openPostgresStore(m_location, upTo);
        auto s = openSqliteStore(m_location, upTo);
        if (!s) return s.failure();
        return std::unique_ptr<RecordStore>(std::move(*s));
    }
    std::unique_ptr<RecordStore> open() {
        auto s = open(kRecordSchemaVersion);
        EXPECT_TRUE(s) << s.error();
        return s ? std::move(*s) : nullptr;
    }
    // A statement the store never runs itself; the engine's error or "".
    std::string raw(const std::string& sql, std::string* value = nullptr) {
#ifdef TQ_RECORDS_POSTGRES
        if (GetParam() == "postgres") return PgServer::exec(m_location, sql, value);
#endif
        return sqliteExec(m_location, sql, value);
    }
    std::vector<Record> list(RecordStore& s, const RecordQuery& q = {}) {
        auto out = s.list(q);
        EXPECT_TRUE(out) << out.error();
        return out ? *out : std::vector<Record>{};
    }
    static std::vector<std::string> serials(const std::vector<Record>& rs) {
        std::vector<std::string> out;
        for (const auto& r : rs) out.push_back(r.serial.value_or("-"));
        return out;
    }

    RecordsDir m_dir;
    std::string m_location;
};

TEST_P(StoreTest, KeepsEveryFieldOfARecord) {
    auto store = open();
    ASSERT_TRUE(store);
    Record full = fullRecord("SN-0001", "2026-01-02T03:04:05.678Z", false);
    Record bare;  // a rescue knows no module yet
    bare.run = newRunId();
    bare.time = "2026-01-02T03:04:06.000Z";
    bare.kind = "rescue";
    bare.reason = "no module answered";
    ASSERT_EQ(failureOf(store->append({full, bare})), "");
    const auto got = list(*store);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_GT(got[0].seq, 0);
    EXPECT_EQ(recordJson(got[0]), recordJson(full));
    EXPECT_EQ(recordJson(got[1]), recordJson(bare));
    EXPECT_FALSE(got[1].serial);
    EXPECT_FALSE(got[1].id);
    EXPECT_FALSE(got[1].before);
    EXPECT_FALSE(got[1].check);
}

TEST_P(StoreTest, ListsOldestFirstAndFilters) {
    auto store = open();
    ASSERT_TRUE(store);
    // Appended out of time order, as two benches with their own clocks would.
    std::vector<Record> rs{fullRecord("A", "2026-03-01T10:00:00.000Z"),
                           fullRecord("B", "2026-01-15T10:00:00.000Z", false),
                           fullRecord("A", "2026-02-01T10:00:00.000Z", false),
                           fullRecord("C", "2026-02-01T10:00:00.000Z")};
    rs[3].id = 12;
    for (const auto& r : rs) ASSERT_EQ(failureOf(store->append({r})), "");
    using V = std::vector<std::string>;
    EXPECT_EQ(serials(list(*store)), (V{"B", "A", "C", "A"}));  // same time: order stored
    RecordQuery q;
    q.serial = "A";
    EXPECT_EQ(serials(list(*store, q)), (V{"A", "A"}));
    q = {};
    q.id = 12;
    EXPECT_EQ(serials(list(*store, q)), (V{"C"}));
    q = {};
    q.since = "2026-02-01";
    EXPECT_EQ(serials(list(*store, q)), (V{"A", "C", "A"}));
    q.pass = false;
    EXPECT_EQ(serials(list(*store, q)), (V{"A"}));
    q = {};
    q.serial = "A";
    q.pass = true;
    q.since = "2026-02-01T10:00:00.001Z";
    EXPECT_EQ(serials(list(*store, q)), (V{"A"}));
    q = {};
    q.run = rs[2].run;
    EXPECT_EQ(list(*store, q).at(0).run, rs[2].run);
    q.run = rs[2].run.substr(0, 8);
    EXPECT_EQ(list(*store, q).at(0).run, rs[2].run);
    q.run = "ffffffff-ffff-4fff-bfff-ffffffffffff";
    EXPECT_TRUE(list(*store, q).empty());
}

TEST_P(StoreTest, ARunIsStoredOnceHoweverOftenItIsSent) {
    auto store = open();
    ASSERT_TRUE(store);
    const Record r = fullRecord("SN-1", "2026-01-02T03:04:05.678Z");
    Record changed = r;  // the same run sent again cannot change what was stored
    changed.pass = false;
    ASSERT_EQ(failureOf(store->append({r})), "");
    ASSERT_EQ(failureOf(store->append({r, changed})), "");
    const auto got = list(*store);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].pass);
}

TEST_P(StoreTest, RecordsAreNeverRewritten) {
    auto store = open();
    ASSERT_TRUE(store);
    const Record kept = fullRecord("SN-1", "2026-01-02T03:04:05.678Z");
    ASSERT_EQ(failureOf(store->append({kept})), "");
    // A row put in place of another: by its run or by its place, whatever the engine's words.
    const std::string columns =
        "INTO records (run, time, bench, operator, tool_version, kind, port, device, profile, "
        "result, reason) ";
    auto row = [&](const std::string& run) {
        return "VALUES ('" + run + "', 't', 'b', 'o', 'v', 'k', 'p', 'd', '', 'fail', 'x')";
    };
    std::vector<std::string> rewrites{"UPDATE records SET result = 'fail'", "DELETE FROM records"};
    if (GetParam() == "sqlite") {
        rewrites.push_back("INSERT OR REPLACE " + columns + row(kept.run));
        rewrites.push_back("REPLACE " + columns + row(kept.run));
        rewrites.push_back(
            "INSERT OR REPLACE INTO records (seq, run, time, bench, operator, "
            "tool_version, kind, port, device, profile, result, reason) VALUES (" +
            std::to_string(list(*store).at(0).seq) +
            ", 'other', 't', 'b', 'o', 'v', 'k', 'p', 'd', '', 'fail', 'x')");
    } else {
        rewrites.push_back("INSERT " + columns + row(kept.run) +
                           " ON CONFLICT (run) DO UPDATE SET result = 'fail'");
    }
    for (const auto& sql : rewrites) EXPECT_THAT(raw(sql), HasSubstr("never rewritten")) << sql;
    const auto stored = list(*store);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(recordJson(stored[0]), recordJson(kept));
    // A record that is not whole is refused, not stored half.
    Record bad = fullRecord("SN-2", "2026-01-02T03:04:06.000Z");
    EXPECT_EQ(raw("INSERT INTO records (run, time, bench, operator, tool_version, kind, port, "
                  "device, profile, result, reason) VALUES ('x', 't', 'b', 'o', 'v', 'k', 'p', "
                  "'d', '', 'maybe', '')")
                  .empty(),
              false);
}

// A row that does not read whole (written by hand, or by a tool with another idea of the JSON)
// is listed as such, with what does read, and the rows around it still are.
TEST_P(StoreTest, AnUnreadableRowIsListedAsSuchAndTheRestGoOn) {
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_EQ(failureOf(store->append({fullRecord("SN-A", "2026-01-02T03:04:05.000Z")})), "");
    ASSERT_EQ(raw("INSERT INTO records (run, time, bench, operator, tool_version, kind, port, "
                  "device, serial, before_values, accuracy, profile, result, reason) VALUES "
                  "('11111111-2222-4333-8444-555555555555', '2026-01-02T03:04:06.000Z', 'b', "
                  "'o', 'v', 'apply', 'p', 'd', 'SN-B', '{broken', '[]', '', 'pass', '')"),
              "");
    ASSERT_EQ(failureOf(store->append({fullRecord("SN-C", "2026-01-02T03:04:07.000Z")})), "");
    const auto got = list(*store);
    ASSERT_EQ(serials(got), (std::vector<std::string>{"SN-A", "SN-B", "SN-C"}));
    EXPECT_FALSE(got[0].unreadable);
    ASSERT_TRUE(got[1].unreadable);
    EXPECT_THAT(*got[1].unreadable, HasSubstr("holds values before that do not read: {broken"));
    EXPECT_THAT(*got[1].unreadable, HasSubstr("holds a check that does not read: []"));
    EXPECT_EQ(got[1].bench, "b");
    EXPECT_THAT(recordJson(got[1]), HasSubstr(R"("result":"unreadable")"));
    EXPECT_THAT(recordCsvRow(got[1]), HasSubstr(",unreadable,"));
    EXPECT_FALSE(got[2].unreadable);
}

TEST_P(StoreTest, AStoreLeftAtAnOlderVersionIsMigratedForward) {
    const Record r = fullRecord("SN-1", "2026-01-02T03:04:05.678Z");
    {
        auto old = open(1);
        ASSERT_TRUE(old) << old.error();
        ASSERT_EQ(failureOf((*old)->append({r})), "");
        EXPECT_THAT(raw("SELECT * FROM outbox"), HasSubstr("outbox"));  // not there yet
    }
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(raw("SELECT * FROM outbox"), "");
    std::string version;
    EXPECT_EQ(raw("SELECT count(*) || ':' || max(version) FROM tq417_schema", &version), "");
    EXPECT_EQ(version, "1:" + std::to_string(kRecordSchemaVersion));  // one row, the last step
    ASSERT_EQ(list(*store).size(), 1u);
    EXPECT_EQ(recordJson(list(*store)[0]), recordJson(r));
    store.reset();
    EXPECT_TRUE(open());  // and opening it again changes nothing
    EXPECT_EQ(list(*open()).size(), 1u);
}

TEST_P(StoreTest, AStoreFromANewerToolIsRefused) {
    ASSERT_TRUE(open());
    ASSERT_EQ(raw("UPDATE tq417_schema SET version = 99"), "");
    const auto refused = open(kRecordSchemaVersion);
    EXPECT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr("is at schema version 99, newer than this tool knows (" +
                                           std::to_string(kRecordSchemaVersion) + ")"));
}

#ifndef _WIN32
// Two benches (two processes) appending 50 records each into one store at the same moment, on a
// store neither has created yet.
TEST_P(StoreTest, TwoBenchesWritingAtOnceLoseNothingAndDuplicateNothing) {
    const std::string local = (m_dir.path() / "local.sqlite").string();
    std::vector<pid_t> pids;
    for (const char* bench : {"east", "west"}) {
        const std::string local1 = local + "." + bench;
        std::vector<std::string> argv{TQ417_RECORDS_WRITER, m_location, local1, bench, "50"};
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), environ), 0);
        pids.push_back(pid);
    }
    for (const pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto store = open();
    ASSERT_TRUE(store);
    const auto all = list(*store);
    EXPECT_EQ(all.size(), 100u);
    std::set<std::string> runs, seen;
    for (const auto& r : all) {
        runs.insert(r.run);
        seen.insert(r.bench + "/" + r.serial.value_or(""));
    }
    EXPECT_EQ(runs.size(), 100u);
    for (const char* bench : {"east", "west"})
        for (int i = 0; i < 50; ++i)
            EXPECT_TRUE(seen.count(std::string(bench) + "/" + bench + "-" + std::to_string(i)))
                << bench << " " << i;
}
#endif

INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

TEST(SqliteStore, TheDefaultFileIsInTheUsersDataFolderAndMadeOnFirstUse) {
#ifdef _WIN32
    EXPECT_THAT(defaultRecordsFile().string(), HasSubstr("\\tq417\\records.sqlite"));
#else
    RecordsDir dir;
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string keep = saved ? saved : "";
    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    EXPECT_EQ(defaultRecordsFile(), dir.path() / "data" / "tq417" / "records.sqlite");
    auto book = RecordBook::open("", "", nullptr);
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ((*book)->where(), (dir.path() / "data" / "tq417" / "records.sqlite").string());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "tq417" / "records.sqlite"));
    setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(defaultRecordsFile().filename(), "records.sqlite");
    EXPECT_THAT(defaultRecordsFile().string(), HasSubstr("/.local/share/tq417/"));
    if (saved) setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
#endif
}

TEST(SqliteStore, AFileThatIsNoRecordStoreIsNamedAndLeftAlone) {
    RecordsDir dir;
    const auto file = dir.path() / "report.csv";
    std::ofstream(file) << "time,port,id\n";
    const auto refused = openSqliteStore(file);
    EXPECT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr(file.string()));
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "time,port,id");
}

#ifdef TQ_RECORDS_POSTGRES

class SharedBench : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PgServer::get().running()) GTEST_SKIP() << PgServer::get().whyNot();
        m_url = PgServer::get().newDatabase();
    }
    void TearDown() override {
        if (m_url.empty()) return;
        PgServer::get().thaw();  // a test that froze it
        if (!PgServer::get().start()) {
            PgServer::get().stop();  // or left it stopping
            PgServer::get().start();
        }
    }
    std::unique_ptr<RecordBook> openBook() {
        auto book = RecordBook::open(m_url, m_local,
                                     [this](const std::string& s) { m_notices.push_back(s); });
        EXPECT_TRUE(book) << book.error();
        return book ? std::move(*book) : nullptr;
    }
    std::vector<Record> onServer() {
        auto s = openPostgresStore(m_url);
        EXPECT_TRUE(s) << s.error();
        if (!s) return {};
        auto out = (*s)->list({});
        EXPECT_TRUE(out) << out.error();
        return out ? *out : std::vector<Record>{};
    }
    std::string notices() const {
        std::string all;
        for (const auto& n : m_notices) all += n + "\n";
        return all;
    }

    RecordsDir m_dir;
    std::string m_url;
    std::filesystem::path m_local = m_dir.path() / "bench.sqlite";
    std::vector<std::string> m_notices;
};

TEST_F(SharedBench, ALostServerMidBatchKeepsRecordsLocallyAndSendsThemOnOnce) {
    auto book = openBook();
    ASSERT_TRUE(book);
    std::vector<Record> batch;
    for (int i = 0; i < 6; ++i)
        batch.push_back(fullRecord("SN-" + std::to_string(i),
                                   "2026-01-02T03:04:0" + std::to_string(i) + ".000Z"));
    for (std::size_t i = 0u; i < 2; ++i) ASSERT_EQ(failureOf(book->append(batch[i])), "");
    EXPECT_EQ(notices(), "");

    ASSERT_TRUE(PgServer::get().stop());
    for (std::size_t i = 2u; i < 4; ++i) ASSERT_EQ(failureOf(book->append(batch[i])), "");
    EXPECT_THAT(notices(), HasSubstr("cannot reach the record database"));
    EXPECT_THAT(notices(), HasSubstr("run " + batch[3].run + " is kept in " + m_local.string()));
    EXPECT_THAT(notices(), Not(HasSubstr(PgServer::kPassword)));
    const auto shown = book->list({});
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ(shown->size(), 2u);  // what this bench kept
    EXPECT_THAT(notices(), HasSubstr("showing only the records in " + m_local.string()));

    ASSERT_TRUE(PgServer::get().start());
    m_notices.clear();
    for (std::size_t i = 4u; i < 6; ++i) ASSERT_EQ(failureOf(book->append(batch[i])), "");
    EXPECT_THAT(notices(), HasSubstr("sent 2 records kept in " + m_local.string()));
    EXPECT_THAT(notices(), HasSubstr("is back"));
    std::vector<std::string> runs;
    for (const auto& r : onServer()) runs.push_back(r.run);
    std::vector<std::string> want;
    for (const auto& r : batch) want.push_back(r.run);
    EXPECT_EQ(runs, want);  // all six, once each, in time order

    // Nothing is left to send: a new bench process sends nothing more.
    m_notices.clear();
    book = openBook();
    EXPECT_EQ(notices(), "");
    EXPECT_EQ(onServer().size(), 6u);
}

TEST_F(SharedBench, AServerOutOfReachAtStartIsANoticeAndItsRecordsFollowLater) {
    ASSERT_TRUE(PgServer::get().stop());
    auto book = openBook();
    ASSERT_TRUE(book);
    EXPECT_THAT(notices(), HasSubstr("records are kept in " + m_local.string()));
    const Record r = fullRecord("SN-9", "2026-01-02T03:04:05.000Z");
    ASSERT_EQ(failureOf(book->append(r)), "");
    ASSERT_TRUE(PgServer::get().start());
    // The record reached the server, but the bench stopped before marking it sent: the next
    // bench to start sends it again, and the server keeps it once.
    {
        auto direct = openPostgresStore(m_url);
        ASSERT_TRUE(direct) << direct.error();
        ASSERT_EQ(failureOf((*direct)->append({r})), "");
    }
    m_notices.clear();
    book = openBook();
    EXPECT_THAT(notices(), HasSubstr("sent 1 record kept in"));
    const auto all = onServer();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].run, r.run);
}

// A kept record the server will never take (text it refuses) is set aside with its reason, and
// the records kept behind it, and those after, still reach the server.
TEST_F(SharedBench, AKeptRecordTheServerRefusesIsSetAsideAndTheRestGoOn) {
    ASSERT_TRUE(PgServer::get().stop());
    Record bad = fullRecord("SN-bad", "2026-01-02T03:04:01.000Z");
    bad.operatorName = "bad\xff";  // kept by an older tool, which took any bytes
    const Record behind = fullRecord("SN-behind", "2026-01-02T03:04:02.000Z");
    const Record after = fullRecord("SN-after", "2026-01-02T03:04:03.000Z");
    {
        auto book = openBook();
        ASSERT_TRUE(book);
        ASSERT_EQ(failureOf(book->append(bad)), "");
        ASSERT_EQ(failureOf(book->append(behind)), "");
    }
    ASSERT_TRUE(PgServer::get().start());
    m_notices.clear();
    auto book = openBook();
    ASSERT_TRUE(book);
    EXPECT_THAT(notices(), HasSubstr("refused run " + bad.run));
    EXPECT_THAT(notices(), HasSubstr("invalid byte sequence"));
    EXPECT_THAT(notices(), HasSubstr("sent 1 record kept in"));
    ASSERT_EQ(failureOf(book->append(after)), "");
    std::vector<std::string> runs;
    for (const auto& r : onServer()) runs.push_back(r.run);
    EXPECT_EQ(runs, (std::vector<std::string>{behind.run, after.run}));

    // Not sent again; each list says it is there, and why.
    for (int i = 0; i < 2; ++i) {
        m_notices.clear();
        book = openBook();
        const auto shown = book->list({});
        ASSERT_TRUE(shown) << shown.error();
        EXPECT_EQ(shown->size(), 2u);
        EXPECT_THAT(notices(), Not(HasSubstr("sent")));
        EXPECT_THAT(notices(), HasSubstr("run " + bad.run + " in " + m_local.string() +
                                         " is set aside: postgresql://tq@"));
        EXPECT_THAT(notices(), HasSubstr("invalid byte sequence"));
    }
    // The bench's own file lists it too.
    m_notices.clear();
    auto local = RecordBook::open(
        m_local.string(), "", [this](const std::string& n) { m_notices.push_back(n); },
        RecordBook::Use::Read);
    ASSERT_TRUE(local) << local.error();
    ASSERT_EQ(failureOf((*local)->list({})), "");
    EXPECT_THAT(notices(), HasSubstr("run " + bad.run));
}

// The outbox names the server a record was kept for, as reached (here through PGDATABASE, as a
// service file or PGHOST would), and without its password: it goes there and nowhere else.
TEST_F(SharedBench, AKeptRecordGoesOnlyToTheServerItWasKeptFor) {
    const std::string other = PgServer::get().newDatabase();
    auto dbOf = [](const std::string& url) {
        const auto from = url.find("@/") + 2;
        return url.substr(from, url.find('?') - from);
    };
    const std::string envUrl = PgServer::get().url("");  // the database from PGDATABASE
    const Record r = fullRecord("SN-for-a", "2026-01-02T03:04:05.000Z");
    setenv("PGDATABASE", dbOf(m_url).c_str(), 1);
    ASSERT_TRUE(PgServer::get().stop());
    {
        auto book = RecordBook::open(envUrl, m_local, nullptr);
        ASSERT_TRUE(book) << book.error();
        ASSERT_EQ(failureOf((*book)->append(r)), "");
    }
    ASSERT_TRUE(PgServer::get().start());
    std::string target;
    EXPECT_EQ(sqliteExec(m_local, "SELECT target FROM outbox", &target), "");
    EXPECT_THAT(target, HasSubstr("/" + dbOf(m_url)));
    EXPECT_THAT(target, Not(HasSubstr(PgServer::kPassword)));

    setenv("PGDATABASE", dbOf(other).c_str(), 1);
    EXPECT_EQ(failureOf(RecordBook::open(envUrl, m_local, nullptr)), "");
    std::string count;
    EXPECT_EQ(PgServer::exec(other, "SELECT count(*) FROM records", &count), "");
    EXPECT_EQ(count, "0");
    setenv("PGDATABASE", dbOf(m_url).c_str(), 1);
    EXPECT_EQ(failureOf(RecordBook::open(envUrl, m_local, nullptr)), "");
    unsetenv("PGDATABASE");
    const auto all = onServer();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].run, r.run);
}

// A bench's file from an older tool names its server by the URL without the password: what it kept
// still goes there.
TEST_F(SharedBench, RecordsAnOlderToolKeptAreStillSent) {
    const Record r = fullRecord("SN-old", "2026-01-02T03:04:05.000Z");
    {
        auto local = openSqliteStore(m_local);
        ASSERT_TRUE(local) << local.error();
        ASSERT_EQ(failureOf((*local)->keepFor(oldOutboxTarget(m_url), r)), "");
    }
    EXPECT_THAT(oldOutboxTarget(m_url), HasSubstr("tq:***@"));
    auto book = openBook();
    EXPECT_THAT(notices(), HasSubstr("sent 1 record kept in"));
    const auto all = onServer();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].run, r.run);
}

// How long `call` took; one that is still waiting after a minute fails the test (the server is
// thawed, so the call can end).
template <class Call>
std::chrono::steady_clock::duration timed(Call call) {
    const auto start = std::chrono::steady_clock::now();
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting for the server after a minute";
        PgServer::get().thaw();
    }
    done.get();
    return std::chrono::steady_clock::now() - start;
}

// A server that answers nothing holds a run up once, for the bound and no longer: whether it
// froze under an open connection or before the bench connected, the record is kept locally, and
// the bench's next call does not wait again.
TEST_F(SharedBench, AFrozenServerHoldsARunUpOnceAndOnlyForTheBound) {
    const auto most = kServerWait + std::chrono::seconds(4);  // the local file's own time
    const Record during = fullRecord("SN-during", "2026-01-02T03:04:01.000Z");
    const Record atStart = fullRecord("SN-at-start", "2026-01-02T03:04:02.000Z");
    const Record next = fullRecord("SN-next", "2026-01-02T03:04:03.000Z");
    auto book = openBook();
    ASSERT_TRUE(book);
    ASSERT_TRUE(PgServer::get().freeze());
    EXPECT_LT(timed([&] { EXPECT_EQ(failureOf(book->append(during)), ""); }), most);
    EXPECT_THAT(notices(), HasSubstr("run " + during.run + " is kept in " + m_local.string()));
    EXPECT_THAT(notices(), HasSubstr("no answer in"));
    // A run that starts while the server is frozen: it opens the book and stores its record.
    EXPECT_LT(timed([&] {
                  auto later = openBook();
                  ASSERT_TRUE(later);
                  EXPECT_EQ(failureOf(later->append(atStart)), "");
              }),
              most);
    EXPECT_LT(timed([&] { EXPECT_EQ(failureOf(book->append(next)), ""); }),
              std::chrono::seconds(3));
    ASSERT_TRUE(PgServer::get().thaw());
    m_notices.clear();
    openBook();
    EXPECT_THAT(notices(), HasSubstr("sent 3 records kept in"));
    std::set<std::string> runs;
    const auto all = onServer();
    for (const auto& r : all) runs.insert(r.run);
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(runs, (std::set<std::string>{during.run, atStart.run, next.run}));
}

// A server that answers but takes no connections now (stopping, or recovering as when it starts)
// is out of reach for now: the run keeps its record, it is not refused, and the record follows
// once the server is back.
TEST_F(SharedBench, AServerTakingNoConnectionsNowIsOutOfReachForNow) {
    PgServer& pg = PgServer::get();
    // Stopping slowly, for a session that stays open.
    std::unique_ptr<PGconn, void (*)(PGconn*)> held(nullptr, PQfinish);
    const struct {
        const char* state;
        const char* says;
        std::function<bool()> enter, leave;
    } states[] = {
        {"stopping", "shutting down",
         [&] {
             held.reset(PQconnectdb(pg.url("postgres").c_str()));
             return PQstatus(held.get()) == CONNECTION_OK && pg.stopSlowly();
         },
         [&] {
             held.reset();
             pg.stop();  // whether or not it is down by now
             return pg.start();
         }},
        {"recovering", "not accepting connections", [&] { return pg.startRecovering(); },
         [&] { return pg.endRecovery(); }},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.state);
        const Record r = fullRecord(std::string("SN-") + s.state, "2026-01-02T03:04:05.000Z");
        ASSERT_TRUE(s.enter());
        m_notices.clear();
        {
            auto book = openBook();
            EXPECT_TRUE(book);
            EXPECT_THAT(notices(), HasSubstr(s.says));
            if (book) {
                EXPECT_EQ(failureOf(book->append(r)), "");
            }
        }
        ASSERT_TRUE(s.leave());
        m_notices.clear();
        openBook();
        EXPECT_THAT(notices(), HasSubstr("sent 1 record kept in"));
        const auto all = onServer();
        EXPECT_TRUE(!all.empty() && all.back().run == r.run);
    }
    EXPECT_EQ(onServer().size(), 2u);
}

// The connection lost while the schema is made (here the server drops it at the COMMIT) is a
// server out of reach like any other, not a refusal.
TEST_F(SharedBench, AConnectionLostAtTheSchemasCommitKeepsTheRecordLocally) {
    ASSERT_EQ(PgServer::exec(m_url,
                             "CREATE TABLE tq417_schema (version INTEGER NOT NULL); "
                             "CREATE SEQUENCE drops; "
                             "CREATE FUNCTION drop_once() RETURNS trigger LANGUAGE plpgsql AS $$ "
                             "BEGIN IF nextval('drops') = 1 THEN "
                             "PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(5); "
                             "END IF; RETURN NULL; END $$; "
                             "CREATE CONSTRAINT TRIGGER drop_at_commit AFTER INSERT ON "
                             "tq417_schema DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
                             "EXECUTE FUNCTION drop_once()"),
              "");
    const Record r = fullRecord("SN-1", "2026-01-02T03:04:05.000Z");
    {
        auto book = openBook();
        ASSERT_TRUE(book);
        EXPECT_THAT(notices(), HasSubstr("cannot reach the record database"));
        EXPECT_THAT(notices(), HasSubstr("records are kept in " + m_local.string()));
        EXPECT_EQ(failureOf(book->append(r)), "");  // the server takes it now
    }
    const auto all = onServer();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].run, r.run);
    std::string version;
    EXPECT_EQ(PgServer::exec(m_url, "SELECT max(version) FROM tq417_schema", &version), "");
    EXPECT_EQ(version, std::to_string(kRecordSchemaVersion));
}

TEST_F(SharedBench, AWrongPasswordIsRefusedWithoutShowingIt) {
    const std::string wrong = PgServer::get().url("postgres", "not-the-password-42");
    const auto refused = openPostgresStore(wrong);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.fault(), Fault::Failed);
    EXPECT_THAT(refused.error(), HasSubstr("password authentication failed"));
    EXPECT_THAT(refused.error(), HasSubstr("postgresql://tq:***@/postgres"));
    EXPECT_THAT(refused.error(), Not(HasSubstr("not-the-password-42")));
    // A bench does not fall back for a refusal: it is a setting to mend, not an outage.
    EXPECT_FALSE(RecordBook::open(wrong, m_local, nullptr));
    // Whatever the password holds.
    for (const auto& [password, secret] : std::vector<std::pair<std::string, std::string>>{
             {"s3c?r#et-x", "s3c?r#et-x"}, {"wr%2Fo%40ng-x", "wr/o@ng-x"}}) {
        const auto book =
            RecordBook::open(PgServer::get().url("postgres", password), m_local, nullptr);
        EXPECT_FALSE(book);
        const std::string& error = book.error();
        EXPECT_THAT(error, HasSubstr("password authentication failed")) << password;
        EXPECT_THAT(error, Not(HasSubstr(secret))) << error;
        EXPECT_THAT(error, Not(HasSubstr(password))) << error;
    }
}

#endif

}  // namespace
}  // namespace tq::test
