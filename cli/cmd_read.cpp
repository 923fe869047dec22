// read: the values asked for, in one go.
#include "cli/commands.h"

#include <algorithm>

#include "cli/output.h"
#include "cli/run.h"
#include "device/numbers.h"
#include "formats/json.h"

namespace tq::cli {

namespace {
const std::vector<std::string> kReadNames{"temp",        "temp-fine", "res",     "res32",
                                          "b",           "offset",    "station", "line",
                                          "module-temp", "id",        "all"};
}  // namespace

std::optional<UsageError> TakeReadArgs(Options& o) {
    if (o.args.empty())
        return UsageError{
            "read: what? (temp temp-fine res res32 b offset station line module-temp id all)"};
    for (const auto& w : o.args) {
        if (std::find(kReadNames.begin(), kReadNames.end(), w) == kReadNames.end())
            return UsageError{"read: unknown value " + json::Quote(w) + Suggestion(w, kReadNames)};
        if (w == "all") {
            for (const auto& n : kReadNames)
                if (n != "all" &&
                    std::find(o.readWhat.begin(), o.readWhat.end(), n) == o.readWhat.end())
                    o.readWhat.push_back(n);
        } else if (std::find(o.readWhat.begin(), o.readWhat.end(), w) == o.readWhat.end()) {
            o.readWhat.push_back(w);
        }
    }
    return std::nullopt;
}

int RunRead(const Invocation& in) {
    const Options& o = in.o;
    Session& s = *in.session;
    Tq417Client& c = *s.client;
    std::vector<Group> groups;
    std::vector<int> faults;
    auto noteFaults = [&](const Temperatures& t) {
        for (int i = 0; i < 4; ++i)
            if (t.fault[static_cast<std::size_t>(i)] &&
                std::find(faults.begin(), faults.end(), i + 1) == faults.end())
                faults.push_back(i + 1);
    };
    for (const auto& w : o.readWhat) {
        Result r;
        if (w == "temp" || w == "temp-fine") {
            Temperatures t;
            r = c.readTemperatures(w == "temp-fine", t);
            if (!r.ok()) return Failed("read " + w, r);
            std::array<std::optional<std::int64_t>, 4> v;
            for (std::size_t i = 0; i < 4; ++i)
                if (t.value[i]) v[i] = *t.value[i];
            noteFaults(t);
            groups.push_back(w == "temp" ? ChannelGroup("temp", "temp", v, t.decimals)
                                         : ChannelGroup("temp_fine", "temp_fine", v, t.decimals));
        } else if (w == "res" || w == "res32") {
            std::array<std::uint32_t, 4> res{};
            r = w == "res" ? c.readResistances(res) : c.readResistances32(res);
            if (!r.ok()) return Failed("read " + w, r);
            std::array<std::optional<std::int64_t>, 4> v;
            for (std::size_t i = 0; i < 4; ++i) v[i] = res[i];
            groups.push_back(ChannelGroup(w, w == "res" ? "res" : "res32_", v));
        } else if (w == "b") {
            std::array<std::uint16_t, 4> b{};
            if (!(r = c.readBValues(b)).ok()) return Failed("read b", r);
            std::array<std::optional<std::int64_t>, 4> v;
            for (std::size_t i = 0; i < 4; ++i) v[i] = b[i];
            groups.push_back(ChannelGroup("b", "b", v));
        } else if (w == "offset") {
            std::array<std::int16_t, 4> off{};
            if (!(r = c.readOffsets(off)).ok()) return Failed("read offset", r);
            std::array<std::optional<std::int64_t>, 4> v;
            for (std::size_t i = 0; i < 4; ++i) v[i] = off[i];
            groups.push_back(ChannelGroup("offset", "offset", v, 2));
        } else if (w == "station") {
            std::uint16_t st = 0;
            if (!(r = c.readStation(st)).ok()) return Failed("read station", r);
            groups.push_back(Scalar("station", "station", std::to_string(st), st));
        } else if (w == "line") {
            ModuleLine l;
            if (!(r = c.readLine(l)).ok()) return Failed("read line", r);
            groups.push_back(LineGroup(l));
        } else if (w == "module-temp") {
            std::int16_t t = 0;
            if (!(r = c.readModuleTemperature(t)).ok()) return Failed("read module-temp", r);
            groups.push_back(
                Scalar("module_temp", "module_temp", ScaledText(t, 1), json::Scaled(t, 1)));
        } else if (w == "id") {
            std::uint16_t id = 0;
            if (!(r = c.readRandomId(id)).ok()) return Failed("read id", r);
            groups.push_back(Scalar("id", "id", std::to_string(id), id));
        }
    }
    auto extra = nlohmann::ordered_json::object();
    if (std::find(o.readWhat.begin(), o.readWhat.end(), "temp") != o.readWhat.end() ||
        std::find(o.readWhat.begin(), o.readWhat.end(), "temp-fine") != o.readWhat.end())
        extra["faults"] = faults;
    Print(o.format, groups, extra);
    return kExitOk;
}

}  // namespace tq::cli
