// A build without libpq (Windows): the records stay in the bench's SQLite file.
#include "records/store.h"

namespace tq {

bool HavePostgres() { return false; }

std::unique_ptr<RecordStore> OpenPostgresStore(const std::string& url, std::string& error,
                                               bool* unreachable, int) {
    if (unreachable) *unreachable = false;
    error = "this build of tq417 has no PostgreSQL client, so it cannot use " + RedactUrl(url) +
            "; keep the records in a file (--records FILE)";
    return nullptr;
}

}  // namespace tq
