#include "cli/commands.h"

#include <algorithm>

namespace tq::cli {

std::span<const Command> Commands() {
    // Built on first use, from the commands' own files.
    static const Command kTable[] = {
        {.name = "ports",
         .usage = "  ports                         the ports the map knows\n",
         .needs = Needs::PortMap,
         .run = RunPorts},
        {.name = "read", .usage = ReadUsage(), .takeArgs = TakeReadArgs, .run = RunRead},
        {.name = "write",
         .usage = WriteUsage(),
         .takeArgs = TakeWriteArgs,
         .recorded = true,
         .run = RunWrite},
        {.name = "restart",
         .usage =
             "  restart                       restart, then find the module at its new settings\n",
         .recorded = true,
         .run = RunRestart},
        {.name = "reset",
         .usage = "  reset                         comm reset (obeyed within 2 s of power-up)\n",
         .run = RunReset},
        {.name = "rescue",
         .usage =
             "  rescue [--within S]           reset a module at unknown settings: power-cycle it\n"
             "                                when told; 30 s by default\n",
         .options = RescueOptions(),
         .needs = Needs::SessionAnyLine,
         .recorded = true,
         .run = RunRescue},
        {.name = "scan",
         .usage = "  scan [--ports LIST|all] [--bauds LIST|all] [--parities LIST|all]\n"
                  "       [--stops LIST|all] [--stations A-B]\n",
         .options = ScanOptions(),
         .needs = Needs::PortMap,
         .run = RunScan},
        {.name = "watch", .usage = WatchUsage(), .options = WatchOptions(), .run = RunWatch},
        {.name = "apply",
         .usage =
             "  apply PROFILE [--report FILE] [--new-station N]\n"
             "                                write a JSON profile (- for stdin), check it, log a\n"
             "                                CSV row; --new-station: the station the module gets\n"
             "                                (for the profile's), --station the one it has now\n",
         .options = ApplyOptions(),
         .takeArgs = TakeApplyArgs,
         .recorded = true,
         .prepare = PrepareApply,
         .run = RunApply},
        {.name = "map",
         .usage =
             "  map                           the register map: address, name, unit, encoding,\n"
             "                                access\n",
         .needs = Needs::PortMap,
         .run = RunMap},
        {.name = "records",
         .usage =
             "  records list [--serial S] [--id N] [--since DATE] [--result pass|fail]\n"
             "  records show RUN              one record in full (RUN or its first characters)\n"
             "  records export --format csv|json   every record (list's choices apply)\n"
             "  records summary [--since DATE] [--by day|bench|operator]\n"
             "                                runs that passed, failed or do not read, per day\n"
             "                                (newest first), bench or operator; JSON: [{\"day\":\n"
             "                                \"2026-01-02\", \"pass\": 3, \"fail\": 1,\n"
             "                                \"incomplete\": 0}, ...], the key named as --by\n",
         .options = RecordsOptions(),
         .takeArgs = TakeRecordsArgs,
         .needs = Needs::Nothing,
         .run = RunRecords},
    };
    return kTable;
}

std::string UsageLine(std::string_view synopsis, const std::vector<std::string>& words) {
    constexpr std::size_t kColumn = 32, kWidth = 79;
    std::string out = "  " + std::string(synopsis);
    out.resize(kColumn, ' ');
    std::size_t at = kColumn;  // where the line ends
    for (const auto& w : words) {
        if (at > kColumn && at + 1 + w.size() > kWidth) {
            out += "\n" + std::string(kColumn, ' ');
            at = kColumn;
        }
        if (at > kColumn) out += ' ', ++at;
        out += w;
        at += w.size();
    }
    return out + "\n";
}

const Command* FindCommand(std::string_view name) {
    const auto all = Commands();
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const Command& c) { return c.name == name; });
    return it == all.end() ? nullptr : &*it;
}

}  // namespace tq::cli
