#pragma once
// Network ports (tcp://HOST[:PORT], rtu+tcp://HOST:PORT) in the tool windows' port lists, beside
// the COM ports: the ones the operator added, remembered in the settings, and the entry that adds
// one. The main window stays serial only.
#include <QComboBox>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "modbus/line.h"
#include "modbus/session.h"

class frmMain;

namespace tq {

// Settings "Config/NetworkPorts": the network ports added so far, in the order they were added;
// names that do not parse are left out.
QStringList rememberedNetworkPorts();
// Adds the name (once) to the settings.
void rememberNetworkPort(const QString& name);

bool isNetworkPortName(const QString& name);

// Asks the operator for a network port: its name as the tool writes it, or empty when cancelled
// or wrong (then said in a message box).
QString askNetworkPort(QWidget* parent);
// The text of the entry that adds a network port, in the current language.
QString addNetworkPortText();

// One entry of a tool window's port list.
struct ToolPort {
    QString name;             // "COMn" or a network port
    QString tip;              // the device, the adapter, or that it is a network port
    bool busy = false;        // another window of this program holds it
    bool heldByMain = false;  // the main window has it open (then the tip says so)
};
// The ports a tool window offers: the main window's port list, looked for again (a port another
// window holds is busy there), then the remembered network ports. Without a main window, the
// port map.
std::vector<ToolPort> toolPorts(frmMain* main);
// What a tool window says of the port the main window has open.
QString heldByMainText();
// Fills a tool window's port list with toolPorts, a busy port or the main window's greyed so it
// cannot be chosen, then the entry "添加网络端口…". Keeps `wanted` chosen while it is listed and
// free, else the first free port. Choosing that entry asks for a name, checks it, remembers it and
// selects it; a name that is wrong is said, and the choice before comes back.
void fillToolPortList(QComboBox* combo, frmMain* main, const QString& wanted);

// Points a tool window's session at its port: "COMn" through the port map, or a network port.
// False with `error` saying why.
bool toolSessionPort(const QString& name, SessionConfig& config, std::string& error);

}  // namespace tq
