#include "modbus/port_state.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tq {

namespace {

// A state older than this says nothing about the module on the port now.
constexpr std::int64_t kStateLifeUs = 600LL * 1000 * 1000;

std::filesystem::path fileFor(const std::string& port) {
    std::string name;
    for (const char c : port) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.';
        name += plain ? c : '_';
    }
    // Two names that differ only where they were made plain keep files of their own.
    std::uint32_t hash = 2166136261u;
    for (const char c : port) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
    char tail[16];
    std::snprintf(tail, sizeof tail, "-%08x.state", hash);
    return portStateDir() / (name + tail);
}

// The folder may sit in a shared temp folder: it is used only when it is a real folder of this
// user's that nobody else may write, so no other user can plant a file or a link in it.
bool folderIsOurs(const std::filesystem::path& dir) {
#ifndef _WIN32
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
#else
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::symlink_status(dir, ec));
#endif
}

}  // namespace

std::filesystem::path portStateDir() {
    if (const char* dir = std::getenv("TQ417_STATE_DIR"); dir && *dir) return dir;
#ifdef _WIN32
    std::error_code ec;
    return std::filesystem::temp_directory_path(ec) / "tq417";
#else
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
        return std::filesystem::path(run) / "tq417";
    std::error_code ec;
    return std::filesystem::temp_directory_path(ec) / ("tq417-" + std::to_string(getuid()));
#endif
}

std::optional<PortState> readPortState(const std::string& port, std::int64_t nowUs) {
    if (!folderIsOurs(portStateDir())) return std::nullopt;
    std::ifstream in(fileFor(port));
    if (!in) return std::nullopt;
    PortState s;
    std::int64_t written = -1;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string key;
        if (!(fields >> key)) continue;
        if (key == "owed") {
            OwedReply o;
            std::string hex;
            int silent = 1;
            if (!(fields >> hex >> o.sentUs >> o.wholeByUs >> o.replyUs >> silent >> o.untilUs) ||
                hex.size() % 2 || hex.find_first_not_of("0123456789ABCDEFabcdef") != hex.npos)
                continue;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                o.request.push_back(
                    static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            o.silent = silent != 0;
            s.owed.push_back(std::move(o));
        } else if (key == "seen_delay_us") {
            fields >> s.seenDelayUs;
        } else if (key == "written_us") {
            fields >> written;
        }
    }
    // A clock behind the file's: the machine has started since.
    if (written < 0 || written > nowUs || nowUs - written > kStateLifeUs) return std::nullopt;
    if (s.seenDelayUs < 0 || s.seenDelayUs > kStateLifeUs) s.seenDelayUs = 0;
    return s;
}

bool writePortState(const std::string& port, const PortState& state, std::int64_t nowUs) {
    std::error_code ec;
    const std::filesystem::path dir = portStateDir();
    const bool made = std::filesystem::create_directories(dir, ec);
#ifndef _WIN32
    // Only its user reads and writes a folder made here.
    if (made)
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
#else
    (void)made;
#endif
    if (!folderIsOurs(dir)) return false;
    // Written beside and renamed into place: a reader never sees half a state, and a name
    // already at the place is replaced, never followed.
    const std::filesystem::path file = fileFor(port);
    std::filesystem::path part = file;
    part += ".part";
    std::ofstream out(part, std::ios::trunc);
    for (const OwedReply& o : state.owed) {
        std::string hex;
        char byte[4];
        for (const std::uint8_t b : o.request) {
            std::snprintf(byte, sizeof byte, "%02X", b);
            hex += byte;
        }
        out << "owed " << hex << ' ' << o.sentUs << ' ' << o.wholeByUs << ' ' << o.replyUs << ' '
            << (o.silent ? 1 : 0) << ' ' << o.untilUs << "\n";
    }
    out << "seen_delay_us " << state.seenDelayUs << "\nwritten_us " << nowUs << "\n";
    out.close();
    if (!out) {
        std::filesystem::remove(part, ec);
        return false;
    }
    std::filesystem::rename(part, file, ec);
    return !ec;
}

}  // namespace tq
