#pragma once
// What the procedures share: the module's rates a port can be set to, and the cancel check.
#include <atomic>
#include <string>
#include <vector>

namespace tq {

// Rates the module's list has that a PC port can be set to (43000 and 56000 are in the list
// but no port rate; the window's tooltip marks 43000 unsupported).
const std::vector<int>& ModuleBaudRates();
bool IsModuleBaudRate(long baud);
// The rates for a message: "1200 2400 4800 9600 19200 38400 57600 115200".
const std::string& ModuleBaudRatesText();

inline bool isCancelled(const std::atomic<bool>* c) { return c && c->load(); }

}  // namespace tq
