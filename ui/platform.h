#pragma once
// What starting the program differs in between systems: one file per system implements it.
#include <string>
#include <vector>

namespace tq {

// The arguments after the program name, in UTF-8 (on Windows whatever the system's code page).
std::vector<std::string> commandLineArguments(int argc, char** argv);
// On Windows the window program has no console of its own (a double click opens none); help,
// option errors and --monitor-stdout go to the console of the program that started it, if any.
// Nothing to do elsewhere.
void attachParentConsole();

}  // namespace tq
