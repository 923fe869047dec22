#pragma once
// The record store: one schema over two engines, an SQLite file (one bench) and a PostgreSQL
// server (several benches). The schema carries its version and is created or migrated forward
// when a store is opened.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.h"
#include "records/status.h"

namespace tq {

// The schema's steps; a store is at the number of steps it has taken.
inline constexpr int kRecordSchemaVersion = 4;

// The longest one call waits for a records server: connecting (and taking the schema forward),
// or one append or list. A server that has not answered by then counts as out of reach.
inline constexpr std::chrono::seconds kServerWait{8};

struct RecordQuery {
    std::optional<std::string> serial;
    std::optional<std::uint16_t> id;
    std::optional<std::string> since;  // UTC: 2026-01-02 or 2026-01-02T08:00
    std::optional<bool> pass;
    std::optional<std::string> run;  // a whole run or the start of one
};

class RecordStore {
  public:
    virtual ~RecordStore() = default;
    // Appends in one transaction; a run the store already holds is left as it is, so a record
    // sent twice is stored once.
    virtual Status append(const std::vector<Record>& records) = 0;
    // Oldest first (by time, then by the order stored).
    virtual Expected<std::vector<Record>> list(const RecordQuery& q) = 0;
    // The file, or the server's URL without its password: fit for any message.
    virtual std::string where() const = 0;
};

class SqliteStore;

// Opens (creating the file and its folder if need be) and migrates. `upTo` stops the migration
// early: for tests of a store left by an older tool.
Expected<std::unique_ptr<SqliteStore>> openSqliteStore(const std::filesystem::path& file,
                                                       int upTo = kRecordSchemaVersion);

// A postgresql:// or postgres:// URL, the scheme in any case.
bool isPostgresUrl(std::string_view location);
// Whether this build can talk to a PostgreSQL server.
bool havePostgres();

// A PostgreSQL URL as libpq reads it.
struct PgUrl {
    std::string url;                   // as libpq takes it: the scheme in lower case
    std::string shown;                 // with its passwords as ***: fit for any message
    std::string target;                // the server, user and database it names, the
                                       // environment's defaults filled in; never a password
    std::vector<std::string> secrets;  // its passwords, kept out of the server's messages
};
// Fails for a URL libpq does not read, a number that is none, or an @ or / that can only be a
// password's (unencoded). The error shows no part of the URL: it may hold the password.
Expected<PgUrl> parsePostgresUrl(std::string_view url);
// `text` with every appearance of the URL's passwords replaced by ***.
std::string withoutSecrets(std::string text, const PgUrl& url);

// Connects and migrates. Fault::Unreachable for a server that did not answer, was not taking
// connections (starting, stopping, recovering) or was lost on the way; Failed for one that
// refused or a URL that is wrong. The error never holds the password.
Expected<std::unique_ptr<RecordStore>> openPostgresStore(const std::string& url,
                                                         int upTo = kRecordSchemaVersion);

// How an older tool named a server in the outbox: its URL with user:PASSWORD@ and password=
// replaced by ***. Records it kept are still sent there.
std::string oldOutboxTarget(std::string_view url);

// Where a bench keeps its records: $XDG_DATA_HOME/tq417 (~/.local/share/tq417), on Windows
// %LOCALAPPDATA%\tq417.
std::filesystem::path defaultRecordsFile();

}  // namespace tq
