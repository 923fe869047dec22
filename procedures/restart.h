#pragma once
// A restart with the module's key, then the module found again at the settings it holds.
#include <string>

#include "modbus/client.h"
#include "modbus/line.h"
#include "modbus/master.h"

namespace tq {

struct FindAgain {
    bool restarted = false;  // the restart was sent and not refused
    bool found = false;
    LineConfig line;  // where it should answer now
    int station = 0;
    std::string error;  // why it was not found, or why the restart was not sent
    Result last;
};
// Reads the station and line settings the module holds, restarts it with the key, sets the line
// to those settings and asks for the module there until `findWithinMs` has passed.
FindAgain RestartAndFind(Tq417Client& client, int findWithinMs = 3000);

}  // namespace tq
