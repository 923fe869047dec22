#include "procedures/procedure_common.h"

#include <algorithm>
#include <cstdint>

#include "device/registers.h"
#include "device/words.h"
#include "serial/Global.h"

namespace tq {

const std::vector<int>& ModuleBaudRates() {
    static const std::vector<int> rates = [] {
        std::vector<int> r;
        for (std::size_t c = 0; c < kBaudCodeEntries.size(); ++c) {
            const int b = BaudOfCode(static_cast<std::uint16_t>(c));
            if (b > 0 && b != 43000 && Global::BaudCode(b) >= 0) r.push_back(b);
        }
        return r;
    }();
    return rates;
}

bool IsModuleBaudRate(long baud) {
    const auto& rates = ModuleBaudRates();
    return std::find(rates.begin(), rates.end(), baud) != rates.end();
}

const std::string& ModuleBaudRatesText() {
    static const std::string text = [] {
        std::string t;
        for (const int b : ModuleBaudRates()) t += (t.empty() ? "" : " ") + std::to_string(b);
        return t;
    }();
    return text;
}

}  // namespace tq
