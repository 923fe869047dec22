/*
 * Tells a server URL from a file path, masks the passwords in a URL and picks the default records
 * file for the platform. Masking takes two steps: secrets() finds where each password lies, and
 * oldOutboxTarget() overwrites those places in a copy. Nothing here opens a file or a connection.
 */
#include "records/store.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tq {

bool isPostgresUrl(std::string_view location) {
    for (std::string_view scheme : {"postgresql://", "postgres://"})
        if (location.size() >= scheme.size() &&
            std::equal(scheme.begin(), scheme.end(), location.begin(), [](char a, char b) {
                // Only the URL's side is lowered, as the listed schemes are lower case already.
                // The cast matters because tolower is undefined for a negative char.
                return a == std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
    return false;
}

namespace {

struct UrlSecret {
    std::size_t at = std::string::npos, size = 0;  // the password's place in the URL
};

// Where the passwords of a URL are: user:PASSWORD@host and ?password=PASSWORD.
std::vector<UrlSecret> secrets(std::string_view url) {
    std::vector<UrlSecret> out;
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return out;
    const std::size_t start = scheme + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const std::string_view authority = url.substr(start, end - start);
    // The last @ ends the user part, so u:p@q@host gives p@q as the password. A colon after the @
    // belongs to a port and is passed over.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto colon = authority.find(':');
        if (colon != std::string_view::npos && colon < at)
            out.push_back({start + colon + 1, at - colon - 1});
    }
    // Query passwords lie behind the authority, so the list stays in ascending order, which
    // replacing from the back relies on.
    for (std::size_t q = url.find('?', start); q != std::string_view::npos;
         q = url.find('&', q + 1)) {
        const std::string_view rest = url.substr(q + 1);
        if (rest.rfind("password=", 0) == 0) {
            // 9 is the length of "password=".
            const std::size_t from = q + 1 + 9;
            const std::size_t to = std::min(url.find('&', from), url.size());
            out.push_back({from, to - from});
        }
    }
    return out;
}

}  // namespace

std::string oldOutboxTarget(std::string_view url) {
    std::string out(url);
    auto found = secrets(url);
    // From the back, so the places in front stay where they are.
    for (auto it = found.rbegin(); it != found.rend(); ++it) out.replace(it->at, it->size, "***");
    return out;
}

std::filesystem::path defaultRecordsFile() {
#ifdef _WIN32
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    std::filesystem::path base =
        local && *local ? std::filesystem::path(local) : std::filesystem::temp_directory_path();
    return base / "tq417" / "records.sqlite";
#else
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    // A relative XDG_DATA_HOME is ignored in favour of HOME; without that, the current folder is
    // the base.
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
    }
    return base / "tq417" / "records.sqlite";
#endif
}

}  // namespace tq
