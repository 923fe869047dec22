/*
 * Keeps the program's commands in one table and finds a row by its name. The command-line parser
 * reads the rows for their options, words and usage lines; the main program then follows the same
 * row's needs, recorded and prepare before it calls run. A new command starts with a row here,
 * though onModule also picks out write, restart and rescue by name. The rows live until the
 * program ends, so spans and pointers into them can be kept.
 */
#include "cli/commands.h"

#include <algorithm>

namespace tq::cli {

// A row that leaves out needs gets the default, Needs::Session: read, write, restart, reset, watch
// and apply therefore run with an open session. The functions called to fill the rows must not
// call commands() themselves, since entering a static's initialisation again is undefined.
std::span<const Command> commands() {
    // Built on first use, from the commands' own files.
    static const Command kTable[] = {
        {.name = "ports",
         .usage = "  ports                         the ports the map knows\n",
         .needs = Needs::PortMap,
         .run = runPorts},
        {.name = "read", .usage = readUsage(), .takeArgs = takeReadArgs, .run = runRead},
        {.name = "write",
         .usage = writeUsage(),
         .takeArgs = takeWriteArgs,
         .recorded = true,
         .run = runWrite},
        {.name = "restart",
         .usage =
             "  restart                       restart, then find the module at its new settings\n",
         .recorded = true,
         .run = runRestart},
        {.name = "reset",
         .usage = "  reset                         comm reset (obeyed within 2 s of power-up)\n",
         .run = runReset},
        {.name = "rescue",
         .usage =
             "  rescue [--within S]           reset a module at unknown settings: power-cycle it\n"
             "                                when told; 30 s by default\n",
         .options = rescueOptions(),
         .needs = Needs::SessionAnyLine,
         .recorded = true,
         .run = runRescue},
        {.name = "scan",
         .usage = "  scan [--ports LIST|all] [--bauds LIST|all] [--parities LIST|all]\n"
                  "       [--stops LIST|all] [--stations A-B]\n",
         .options = scanOptions(),
         .needs = Needs::PortMap,
         .run = runScan},
        {.name = "watch", .usage = watchUsage(), .options = watchOptions(), .run = runWatch},
        {.name = "apply",
         .usage =
             "  apply PROFILE [--report FILE] [--new-station N]\n"
             "                                write a JSON profile (- for stdin), check it, log a\n"
             "                                CSV row; --new-station: the station the module gets\n"
             "                                (for the profile's), --station the one it has now\n",
         .options = applyOptions(),
         .takeArgs = takeApplyArgs,
         .recorded = true,
         .prepare = prepareApply,
         .run = runApply},
        {.name = "map",
         .usage =
             "  map                           the register map: address, name, unit, encoding,\n"
             "                                access\n",
         .needs = Needs::PortMap,
         .run = runMap},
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
         .options = recordsOptions(),
         .takeArgs = takeRecordsArgs,
         .needs = Needs::Nothing,
         .run = runRecords},
    };
    return kTable;
}

// The synopsis must fit in 30 characters after its two-space indent, because resize also shortens:
// a longer one would be cut at column 32.
std::string usageLine(std::string_view synopsis, const std::vector<std::string>& words) {
    constexpr std::size_t kColumn = 32, kWidth = 79;
    std::string out = "  " + std::string(synopsis);
    out.resize(kColumn, ' ');
    std::size_t at = kColumn;  // where the line ends
    for (const auto& w : words) {
        // A line that holds no word yet is never broken, so a word too long for the column gets a
        // line of its own without an empty one before it. At column 70 a word of 8 still fits (70
        // + 1 + 8 = 79); one of 9 starts a new line.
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

// The match is exact, case included, and null means no such command. The pointer leads into the
// static table, so takeCommand can compare commands by address.
const Command* findCommand(std::string_view name) {
    const auto all = commands();
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const Command& c) { return c.name == name; });
    return it == all.end() ? nullptr : &*it;
}

}  // namespace tq::cli
