// map: the register map as a reader wants it.
#include "cli/commands.h"

#include <algorithm>
#include <cstdio>

#include "cli/output.h"
#include "device/fields.h"
#include "formats/csv.h"
#include "formats/json.h"

namespace tq::cli {

namespace {

// A code's meanings, from the list the window shows: "0 = NONE, 1 = ODD, 2 = EVEN".
std::string codeText(std::span<const std::string_view> codes) {
    // The code is the entry's index, and a skipped entry leaves a gap instead of moving the rest:
    // "A", "", "C" gives "0 = A, 2 = C".
    std::string out;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::string_view c = codes[i];
        // The baud list is recognised by its address, so index kBaudCode43000 is dropped there and
        // nowhere else. In any list an empty entry, or one that starts with a non-ASCII byte, is
        // dropped too. The cast matters where char is signed: such a byte would be negative and
        // never reach 0x80. The empty test must come before c[0] is read.
        const bool unsupported =
            (codes.data() == kBaudCodeEntries.data() && static_cast<int>(i) == kBaudCode43000) ||
            c.empty() || static_cast<unsigned char>(c[0]) >= 0x80;
        if (unsupported) continue;
        out += (out.empty() ? "" : ", ") + std::to_string(i) + " = " + std::string(c);
    }
    return out;
}

const char* accessText(Access a) {
    return a == Access::Read ? "read" : a == Access::Write ? "write" : "read, write";
}

// The fields by address, as a reader of the register map wants them.
std::vector<const ModuleField*> byAddress() {
    // Copies the pointers, not the fields, so sorting leaves kModuleFields in its own order.
    std::vector<const ModuleField*> out(kModuleFields.begin(), kModuleFields.end());
    std::sort(out.begin(), out.end(),
              [](const ModuleField* a, const ModuleField* b) { return a->first < b->first; });
    return out;
}

}  // namespace

// Needs only the options, no session: the map comes from the tables built into the program. Each
// format builds its whole text in out, which is written once at the end.
int runMap(const Invocation& in) {
    const Options& o = in.o;
    // The range's end is the last register, not the one after it: first 0x0010 with count 4 gives
    // "0x0010-0x0013", and count 1 gives "0x0010" alone.
    auto address = [](std::uint16_t first, std::uint16_t count) {
        char buf[24];
        if (count == 1) std::snprintf(buf, sizeof buf, "0x%04X", first);
        else std::snprintf(buf, sizeof buf, "0x%04X-0x%04X", first, first + count - 1);
        return std::string(buf);
    };
    // A field without a code list shows its description alone, with no empty brackets.
    auto encoding = [](const ModuleField& e) {
        const auto codes = e.encoding->codes;
        return codes.empty() ? std::string(e.about)
                             : std::string(e.about) + " (" + codeText(codes) + ")";
    };
    const auto fields = byAddress();
    std::string out;
    if (o.format == Format::Json) {
        auto rows = nlohmann::ordered_json::array();
        // first and count are given as numbers beside the address text, so a reader of the JSON
        // need not take the hexadecimal range apart.
        for (const ModuleField* e : fields)
            rows.push_back({{"first", e->first},
                            {"count", e->count},
                            {"address", address(e->first, e->count)},
                            {"name", std::string(e->name)},
                            {"unit", std::string(e->unit)},
                            {"encoding", encoding(*e)},
                            {"access", accessText(e->access)}});
        out = json::dump(rows) + "\n";
    } else if (o.format == Format::Csv) {
        out = "address,name,unit,encoding,access\n";
        // The address goes in without csvField because it holds only hexadecimal digits, "x" and
        // "-", and so no comma or quote.
        for (const ModuleField* e : fields)
            out += address(e->first, e->count) + "," + csvField(e->name) + "," + csvField(e->unit) +
                   "," + csvField(encoding(*e)) + "," + csvField(accessText(e->access)) + "\n";
    } else {
        // The heading and the rows must keep the same widths to line up. 13 is the length of a
        // range such as "0x0010-0x0013". The encoding comes last, without a width, because its
        // code lists vary most in length.
        char line[512];
        std::snprintf(line, sizeof line, "%-13s  %-11s  %-9s  %-11s  %s\n", "address", "name",
                      "unit", "access", "encoding");
        out = line;
        for (const ModuleField* e : fields) {
            std::snprintf(line, sizeof line, "%-13s  %-11s  %-9s  %-11s  %s\n",
                          address(e->first, e->count).c_str(), std::string(e->name).c_str(),
                          std::string(e->unit).c_str(), accessText(e->access),
                          encoding(*e).c_str());
            out += line;
        }
    }
    // Passed as an argument to "%s", so a percent sign in a field's text is not taken as a
    // conversion.
    outf("%s", out.c_str());
    return kExitOk;
}

}  // namespace tq::cli
