/*
 * Turns a command's results into text lines, one JSON object, or a CSV header and row, and sends
 * them through put(), which flushes each piece. The first failure on stdout stays in
 * g_stdoutErrno, and later writes there return at once without trying. finish() comes last: it
 * flushes, says on stderr that stdout failed, and settles the exit code before that code goes into
 * the JSON error object.
 */
#include "cli/output.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "cli/run.h"
#include "formats/json.h"

namespace tq::cli {

int g_stdoutErrno = 0;

bool closedPipe(int err) {
#ifdef _WIN32
    // The C runtime gives EINVAL for a pipe whose reader has closed it.
    return err == EPIPE || err == EINVAL;
#else
    return err == EPIPE;
#endif
}

bool put(std::FILE* f, const std::string& text, int& err) {
    if (err) return false;
    // A short write need not set errno, so it is cleared first; a failure that leaves it 0 is kept
    // as EIO, since an err of 0 would read as no failure.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fflush(f) != 0) {
        err = errno ? errno : EIO;
        return false;
    }
    return true;
}

void outf(const char* fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    // The measuring pass uses up ap, so the writing pass needs its own copy.
    std::va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    put(stdout, text, g_stdoutErrno);
}

void out(const std::string& text) { put(stdout, text, g_stdoutErrno); }

void outJson(const nlohmann::ordered_json& value) { out(json::dump(value) + "\n"); }

void print(Format f, const std::vector<Group>& groups, const nlohmann::ordered_json& extra) {
    if (f == Format::Json) {
        auto out = nlohmann::ordered_json::object();
        for (const auto& g : groups) out[g.key] = g.json;
        // A key that a group has already used gets its value replaced here.
        for (const auto& [key, value] : extra.items()) out[key] = value;
        outJson(out);
    } else if (f == Format::Csv) {
        std::string head, row;
        for (const auto& g : groups)
            for (const auto& fl : g.fields) {
                head += (head.empty() ? "" : ",") + fl.name;
                // The comma is left out only before the first field of the first group, even when
                // that cell is empty: cells "" and "5" give ",5", two columns like the header.
                row +=
                    (row.empty() && &fl == &g.fields.front() && &g == &groups.front() ? "" : ",") +
                    fl.csv;
            }
        out(head + "\n" + row + "\n");
    } else {
        for (const auto& g : groups)
            for (const auto& fl : g.fields) out(fl.name + " = " + fl.text + "\n");
    }
}

nlohmann::ordered_json fieldJson(const FieldValue& v) {
    switch (v.json) {
        case FieldValue::Json::Number:
            return json::scaled(v.number, v.decimals);
        case FieldValue::Json::Text:
            return v.text;
        default:
            return nullptr;
    }
}

int finish(int code, Format format) {
    if (!g_stdoutErrno && std::fflush(stdout) != 0) g_stdoutErrno = errno ? errno : EIO;
    if (g_stdoutErrno && !closedPipe(g_stdoutErrno)) {
        fail(std::string("cannot write the output: ") + std::strerror(g_stdoutErrno));
        // A run that has already failed keeps its own code, which says more about what went wrong.
        if (code == kExitOk) code = kExitOutput;
    }
    if (format == Format::Json && code != kExitOk)
        outJson(
            {{"error",
              {{"code", errorCode(code)},
               {"exit_status", code},
               {"message", runError().value_or(code == kExitInterrupted ? "interrupted" : "")}}}});
    return code;
}

}  // namespace tq::cli
