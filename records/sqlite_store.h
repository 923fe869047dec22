#pragma once
// The record store in one SQLite file: a bench's own records, and the ones it keeps for its
// server while that is out of reach (the outbox) until they are sent.
#include <filesystem>
#include <string>
#include <vector>

#include "records/store.h"

struct sqlite3;

namespace tq {

class SqliteStore final : public RecordStore {
  public:
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    Status append(const std::vector<Record>& records) override;
    Expected<std::vector<Record>> list(const RecordQuery& q) override;
    std::string where() const override { return m_file.string(); }

    // The record and its place in the outbox for `target`, in one transaction.
    Status keepFor(const std::string& target, const Record& r);
    // The records waiting for any of `targets`, oldest first; not the ones set aside.
    Expected<std::vector<Record>> waiting(const std::vector<std::string>& targets);
    // Takes sent runs out of the outbox (their records stay).
    Status sent(const std::vector<std::string>& runs);
    // A kept run the server refused: no longer sent, and shown with its reason.
    Status setAside(const std::string& run, const std::string& reason);
    struct Aside {
        std::string run, target, reason;
    };
    // The runs set aside (for `target`, or for every server when empty), oldest first.
    Expected<std::vector<Aside>> asideFor(const std::string& target);
    int version() const { return m_version; }

  private:
    friend Expected<std::unique_ptr<SqliteStore>> openSqliteStore(const std::filesystem::path&,
                                                                  int);
    SqliteStore(sqlite3* db, std::filesystem::path file) : m_db(db), m_file(std::move(file)) {}
    Status exec(const std::string& sql);
    Status insert(const Record& r);
    Expected<std::vector<Record>> query(const std::string& sql,
                                        const std::vector<std::string>& params);
    Status migrate(int upTo);
    // Runs `steps` in one write transaction: all of them or, rolled back, none.
    template <class Steps>
    Status inTransaction(Steps steps);
    Failure failure(const std::string& what) const;

    sqlite3* m_db = nullptr;
    std::filesystem::path m_file;
    int m_version = 0;
};

}  // namespace tq
