#pragma once
// Network ports (tcp://HOST[:PORT], rtu+tcp://HOST:PORT) in the tool windows' port lists, beside
// the COM ports: the ones the operator added, remembered in the settings, and the entry that adds
// one. The main window stays serial only.
#include <QComboBox>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "master/line.h"
#include "master/session.h"

namespace tq {

// Settings "Config/NetworkPorts": the network ports added so far, in the order they were added;
// names that do not parse are left out.
QStringList rememberedNetworkPorts();
// Adds the name (once) to the settings.
void rememberNetworkPort(const QString& name);

bool isNetworkPortName(const QString& name);

// Appends the remembered network ports and the entry "添加网络端口…" to `combo` (call it again
// after clearing the list). Choosing that entry asks for a name, checks it, remembers it and
// selects it; a name that is wrong is said, and the choice before comes back.
void addNetworkPortEntries(QComboBox* combo);
// Asks the operator for a network port: its name as the tool writes it, or empty when cancelled
// or wrong (then said in a message box).
QString askNetworkPort(QWidget* parent);
// The text of the entry that adds a network port, in the current language.
QString addNetworkPortText();

// Points a tool window's session at its port: "COMn" through the port map, or a network port.
// False with `error` saying why.
bool toolSessionPort(const QString& name, SessionConfig& config, std::string& error);

}  // namespace tq
