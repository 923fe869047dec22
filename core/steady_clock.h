#pragma once
// The real millisecond tick count: steady time truncated to 32 bits, so it wraps like the system's.
#include <chrono>
#include <cstdint>

#include "core/timing.h"

namespace tq {

class SteadyClock final : public Clock {
  public:
    std::uint32_t nowMs() const override {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        return static_cast<std::uint32_t>(ms.count());
    }
};

}  // namespace tq
