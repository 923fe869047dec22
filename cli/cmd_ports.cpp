// ports: the ports the map knows, with what the system says of each.
#include "cli/commands.h"

#include <cstdio>

#include "cli/output.h"
#include "formats/csv.h"
#include "formats/json.h"
#include "modbus/ports.h"
#include "serial/sio.h"

namespace tq::cli {

// Gathers a row for each port first, then prints the rows in the format asked for, so describePort
// is called once per port and the formats share the same data.
int runPorts(const Invocation& in) {
    const Options& o = in.o;
    const auto map = sio_portMap();
    struct Row {
        std::string port, device;
        PortDescription d;
    };
    std::vector<Row> rows;
    for (const auto& [n, dev] : map)
        rows.push_back({"COM" + std::to_string(n), dev, describePort(dev)});
    // An absent value becomes null in JSON, so each object keeps all its keys. CSV shows it as an
    // empty column, and the text form leaves it out.
    auto js = [](const std::optional<std::string>& s) -> nlohmann::ordered_json {
        if (s) return *s;
        return nullptr;
    };
    if (o.format == Format::Json) {
        auto out = nlohmann::ordered_json::array();
        for (const auto& r : rows)
            out.push_back({{"port", r.port},
                           {"device", r.device},
                           {"description", js(r.d.description)},
                           {"vid_pid", js(r.d.vidPid)},
                           {"serial", js(r.d.serial)}});
        outJson(out);
    } else if (o.format == Format::Csv) {
        outf("port,device,description,vid_pid,serial\n");
        for (const auto& r : rows)
            out(r.port + "," + csvField(r.device) + "," + csvField(r.d.description.value_or("")) +
                "," + csvField(r.d.vidPid.value_or("")) + "," + csvField(r.d.serial.value_or("")) +
                "\n");
    } else {
        // Said on stderr, so stdout stays empty; having no ports is still kExitOk. JSON gives an
        // empty array and CSV its heading line alone.
        if (rows.empty()) std::fprintf(stderr, "tq417-cli: no serial ports found\n");
        for (const auto& r : rows) {
            std::string line = r.port + "  " + r.device;
            // Each part brings its own separator, so a missing one leaves no gap; only the serial
            // number carries a label.
            if (r.d.description) line += "  " + *r.d.description;
            if (r.d.vidPid) line += "  " + *r.d.vidPid;
            if (r.d.serial) line += "  serial " + *r.d.serial;
            outf("%s\n", line.c_str());
        }
    }
    return kExitOk;
}

}  // namespace tq::cli
