/*
 * Pairs each rate in kPortRates with its index as the baud code and searches the pairs in either
 * direction. Both lookups build the table on first use, so callers need no set order.
 */
#include "serial/Global.h"

#include <array>
#include <mutex>

#include "core/line_config.h"

namespace tq::Global {
namespace {

struct BaudRow {
    std::int32_t rate;
    std::int16_t code;
};

std::array<BaudRow, kPortRates.size()> g_table{};
std::once_flag g_built;

}  // namespace

void InitLineTables() {
    std::call_once(g_built, [] {
        for (std::size_t i = 0; i < g_table.size(); ++i)
            g_table[i] = {kPortRates[i], static_cast<std::int16_t>(i)};
    });
}

std::int16_t BaudCode(std::int32_t Baudrate) {
    InitLineTables();
    for (const BaudRow& row : g_table)
        if (row.rate == Baudrate) return row.code;
    // Cannot be mistaken for a code, since codes start at 0.
    return -1;
}

std::int32_t baudRate(int code) {
    InitLineTables();
    for (const BaudRow& row : g_table)
        if (row.code == code) return row.rate;
    return -1;
}

}  // namespace tq::Global
