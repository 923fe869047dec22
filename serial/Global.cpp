#include "serial/Global.h"

#include <array>
#include <mutex>

namespace tq::Global {
namespace {

struct BaudRow {
    std::int32_t rate;
    std::int16_t code;
};

std::array<BaudRow, 20> g_table{};
std::once_flag g_built;

}  // namespace

void InitLineTables() {
    std::call_once(g_built, [] {
        static constexpr std::int32_t kRates[20] = {
            50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
            4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
        for (std::size_t i = 0; i < g_table.size(); ++i)
            g_table[i] = {kRates[i], static_cast<std::int16_t>(i)};
    });
}

std::int16_t BaudCode(std::int32_t Baudrate) {
    InitLineTables();
    for (const BaudRow& row : g_table)
        if (row.rate == Baudrate) return row.code;
    return -1;
}

std::int32_t BaudRate(int code) {
    InitLineTables();
    for (const BaudRow& row : g_table)
        if (row.code == code) return row.rate;
    return -1;
}

}  // namespace tq::Global
