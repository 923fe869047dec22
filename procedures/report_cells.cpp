#include "procedures/report_cells.h"

#include <vector>

#include "device/numbers.h"

namespace tq {

namespace {

const char* stopText(int tenths) { return tenths == 15 ? "1.5" : tenths == 20 ? "2" : "1"; }

}  // namespace

std::string reportValuesHeader() {
    std::string h;
    for (const char* name : {"b1", "b2", "b3", "b4", "offset1", "offset2", "offset3", "offset4",
                             "station", "baud", "parity", "stop"})
        for (const char* ph : {"before", "after"})
            h += std::string(h.empty() ? "" : ",") + name + "_" + ph;
    return h;
}

std::string reportCheckHeader() {
    std::string h = "check";
    for (const char* ch : {"1", "2", "3", "4"})
        h += std::string(",check") + ch + "_mean,check" + ch + "_result";
    return h;
}

std::vector<std::string> reportValueColumns(const ModuleValues& v) {
    std::vector<std::string> c;
    for (auto b : v.b) c.push_back(std::to_string(b));
    for (auto o : v.offset) c.push_back(fixedText(o, 2));
    c.push_back(std::to_string(v.station));
    c.push_back(std::to_string(v.line.baud()));
    const auto par = v.line.parity();
    c.push_back(par ? parityName(*par) : "code " + std::to_string(v.line.parityCode));
    c.push_back(stopText(v.line.stopTenths()));
    return c;
}

std::string reportValueCells(const ModuleValues* before, const ModuleValues* after) {
    const auto b = before ? reportValueColumns(*before) : std::vector<std::string>(12);
    const auto a = after ? reportValueColumns(*after) : std::vector<std::string>(12);
    std::string cells;
    for (std::size_t i = 0; i < 12; ++i) cells += (i ? "," : "") + b[i] + "," + a[i];
    return cells;
}

std::string reportCheckCells(const CheckResult* check) {
    if (!check) return std::string(std::size_t{2} * kChannelCount, ',');
    std::string cells = check->pass ? "pass" : "fail";
    for (const auto& c : check->channels) {
        // Not through printf: a window under a comma locale must not put one here.
        const std::string mean = c.mean ? hundredthsText(*c.mean) : "";
        cells += "," + mean + (c.pass ? ",pass" : ",fail");
    }
    return cells;
}

}  // namespace tq
