#pragma once
// A restart with the module's key, then the module found again at the settings it holds.
#include <cstdint>
#include <string>

#include "device/values.h"
#include "modbus/client.h"
#include "modbus/line.h"
#include "modbus/master.h"

namespace tq {

struct FindAgain {
    bool restarted = false;  // the restart was sent and not refused
    bool found = false;
    LineConfig line;  // where it should answer now
    int station = 0;
    std::uint16_t stationHeld = 0;  // what the module, found, says its station is
    std::string error;              // why it was not found, or why the restart was not sent
    Result last;
};
// Reads the station and line settings the module holds, restarts it with the key, sets the line
// to those settings and asks for the module there until `findWithinMs` has passed.
FindAgain restartAndFind(Tq417Client& client, int findWithinMs = 3000);
// The same where the caller knows what the module holds (it has just written it and seen the
// writes echoed): nothing is read before the restart.
FindAgain restartAndFind(Tq417Client& client, const ModuleLine& held, std::uint16_t station,
                         int findWithinMs = 3000);

}  // namespace tq
