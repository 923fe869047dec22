#include "device/values.h"

#include "device/words.h"

namespace tq {

int ModuleLine::baud() const { return baudOfCode(baudCode); }

std::optional<LineParity> ModuleLine::parity() const {
    switch (parityCode) {
        case 0:
            return LineParity::None;
        case 1:
            return LineParity::Odd;
        case 2:
            return LineParity::Even;
        default:
            return std::nullopt;
    }
}

int ModuleLine::stopTenths() const { return stopTenthsOfCode(stopCode); }

}  // namespace tq
