#include "cli/output.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "cli/run.h"
#include "device/numbers.h"
#include "formats/json.h"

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

void Out(const std::string& text) { Put(stdout, text, g_stdoutErrno); }

void OutJson(const nlohmann::ordered_json& value) { Out(json::Dump(value) + "\n"); }

const char* StopText(int tenths) { return tenths == 15 ? "1.5" : tenths == 20 ? "2" : "1"; }

void Print(Format f, const std::vector<Group>& groups, const nlohmann::ordered_json& extra) {
    if (f == Format::Json) {
        auto out = nlohmann::ordered_json::object();
        for (const auto& g : groups) out[g.key] = g.json;
        for (const auto& [key, value] : extra.items()) out[key] = value;
        OutJson(out);
    } else if (f == Format::Csv) {
        std::string head, row;
        for (const auto& g : groups)
            for (const auto& fl : g.fields) {
                head += (head.empty() ? "" : ",") + fl.name;
                row +=
                    (row.empty() && &fl == &g.fields.front() && &g == &groups.front() ? "" : ",") +
                    fl.csv;
            }
        Out(head + "\n" + row + "\n");
    } else {
        for (const auto& g : groups)
            for (const auto& fl : g.fields) Out(fl.name + " = " + fl.text + "\n");
    }
}

Group ChannelGroup(const std::string& key, const std::string& name,
                   const std::array<std::optional<std::int64_t>, 4>& v, int decimals) {
    Group g{key, nlohmann::ordered_json::array(), {}};
    for (std::size_t i = 0; i < 4; ++i) {
        std::optional<std::string> text;
        if (v[i]) text = decimals ? ScaledText(*v[i], decimals) : std::to_string(*v[i]);
        g.json.push_back(v[i] ? json::Scaled(*v[i], decimals) : nullptr);
        g.fields.push_back(
            {name + std::to_string(i + 1), text.value_or("fault"), text.value_or("")});
    }
    return g;
}

Group Scalar(const std::string& key, const std::string& name, const std::string& text,
             nlohmann::ordered_json value) {
    return Group{key, std::move(value), {{name, text, text}}};
}

nlohmann::ordered_json StopJson(int tenths) {
    return json::Scaled(tenths == 15 || tenths == 20 ? tenths : 10, 1);
}

Group LineGroup(const ModuleLine& l) {
    const auto par = l.parity();
    const std::string parity = par ? parityName(*par) : "code " + std::to_string(l.parityCode);
    const std::string baud = std::to_string(l.baud());
    const std::string stop = StopText(l.stopTenths());
    nlohmann::ordered_json value{
        {"baud", l.baud()}, {"parity", parity}, {"stop", StopJson(l.stopTenths())}};
    return Group{"line",
                 std::move(value),
                 {{"baud", baud, baud}, {"parity", parity, parity}, {"stop", stop, stop}}};
}

int Finish(int code, Format format) {
    if (!g_stdoutErrno && std::fflush(stdout) != 0) g_stdoutErrno = errno ? errno : EIO;
    if (g_stdoutErrno && !ClosedPipe(g_stdoutErrno)) {
        Fail(std::string("cannot write the output: ") + std::strerror(g_stdoutErrno));
        if (code == kExitOk) code = kExitOutput;
    }
    if (format == Format::Json && code != kExitOk)
        OutJson(
            {{"error",
              {{"code", ErrorCode(code)},
               {"exit_status", code},
               {"message", RunError().value_or(code == kExitInterrupted ? "interrupted" : "")}}}});
    return code;
}

}  // namespace tq::cli
