#pragma once
// What starting the window program differs in between systems: one file per system implements it.
#include "serial/command_line.h"

namespace tq {

// On Windows the window program has no console of its own (a double click opens none); help,
// option errors and --monitor-stdout go to the console of the program that started it, if any.
// Nothing to do elsewhere.
void attachParentConsole();

}  // namespace tq
