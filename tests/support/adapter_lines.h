#pragma once
// The lines a tool must read true values through (tq417-sim options for each): a USB-RS-485
// adapter's latency timer at its common 16 ms and at 32 ms, at 9600 and 115200 bit/s, paced; and
// a module that answers after the 300 ms response timeout. One table for every suite that tries
// a tool on them (the command line's and the windows'), so a new line condition reaches all:
//
//   INSTANTIATE_TEST_SUITE_P(Lines, MySuite, ::testing::ValuesIn(adapterLines()),
//                            adapterLineName);
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modbus/master.h"

namespace tq::test {

struct AdapterLine {
    const char* name;  // the test row's name
    int baud;          // the module's (and so the tool's) baud rate
    int latencyMs;     // --latency: the adapter's timer period; 0 without an adapter
    int delayMs;       // --delay: how late the module answers
    // The module answers after the tool's response timeout: the tool may fail, clearly.
    bool late() const { return delayMs > 0; }
    // The virtual module's options for this line, beyond its station, ID and the like.
    std::vector<std::string> simArgs() const {
        std::vector<std::string> a{"--pace", "--baud", std::to_string(baud)};
        if (latencyMs > 0) a.insert(a.end(), {"--latency", std::to_string(latencyMs)});
        if (delayMs > 0) a.insert(a.end(), {"--delay", std::to_string(delayMs)});
        return a;
    }
    // For a test's own reads of the module on this line: time enough for a late answer.
    MasterConfig patient() const {
        MasterConfig c;
        c.timeoutMs = delayMs + 300;
        c.latencyMs = latencyMs;
        return c;
    }
};

inline void PrintTo(const AdapterLine& l, std::ostream* os) { *os << l.name; }

inline const std::vector<AdapterLine>& adapterLines() {
    static const std::vector<AdapterLine> lines{
        {"Latency16At9600", 9600, 16, 0},
        {"Latency32At9600", 9600, 32, 0},
        {"Latency16At115200", 115200, 16, 0},
        {"Latency32At115200", 115200, 32, 0},
        // Past the 300 ms timeout: the first attempt's reply comes while its retry is on the way.
        {"Delay400At9600", 9600, 0, 400},
    };
    return lines;
}

inline std::string adapterLineName(const ::testing::TestParamInfo<AdapterLine>& info) {
    return info.param.name;
}

}  // namespace tq::test
