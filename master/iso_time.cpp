/*
 * Formats a time point as local date and time with milliseconds and the UTC offset in force at
 * that moment.
 */
#include "master/iso_time.h"

#include <cstdio>
#include <ctime>

namespace tq {

std::string IsoTime(std::chrono::system_clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
    const std::time_t secs = static_cast<std::time_t>(ms.count() / 1000);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &secs);
#else
    localtime_r(&secs, &local);
#endif
    char buf[40];
    // Done before the offset is worked out, because timegm and _mkgmtime may rewrite the fields of
    // local.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    // The offset from the local fields read back as UTC (Windows' %z gives a zone name instead).
#ifdef _WIN32
    const long long offsetS = static_cast<long long>(_mkgmtime(&local)) - secs;
#else
    const long long offsetS = static_cast<long long>(timegm(&local)) - secs;
#endif
    // The sign is split off first, so -12600 s gives 210 minutes and prints as -03:30.
    const long long offsetMin = (offsetS < 0 ? -offsetS : offsetS) / 60;
    char out[96];
    std::snprintf(out, sizeof out, "%s.%03d%c%02lld:%02lld", buf,
                  static_cast<int>(ms.count() % 1000), offsetS < 0 ? '-' : '+', offsetMin / 60,
                  offsetMin % 60);
    return out;
}

}  // namespace tq
