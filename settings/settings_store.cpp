#include "settings/settings_store.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tq {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxSettingsBytes = 1u << 20;

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// UTF-16 code units (from escapes) to UTF-8, pairing surrogates.
class Utf16Sink {
  public:
    explicit Utf16Sink(std::string& out) : m_out(out) {}
    ~Utf16Sink() { flush(); }
    void unit(char16_t u) {
        if (m_high && u >= 0xDC00 && u <= 0xDFFF) {
            appendUtf8(m_out, 0x10000 + ((char32_t{m_high} - 0xD800) << 10) + (u - 0xDC00));
            m_high = 0;
            return;
        }
        flush();
        if (u >= 0xD800 && u <= 0xDBFF) m_high = u;
        else appendUtf8(m_out, u);
    }
    void flush() {
        if (m_high) appendUtf8(m_out, 0xFFFD);
        m_high = 0;
    }

  private:
    std::string& m_out;
    char16_t m_high = 0;
};

// A section or key name: %XX is a Latin-1 character, %UXXXX a UTF-16 unit, '\' stands for '/'.
std::string unescapeKey(std::string_view k) {
    std::string out;
    Utf16Sink sink(out);
    for (std::size_t i = 0; i < k.size(); ++i) {
        const char c = k[i];
        if (c == '%' && i + 1 < k.size()) {
            const bool wide = k[i + 1] == 'U';
            const std::size_t from = i + (wide ? 2 : 1), digits = wide ? 4 : 2;
            int v = 0;
            bool ok = from + digits <= k.size();
            for (std::size_t j = 0; ok && j < digits; ++j) {
                const int h = hexValue(k[from + j]);
                ok = h >= 0;
                v = v * 16 + h;
            }
            if (ok) {
                sink.unit(static_cast<char16_t>(v));
                i = from + digits - 1;
                continue;
            }
        }
        sink.flush();
        out += c == '\\' ? '/' : c;
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// A value as Qt unescapes it: quotes keep blanks and commas, \-escapes (C's, \xHHHH, octal), a
// backslash before a line end joins the lines, and an unquoted comma makes a list, which has no
// text. nullopt for a list.
std::optional<std::string> unescapeValue(std::string_view v) {
    std::string out;
    bool list = false, inQuotes = false, quoted = false;
    std::size_t chopLimit = 0;  // trailing blanks after this are not the value's
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    };
    const auto chop = [&] {
        if (quoted) return;
        while (out.size() > chopLimit && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    };
    Utf16Sink sink(out);
    skipBlanks();
    while (i < v.size()) {
        const char c = v[i];
        if (c == '\\') {
            sink.flush();
            if (++i >= v.size()) break;
            const char e = v[i++];
            static constexpr char kEscapes[][2] = {
                {'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            const auto* known = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                             [e](const char(&row)[2]) { return row[0] == e; });
            if (known != std::end(kEscapes)) {
                out += (*known)[1];
            } else if (e == 'x' || (e >= '0' && e <= '7')) {
                const int base = e == 'x' ? 16 : 8;
                std::uint32_t u = e == 'x' ? 0 : static_cast<std::uint32_t>(e - '0');
                while (i < v.size()) {
                    const int d = hexValue(v[i]);
                    if (d < 0 || d >= base) break;
                    u = u * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
                    ++i;
                }
                sink.unit(static_cast<char16_t>(u));
            } else if (e == '\n' || e == '\r') {
                if (i < v.size() && (v[i] == '\n' || v[i] == '\r') && v[i] != e) ++i;
            }
            chopLimit = out.size();
            continue;
        }
        sink.flush();
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) skipBlanks();
            continue;
        }
        if (c == ',' && !inQuotes) {
            list = true;
            chop();
            out.clear();
            chopLimit = 0;
            quoted = false;
            ++i;
            skipBlanks();
            continue;
        }
        out += c;
        ++i;
    }
    sink.flush();
    chop();
    if (list) return std::nullopt;
    return out;
}

// QSettings' '@' forms: "@@" stands for '@', @String(..) and @ByteArray(..) hold text,
// @Invalid() and the others (@Variant, @Rect, ...) are no text.
std::optional<std::string> textOfStored(const std::string& s) {
    if (s.size() < 2 || s[0] != '@') return s;
    if (s[1] == '@') return s.substr(1);
    for (const std::string_view form : {"@String(", "@ByteArray("})
        if (s.rfind(form, 0) == 0 && s.back() == ')')
            return s.substr(form.size(), s.size() - form.size() - 1);
    if (s.find('(') != std::string::npos && s.back() == ')') return std::nullopt;
    return s;
}

std::string fullKey(std::string_view section, std::string_view key) {
    return std::string(section) + "/" + std::string(key);
}

#ifdef _WIN32
// Keys in Windows ini files and the registry match without regard to case, as Qt matches them.
std::string folded(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
#else
std::string folded(std::string s) { return s; }
#endif

}  // namespace

IniSettings IniSettings::parse(std::string_view text) {
    IniSettings ini;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string section;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // One line; a quoted value and a backslash before the line end run on.
        std::string line;
        bool inQuotes = false, comment = false;
        while (pos < text.size()) {
            const char c = text[pos];
            if ((c == '\n' || c == '\r') && !inQuotes) {
                ++pos;
                if (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r') && text[pos] != c)
                    ++pos;
                break;
            }
            ++pos;
            if (comment) continue;
            if (c == ';' && !inQuotes) {
                comment = true;
                continue;
            }
            line += c;
            if (c == '"') inQuotes = !inQuotes;
            if (c == '\\' && pos < text.size()) {
                line += text[pos++];
                if (line.back() == '\r' && pos < text.size() && text[pos] == '\n')
                    line += text[pos++];
            }
        }
        const std::string_view l = trimmed(line);
        if (l.empty()) continue;
        if (l.front() == '[') {
            const auto close = l.find(']');
            section =
                unescapeKey(l.substr(1, close == std::string_view::npos ? l.npos : close - 1));
            // [General] holds the keys outside any group; a group named General is [%General].
            if (section == "General") section.clear();
            else if (l.substr(1, 8) == "%General") section = "General";
            continue;
        }
        const auto eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key = unescapeKey(trimmed(l.substr(0, eq)));
        if (key.empty()) continue;
        auto value = unescapeValue(l.substr(eq + 1));
        const std::string name = folded(section.empty() ? key : section + "/" + key);
        if (value) value = textOfStored(*value);
        // A list, or a form with no text, hides what an earlier line gave the key.
        if (value) ini.m_values[name] = std::move(*value);
        else ini.m_values.erase(name);
    }
    return ini;
}

std::optional<IniSettings> IniSettings::read(const std::string& path, std::string& error) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return IniSettings{};
    if (ec || status.type() != fs::file_type::regular) {
        error = "the settings " + path + " are not a regular file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char buf[4096];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxSettingsBytes) {
            error = "the settings " + path + " are over 1 MB";
            return std::nullopt;
        }
    }
    if (in.bad() || (!in.eof() && in.fail())) {
        error = "cannot read the settings " + path;
        return std::nullopt;
    }
    return parse(text);
}

