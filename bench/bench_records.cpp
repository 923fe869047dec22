// The record store's figures, with a million records in each engine: how many runs one bench
// appends per second (each in its own transaction, as a batch does), and how long one module's
// history takes to show (the goal: under 50 ms). SQLite in a temporary folder; PostgreSQL on a
// private server with fsync on, started here (needs Debian's postgresql package).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "records/sqlite_store.h"
#include "tests/records/records_fixture.h"
#include "tests/support/pg_server.h"

namespace {

constexpr int kRecords = 1000000;
constexpr int kRunsPerModule = 5;  // commissioned, re-commissioned, checked, ...
constexpr int kModules = kRecords / kRunsPerModule;

std::string serialOf(int module) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "TQ-%07d", module);
    return buf;
}

tq::Record recordOf(int n) {
    tq::Record r = tq::test::fullRecord(serialOf(n % kModules), "");
    const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)) +
                   std::chrono::seconds(n * 20);
    r.time = tq::utcTime(t);
    r.id = static_cast<std::uint16_t>(static_cast<unsigned>(n) * 40503u);
    return r;
}

// Fills a store to a million records once, in transactions of ten thousand.
bool fill(tq::RecordStore& store, const char* engine) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<tq::Record> batch;
    for (int n = 0; n < kRecords; ++n) {
        batch.push_back(recordOf(n));
        if (batch.size() == 10000 || n + 1 == kRecords) {
            if (const tq::Status stored = store.append(batch); !stored) {
                std::fprintf(stderr, "%s: %s\n", engine, stored.error().c_str());
                return false;
            }
            batch.clear();
        }
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%s: %d records stored in %.1f s (%.0f a second in bulk)\n", engine,
                 kRecords, s, kRecords / s);
    return true;
}

tq::RecordStore* sqliteStore() {
    static tq::test::RecordsDir dir;
    static std::unique_ptr<tq::SqliteStore> store = []() -> std::unique_ptr<tq::SqliteStore> {
        auto s = tq::openSqliteStore(dir.path() / "records.sqlite");
        if (!s) std::fprintf(stderr, "sqlite: %s\n", s.error().c_str());
        if (!s || !fill(**s, "sqlite")) return nullptr;
        return std::move(*s);
    }();
    return store.get();
}

tq::RecordStore* postgresStore() {
    static std::unique_ptr<tq::RecordStore> store = []() -> std::unique_ptr<tq::RecordStore> {
        tq::test::PgServer& pg = tq::test::PgServer::get(true);
        if (!pg.running()) {
            std::fprintf(stderr, "postgres: %s\n", pg.whyNot().c_str());
            return nullptr;
        }
        auto s = tq::openPostgresStore(pg.newDatabase());
        if (!s) std::fprintf(stderr, "postgres: %s\n", s.error().c_str());
        if (!s || !fill(**s, "postgres")) return nullptr;
        return std::move(*s);
    }();
    return store.get();
}

tq::RecordStore* storeOf(const benchmark::State& state) {
    return state.range(0) == 0 ? sqliteStore() : postgresStore();
}

void BM_AppendOneRun(benchmark::State& state) {
    tq::RecordStore* store = storeOf(state);
    if (!store) return state.SkipWithError("no store");
    tq::Status stored;
    int n = kRecords;
    for (auto _ : state) {
        if (!(stored = store->append({recordOf(n++)})))
            return state.SkipWithError(stored.error().c_str());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ModuleHistory(benchmark::State& state) {
    tq::RecordStore* store = storeOf(state);
    if (!store) return state.SkipWithError("no store");
    std::mt19937 pick(417);
    std::vector<tq::Record> history;
    std::string error;
    for (auto _ : state) {
        tq::RecordQuery q;
        q.serial = serialOf(static_cast<int>(pick() % kModules));
        auto found = store->list(q);
        if (!found) {
            error = found.error();
            return state.SkipWithError(error.c_str());
        }
        history = std::move(*found);
        if (history.size() < kRunsPerModule) return state.SkipWithError("history too short");
    }
    state.counters["runs_shown"] = static_cast<double>(history.size());
}

// 0: SQLite, 1: PostgreSQL. Wall time: a commit waits for the disk, not for the CPU.
BENCHMARK(BM_AppendOneRun)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_ModuleHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
