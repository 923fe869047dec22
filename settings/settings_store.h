#pragma once
// The settings the windows keep with Qt's QSettings, read without Qt, so tq417-cli takes the
// same port map, keys and adapter settings: Qt's ini format (the per-user file on Linux, the
// file in TQ417_SETTINGS_DIR everywhere) and, on Windows, the registry. What the values mean is
// in settings/session_settings.h.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

inline constexpr const char* kSettingsDirVariable = "TQ417_SETTINGS_DIR";
// The windows' program name, under which their store is kept (tq417-cli reads it too).
inline constexpr const char* kSettingsAppName = "tq417";

// Text values by section and key, as QSettings::value(section + "/" + key).toString() gives them.
class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    // nullopt where the store has no text value (absent, or a value Qt holds as another type).
    virtual std::optional<std::string> value(std::string_view section,
                                             std::string_view key) const = 0;
};

// One file in Qt's ini format, as QSettings writes and reads it: [section] lines, key=value,
// values quoted and escaped, ';' comments, percent-encoded section and key names.
class IniSettings final : public SettingsStore {
  public:
    static IniSettings parse(std::string_view text);
    // An absent file is an empty store (QSettings starts one so); a file that is there but is
    // not a regular file, or cannot be read, is refused with `error` set.
    static std::optional<IniSettings> read(const std::string& path, std::string& error);
    std::optional<std::string> value(std::string_view section, std::string_view key) const override;

  private:
    std::map<std::string, std::string> m_values;  // "section/key" as Qt names it
};

// Stores asked in order; the first that has the value gives it (QSettings' fallbacks).
class LayeredSettings final : public SettingsStore {
  public:
    void add(std::unique_ptr<SettingsStore> store) { m_stores.push_back(std::move(store)); }
    std::optional<std::string> value(std::string_view section, std::string_view key) const override;

  private:
    std::vector<std::unique_ptr<SettingsStore>> m_stores;
};

// The store the windows use: <TQ417_SETTINGS_DIR>/<app>.ini when the variable names a folder,
// else the per-user one: on Linux <XDG_CONFIG_HOME or ~/.config>/<app>/<app>.conf; on Windows
// the registry with QSettings' fallbacks (HKEY_CURRENT_USER\Software\<app>\<app>, then
// ...\OrganizationDefaults, then the same under HKEY_LOCAL_MACHINE). nullptr with `error` when
// the file is there but cannot be read.
std::unique_ptr<SettingsStore> openUserSettings(std::string& error,
                                                std::string_view appName = kSettingsAppName);
// The ini file a run names (tq417-cli --settings FILE).
std::unique_ptr<SettingsStore> openSettingsFile(const std::string& path, std::string& error);

}  // namespace tq
