#include "formats/iso_time.h"

#include <cstdio>
#include <ctime>

namespace tq {

namespace {

struct Broken {
    std::time_t secs;
    std::tm fields;
    int ms;
};

Broken breakDown(std::chrono::system_clock::time_point t, bool local) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
    Broken b{static_cast<std::time_t>(ms.count() / 1000), {}, static_cast<int>(ms.count() % 1000)};
#ifdef _WIN32
    if (local) localtime_s(&b.fields, &b.secs);
    else gmtime_s(&b.fields, &b.secs);
#else
    if (local) localtime_r(&b.secs, &b.fields);
    else gmtime_r(&b.secs, &b.fields);
#endif
    return b;
}

std::string dateAndTime(const std::tm& fields) {
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &fields);
    return buf;
}

}  // namespace

std::string isoTime(std::chrono::system_clock::time_point t) {
    Broken b = breakDown(t, true);
    // The offset from the local fields read back as UTC (Windows' %z gives a zone name instead).
#ifdef _WIN32
    const long long offsetS = static_cast<long long>(_mkgmtime(&b.fields)) - b.secs;
#else
    const long long offsetS = static_cast<long long>(timegm(&b.fields)) - b.secs;
#endif
    const long long offsetMin = (offsetS < 0 ? -offsetS : offsetS) / 60;
    char out[96];
    std::snprintf(out, sizeof out, "%s.%03d%c%02lld:%02lld", dateAndTime(b.fields).c_str(), b.ms,
                  offsetS < 0 ? '-' : '+', offsetMin / 60, offsetMin % 60);
    return out;
}

std::string utcTime(std::chrono::system_clock::time_point t) {
    const Broken b = breakDown(t, false);
    char out[64];
    std::snprintf(out, sizeof out, "%s.%03dZ", dateAndTime(b.fields).c_str(), b.ms);
    return out;
}

std::string clockTime(std::chrono::system_clock::time_point t) {
    const Broken b = breakDown(t, true);
    char out[32];
    std::snprintf(out, sizeof out, "%02d:%02d:%02d.%03d", b.fields.tm_hour, b.fields.tm_min,
                  b.fields.tm_sec, b.ms);
    return out;
}

}  // namespace tq