std::optional<std::string> IniSettings::value(std::string_view section,
                                              std::string_view key) const {
    const auto it = m_values.find(folded(fullKey(section, key)));
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> LayeredSettings::value(std::string_view section,
                                                  std::string_view key) const {
    for (const auto& s : m_stores)
        if (auto v = s->value(section, key)) return v;
    return std::nullopt;
}

#ifdef _WIN32
namespace {

std::wstring wide(std::string_view s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(std::wstring_view w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

// One registry key as QSettings lays it out: a group is a subkey, a key a value in it.
class RegistrySettings final : public SettingsStore {
  public:
    RegistrySettings(HKEY root, std::wstring path) : m_root(root), m_path(std::move(path)) {}
    std::optional<std::string> value(std::string_view section,
                                     std::string_view key) const override {
        const std::wstring sub = m_path + L"\\" + wide(section);
        HKEY h = nullptr;
        if (RegOpenKeyExW(m_root, sub.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return {};
        const std::wstring name = wide(key);
        DWORD type = 0, size = 0;
        std::optional<std::string> out;
        if (RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            std::vector<BYTE> data(size + sizeof(wchar_t) * 2, 0);
            DWORD got = size;
            if (RegQueryValueExW(h, name.c_str(), nullptr, &type, data.data(), &got) ==
                ERROR_SUCCESS) {
                const auto* w = reinterpret_cast<const wchar_t*>(data.data());
                if (type == REG_SZ || type == REG_EXPAND_SZ) {
                    out = textOfStored(narrow(w));
                } else if (type == REG_MULTI_SZ) {
                    // A list has text only when it holds one string.
                    const std::wstring first = w;
                    if (w[first.size() + 1] == L'\0') out = narrow(first);
                } else if (type == REG_DWORD && got >= 4) {
                    DWORD d = 0;
                    std::copy(data.begin(), data.begin() + 4, reinterpret_cast<BYTE*>(&d));
                    out = std::to_string(d);
                } else if (type == REG_QWORD && got >= 8) {
                    unsigned long long q = 0;
                    std::copy(data.begin(), data.begin() + 8, reinterpret_cast<BYTE*>(&q));
                    out = std::to_string(q);
                }
            }
        }
        RegCloseKey(h);
        return out;
    }

  private:
    HKEY m_root;
    std::wstring m_path;
};

}  // namespace
#endif

std::unique_ptr<SettingsStore> openSettingsFile(const std::string& path, std::string& error) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        error = "cannot read the settings " + path;
        return nullptr;
    }
    auto ini = IniSettings::read(path, error);
    if (!ini) return nullptr;
    return std::make_unique<IniSettings>(std::move(*ini));
}

std::unique_ptr<SettingsStore> openUserSettings(std::string& error, std::string_view appName) {
    const std::string app(appName);
    auto layered = std::make_unique<LayeredSettings>();
    auto addFile = [&](const fs::path& file) {
        auto ini = IniSettings::read(file.string(), error);
        if (!ini) return false;
        layered->add(std::make_unique<IniSettings>(std::move(*ini)));
        return true;
    };
    const char* dir = std::getenv(kSettingsDirVariable);
    if (dir && *dir) {
        if (!addFile(fs::path(dir) / (app + ".ini"))) return nullptr;
        return layered;
    }
#ifdef _WIN32
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        for (const std::string& leaf : {app, std::string("OrganizationDefaults")})
            layered->add(
                std::make_unique<RegistrySettings>(root, wide("Software\\" + app + "\\" + leaf)));
#else
    // The window keeps one file: <XDG_CONFIG_HOME or ~/.config>/<app>/<app>.conf.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    fs::path root;
    if (configHome && *configHome == '/') root = configHome;
    else if (home && *home) root = fs::path(home) / ".config";
    if (!root.empty() && !addFile(root / app / (app + ".conf"))) return nullptr;
#endif
    return layered;
}

}  // namespace tq
