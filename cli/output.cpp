#include "cli/output.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "cli/run.h"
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

nlohmann::ordered_json FieldJson(const FieldValue& v) {
    switch (v.json) {
        case FieldValue::Json::Number:
            return json::Scaled(v.number, v.decimals);
        case FieldValue::Json::Text:
            return v.text;
        default:
            return nullptr;
    }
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
