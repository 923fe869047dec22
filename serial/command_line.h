#pragma once
// The program's arguments after its name, in UTF-8 whatever the system: on Windows main's argv is
// in the ANSI code page, where a device path with Chinese characters arrives as question marks.
// Here beside the serial layer because both programs name devices on their command lines.
#include <string>
#include <vector>

namespace tq {

std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace tq
