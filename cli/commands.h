#pragma once
// The commands of tq417-cli; each returns the run's exit code, its failure said.
#include <string>

#include "cli/options.h"
#include "cli/session.h"
#include "procedures/procedures.h"

namespace tq::cli {

int RunMap(const Options& o);
int RunPorts(const Options& o);
int RunScan(const Options& o);
int RunRecords(const Options& o);
int RunRead(const Options& o, Session& s);
int RunWrite(const Options& o, Session& s);
int RunRestart(const Options& o, Session& s);
int RunReset(const Options& o, Session& s);
int RunRescue(const Options& o, Session& s);
int RunWatch(const Options& o, Session& s);
int RunApply(const Options& o, Session& s, const Profile& profile);

// The profile's text from a file, or from stdin for "-"; false with the reason said.
bool ReadProfile(const std::string& path, std::string& text);

}  // namespace tq::cli
