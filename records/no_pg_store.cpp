// A build without libpq (Windows): the records stay in the bench's SQLite file.
#include "records/store.h"

namespace tq {

bool havePostgres() { return false; }

Expected<PgUrl> parsePostgresUrl(std::string_view) {
    return failedWith(
        "this build of tq417 has no PostgreSQL client, so it cannot use a postgresql:// URL; "
        "keep the records in a file (--records FILE)");
}

std::string withoutSecrets(std::string text, const PgUrl&) { return text; }

Expected<std::unique_ptr<RecordStore>> openPostgresStore(const std::string& url, int) {
    return parsePostgresUrl(url).failure();
}

}  // namespace tq
