#pragma once
// The module's side of a POSIX serial line: termios for its own line settings, and a
// pseudo-terminal whose slave side stands in for the wire the tool opens.
#include <termios.h>

#include <optional>
#include <string>

#include "sim/module.h"

namespace tq::sim {

std::optional<speed_t> speedOfBaud(int baud);
int baudOfSpeed(speed_t speed);  // 0 for a speed the module has no code for

// Whether a peer whose port is set as `t` can talk to a module on `line`. A pty keeps the baud
// rate and the stop bits its user set, but always reports 8 data bits without parity, so parity
// cannot take part.
bool lineMatches(const termios& t, const LineSettings& line);

// Raw 8-bit line at the module's baud rate, parity and stop bits, no flow control.
bool configureLine(int fd, const LineSettings& line);

struct Pty {
    int master = -1;
    // Kept open for the module's whole run: without it the master reads EIO whenever the tool has
    // the port closed, and the line settings the tool set would be lost on its last close.
    int slave = -1;
    std::string slaveName;
};
// Opens a pty with its slave side raw (no echo of the module's own replies). nullopt with errno
// set.
std::optional<Pty> openPty();

}  // namespace tq::sim
