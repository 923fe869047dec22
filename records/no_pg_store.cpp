// A build without libpq (Windows): the records stay in the bench's SQLite file.
#include "records/store.h"

namespace tq {

bool HavePostgres() { return false; }

std::optional<PgUrl> ParsePostgresUrl(std::string_view, std::string& error) {
    error =
        "this build of tq417 has no PostgreSQL client, so it cannot use a postgresql:// URL; "
        "keep the records in a file (--records FILE)";
    return std::nullopt;
}

std::string WithoutSecrets(std::string text, const PgUrl&) { return text; }

std::unique_ptr<RecordStore> OpenPostgresStore(const std::string& url, std::string& error,
                                               bool* unreachable, int) {
    if (unreachable) *unreachable = false;
    ParsePostgresUrl(url, error);
    return nullptr;
}

}  // namespace tq
