// A build without libpq (Windows): the records stay in the bench's SQLite file.
#include "records/store.h"

namespace tq {

bool HavePostgres() { return false; }

Expected<PgUrl> ParsePostgresUrl(std::string_view) {
    return Failed(
        "this build of tq417 has no PostgreSQL client, so it cannot use a postgresql:// URL; "
        "keep the records in a file (--records FILE)");
}

std::string WithoutSecrets(std::string text, const PgUrl&) { return text; }

Expected<std::unique_ptr<RecordStore>> OpenPostgresStore(const std::string& url, int) {
    return ParsePostgresUrl(url).failure();
}

}  // namespace tq
