#pragma once
// The per-user settings store: Qt's QSettings under the executable's name.
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "device/device.h"
#include "modbus/session.h"
#include "settings/session_settings.h"
#include "settings/settings_store.h"
#include "ui/common/Language.h"

class QSettings;

namespace tq {

inline constexpr const char* kDefaultMakerUrl = "http://www.halvorne.example/";

class Settings {
  public:
    // appName empty: the executable's file name without its extension.
    explicit Settings(const QString& appName = {});
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    static QString defaultAppName();
    // The store itself: the system's per-user one, or <dir>/<app>.ini when the environment
    // variable TQ417_SETTINGS_DIR names a folder. Every test sets it, so that no test reads or
    // writes the settings of the person running it (on Windows those are in the registry).
    static std::unique_ptr<QSettings> openStore(const QString& appName);
    QString appName() const { return m_appName; }

    // A stored value that is not a whole number counts as absent.
    std::optional<int> wholeNumber(const QString& section, const QString& key) const;
    QString text(const QString& section, const QString& key, const QString& fallback = {}) const;
    void setValue(const QString& section, const QString& key, const QString& value);

    int comPort() const { return wholeNumber("Config", "ComPort").value_or(0); }
    int baudrate() const { return wholeNumber("Config", "Baudrate").value_or(0); }
    void saveComPort(int pos) { setValue("Config", "ComPort", QString::number(pos)); }
    void saveBaudrate(int pos) { setValue("Config", "Baudrate", QString::number(pos)); }

    // "Config/Language": "zh" or "en"; anything else is Chinese.
    Language language() const;
    void saveLanguage(Language lang) { setValue("Config", "Language", languageCode(lang)); }
    // "Config/ReplyTimeout" in ms (default 1000): how long the window waits for a reply before
    // it says there was none. Values outside 50..60000 count as absent.
    int replyTimeoutMs() const;
    // What the tool windows' master sessions start from (port map, adapter latency and echo,
    // timeout, retries, the module's keys), read as tq417-cli reads it.
    StoredSessionSettings session() const;
    int adapterLatencyMs() const { return session().master.latencyMs; }
    // "Config/MonitorLines" (default 20000): how many lines the monitor box keeps; older ones
    // are dropped and the box says how many. Values outside 100..10000000 count as absent.
    int monitorLines() const;

    QString makerUrl() const;
    // The maker's host in capitals, for the window's caption ("WWW.HALVORNE.EXAMPLE").
    QString makerHost() const;
    DeviceKeys deviceKeys() const { return session().keys; }
    // Section "Ports", keys "COM1".."COM100": the whole port map when any is present.
    std::map<int, std::string> portMap() const { return session().ports; }

    // "Records/Location": the SQLite file or postgresql:// URL the records go to; empty: the
    // bench's own file. tq417 --records stands in for it during one run.
    QString recordsLocation() const;
    // Keeps a location chosen in a window; from then on it is used, not the run's --records.
    void saveRecordsLocation(const QString& location);
    static void setRecordsOverride(const QString& location);
    // "Records/Bench" (else the host name) and "Records/Operator" (else the login name).
    QString benchName() const;
    QString operatorName() const;

    void sync();

  private:
    QString m_appName;
    std::unique_ptr<QSettings> m_store;
};

}  // namespace tq
