#pragma once
// What the record tests share: a temporary folder that works on every system, and a record with
// every field filled.
#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "records/record.h"
#include "records/status.h"

namespace tq::test {

class RecordsDir {
  public:
    RecordsDir() {
        std::random_device rd;
        m_path = std::filesystem::temp_directory_path() /
                 ("tq417-records-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~RecordsDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    RecordsDir(const RecordsDir&) = delete;
    RecordsDir& operator=(const RecordsDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// A call's failure as text, "" when it was done: ASSERT_EQ(failureOf(store->append({r})), "").
template <class T>
std::string failureOf(const Expected<T>& got) {
    return got ? "" : "failed: " + got.error();
}

inline Record fullRecord(std::string serial, std::string time, bool pass = true) {
    Record r;
    r.run = newRunId();
    r.time = std::move(time);
    r.bench = "bench-7";
    r.operatorName = "王工";  // operators type their names as they write them
    r.toolVersion = "1.0";
    r.kind = "apply";
    r.port = "COM3";
    r.device = "/dev/ttyUSB0";
    r.serial = std::move(serial);
    r.id = 777;
    ModuleValues before;
    before.b = {3950, 3950, 3950, 3950};
    before.offset = {0, -50, 25, 32767};
    before.station = 1;
    before.line = ModuleLine{5, 0, 0};
    before.id = 777;
    ModuleValues after = before;
    after.b = {3900, 3950, 4000, 4050};
    after.station = 9;
    after.line = ModuleLine{6, 2, 1};
    r.before = before;
    r.after = after;
    r.profile = R"({"b": [3900, 3950, 4000, 4050], "station": 9})";
    r.pass = pass;
    r.reason = pass ? "" : "read-back differs: b4, \"station\"";
    CheckResult c;
    c.plan = AccuracyCheck{25.0, 0.2, 10};
    c.channels[0] = ChannelCheck{25.003, 10, true};
    c.channels[1] = ChannelCheck{25.03, 10, true};
    c.channels[2] = ChannelCheck{24.87, 10, true};
    c.channels[3] = ChannelCheck{std::nullopt, 0, false};
    c.pass = false;
    r.check = c;
    return r;
}

}  // namespace tq::test
