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

    StoreStatus append(const std::vector<Record>& records, std::string& error) override;
    StoreStatus list(const RecordQuery& q, std::vector<Record>& out, std::string& error) override;
    std::string where() const override { return m_file.string(); }

    // The record and its place in the outbox for `target`, in one transaction.
    StoreStatus keepFor(const std::string& target, const Record& r, std::string& error);
    // The records waiting for any of `targets`, oldest first; not the ones set aside.
    StoreStatus waiting(const std::vector<std::string>& targets, std::vector<Record>& out,
                        std::string& error);
    // Takes sent runs out of the outbox (their records stay).
    StoreStatus sent(const std::vector<std::string>& runs, std::string& error);
    // A kept run the server refused: no longer sent, and shown with its reason.
    StoreStatus setAside(const std::string& run, const std::string& reason, std::string& error);
    struct Aside {
        std::string run, target, reason;
    };
    // The runs set aside (for `target`, or for every server when empty), oldest first.
    StoreStatus setAside(const std::string& target, std::vector<Aside>& out, std::string& error);
    int version() const { return m_version; }

  private:
    friend std::unique_ptr<SqliteStore> OpenSqliteStore(const std::filesystem::path&, std::string&,
                                                        int);
    SqliteStore(sqlite3* db, std::filesystem::path file) : m_db(db), m_file(std::move(file)) {}
    bool exec(const std::string& sql, std::string& error);
    bool insert(const Record& r, std::string& error);
    bool query(const std::string& sql, const std::vector<std::string>& params,
               std::vector<Record>& out, std::string& error);
    bool migrate(int upTo, std::string& error);
    std::string failure(const std::string& what) const;

    sqlite3* m_db = nullptr;
    std::filesystem::path m_file;
    int m_version = 0;
};

}  // namespace tq
