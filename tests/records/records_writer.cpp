// One bench writing COUNT records, each in its own append, as a batch does module after module.
// Usage: records_writer LOCATION LOCAL_FILE BENCH COUNT. Notices go to stderr.
#include <cstdio>
#include <string>

#include "records/book.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    auto book = tq::RecordBook::open(
        argv[1], argv[2], [](const std::string& s) { std::fprintf(stderr, "%s\n", s.c_str()); });
    if (!book) {
        std::fprintf(stderr, "%s\n", book.error().c_str());
        return 1;
    }
    const int count = std::stoi(argv[4]);
    for (int i = 0; i < count; ++i) {
        tq::Record r;
        r.run = tq::newRunId();
        r.time = tq::utcTime(std::chrono::system_clock::now());
        r.bench = argv[3];
        r.operatorName = "writer";
        r.toolVersion = "test";
        r.kind = "batch";
        r.port = "COM1";
        r.device = "/dev/null";
        r.serial = std::string(argv[3]) + "-" + std::to_string(i);
        r.id = static_cast<std::uint16_t>(i);
        r.pass = true;
        if (const tq::Status stored = (*book)->append(r); !stored) {
            std::fprintf(stderr, "%s\n", stored.error().c_str());
            return 1;
        }
    }
    return 0;
}
