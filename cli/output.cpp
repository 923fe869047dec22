#include "cli/output.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "cli/run.h"
#include "master/json.h"

namespace tq::cli {

int g_stdoutErrno = 0;

bool ClosedPipe(int err) {
#ifdef _WIN32
    // The C runtime gives EINVAL for a pipe whose reader has closed it.
    return err == EPIPE || err == EINVAL;
#else
    return err == EPIPE;
#endif
}

bool Put(std::FILE* f, const std::string& text, int& err) {
    if (err) return false;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fflush(f) != 0) {
        err = errno ? errno : EIO;
        return false;
    }
    return true;
}

void Outf(const char* fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    std::va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    Put(stdout, text, g_stdoutErrno);
}

const char* StopText(int tenths) { return tenths == 15 ? "1.5" : tenths == 20 ? "2" : "1"; }

void Print(Format f, const std::vector<Group>& groups, const std::string& extraJson) {
    if (f == Format::Json) {
        std::string out = "{";
        bool first = true;
        for (const auto& g : groups) {
            out += (first ? "" : ",") + json::Quote(g.key) + ":" + g.json;
            first = false;
        }
        if (!extraJson.empty()) out += (first ? "" : ",") + extraJson;
        Outf("%s}\n", out.c_str());
    } else if (f == Format::Csv) {
        std::string head, row;
        for (const auto& g : groups)
            for (const auto& fl : g.fields) {
                head += (head.empty() ? "" : ",") + fl.name;
                row +=
                    (row.empty() && &fl == &g.fields.front() && &g == &groups.front() ? "" : ",") +
                    fl.csv;
            }
        Outf("%s\n%s\n", head.c_str(), row.c_str());
    } else {
        for (const auto& g : groups)
            for (const auto& fl : g.fields) Outf("%s = %s\n", fl.name.c_str(), fl.text.c_str());
    }
    std::fflush(stdout);
}

Group ChannelGroup(const std::string& key, const std::string& name,
                   const std::array<std::optional<std::string>, 4>& v) {
    Group g{key, "[", {}};
    for (std::size_t i = 0; i < 4; ++i) {
        g.json += (i ? "," : "") + v[i].value_or("null");
        g.fields.push_back(
            {name + std::to_string(i + 1), v[i].value_or("fault"), v[i].value_or("")});
    }
    g.json += "]";
    return g;
}

Group Scalar(const std::string& key, const std::string& name, const std::string& v, bool quoted) {
    return Group{key, quoted ? json::Quote(v) : v, {{name, v, v}}};
}

Group LineGroup(const ModuleLine& l) {
    const auto par = l.parity();
    const std::string parity = par ? parityName(*par) : "code " + std::to_string(l.parityCode);
    const std::string baud = std::to_string(l.baud());
    const std::string stop = StopText(l.stopTenths());
    Group g{"line",
            "{\"baud\":" + baud + ",\"parity\":" + json::Quote(parity) + ",\"stop\":" + stop + "}",
            {{"baud", baud, baud}, {"parity", parity, parity}, {"stop", stop, stop}}};
    return g;
}

int Finish(int code, Format format) {
    if (!g_stdoutErrno && std::fflush(stdout) != 0) g_stdoutErrno = errno ? errno : EIO;
    if (g_stdoutErrno && !ClosedPipe(g_stdoutErrno)) {
        Fail(std::string("cannot write the output: ") + std::strerror(g_stdoutErrno));
        if (code == kExitOk) code = kExitOutput;
    }
    if (format == Format::Json && code != kExitOk)
        Outf("{\"error\":{\"code\":%s,\"exit_status\":%d,\"message\":%s}}\n",
             json::Quote(ExitName(code)).c_str(), code,
             json::Quote(RunError().value_or(code == kExitInterrupted ? "interrupted" : ""))
                 .c_str());
    return code;
}

}  // namespace tq::cli
