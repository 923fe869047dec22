#pragma once
#include <chrono>
#include <string>

namespace tq {

// ISO 8601 local time with milliseconds and the UTC offset: 2026-12-31T08:01:02.345+00:00.
std::string isoTime(std::chrono::system_clock::time_point t);
// UTC with milliseconds and a Z: the form records keep, which sorts as text.
std::string utcTime(std::chrono::system_clock::time_point t);
// Local time of day with milliseconds, for trace lines: 08:01:02.345.
std::string clockTime(std::chrono::system_clock::time_point t);

}  // namespace tq
