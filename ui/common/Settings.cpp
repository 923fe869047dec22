/*
 * Keeps the user's settings as text under section and key, and reads them back with defaults in
 * place of values that cannot be used. The constructor opens one QSettings store for the object's
 * life; the getters parse it on each call, and setValue writes through to it. The records location
 * also has a process-wide override, shared by all Settings objects, which wins until a location is
 * saved. For the session settings the same store is lent to the Qt-free readers through an
 * adapter.
 */
#include "ui/common/Settings.h"

#include "core/diagnostics.h"
#include "records/record.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace tq {

namespace {
QString keyPath(const QString& section, const QString& key) { return section + '/' + key; }
constexpr const char* kRecordsSection = "Records";
// --records of this run; null when none was given.
QString& recordsOverride() {
    static QString location;
    return location;
}

QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The Qt store as the Qt-free readers of settings/ see a store.
class QtStore final : public SettingsStore {
  public:
    explicit QtStore(const QSettings& s) : m_s(s) {}
    std::optional<std::string> value(std::string_view section,
                                     std::string_view key) const override {
        // The QVariant's type is tested before its text is taken: a value QSettings split at
        // commas arrives as a string list and counts as absent here.
        const QVariant v = m_s.value(keyPath(qs(section), qs(key)));
        // A list or a geometry is no text, as for the readers without Qt.
        if (!v.isValid() || v.typeId() == QMetaType::QStringList || !v.canConvert<QString>())
            return std::nullopt;
        return v.toString().toStdString();
    }

  private:
    // A reference, not a copy: the adapter must not outlive the store. session() makes it as a
    // temporary that lasts for one read.
    const QSettings& m_s;
};
}  // namespace

QString Settings::recordsLocation() const {
    // Tests for null, not for empty: an override given as an empty string still hides the stored
    // location.
    if (!recordsOverride().isNull()) return recordsOverride();
    return text(kRecordsSection, "Location").trimmed();
}

void Settings::saveRecordsLocation(const QString& location) {
    setValue(kRecordsSection, "Location", location.trimmed());
    // Back to null, so that the next recordsLocation() reads the value just stored.
    recordsOverride() = QString();
}

void Settings::setRecordsOverride(const QString& location) { recordsOverride() = location; }

QString Settings::benchName() const {
    const QString b = text(kRecordsSection, "Bench").trimmed();
    return b.isEmpty() ? QString::fromStdString(hostName()) : b;
}

QString Settings::operatorName() const {
    const QString o = text(kRecordsSection, "Operator").trimmed();
    return o.isEmpty() ? QString::fromStdString(loginName()) : o;
}

QString Settings::defaultAppName() {
    const QString exe = QCoreApplication::applicationFilePath();
    // Cuts at the last dot: tq417.exe gives tq417, and tool.v2.exe gives tool.v2.
    const QString name = exe.isEmpty() ? QString() : QFileInfo(exe).completeBaseName();
    return name.isEmpty() ? QStringLiteral("tq417") : name;
}

std::unique_ptr<QSettings> Settings::openStore(const QString& appName) {
    const QString dir = qEnvironmentVariable(kSettingsDirVariable);
    // The organisation is the application too: ~/.config/<app>/<app>.conf on Linux,
    // HKEY_CURRENT_USER\Software\<app>\<app> on Windows.
    QString file;
    if (dir.isEmpty()) {
#ifdef Q_OS_WIN
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, appName,
                                           appName);
#else
        file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QLatin1Char('/') + appName + QLatin1Char('/') + appName + QStringLiteral(".conf");
#endif
    } else {
        file = QDir(dir).filePath(appName + QStringLiteral(".ini"));
    }
    // A FIFO or a device in its place would hang the program at its first read.
    const QFileInfo info(file);
    // A missing file passes, since QSettings creates it at the first write. A folder is turned
    // away like a device.
    if (info.exists() && !info.isFile()) {
        static bool said = false;
        if (!said)
            diagnose("tq417: the settings file " + file.toStdString() +
                     " is not a regular file; settings are not read or kept this run");
        said = true;
        file = QDir::temp().filePath(QStringLiteral("%1-unkept-%2.ini")
                                         .arg(appName)
                                         .arg(QCoreApplication::applicationPid()));
    }
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

// The store is opened from m_appName, which works because m_appName is declared before m_store in
// the class; members are initialised in that order.
Settings::Settings(const QString& appName)
    : m_appName(appName.isEmpty() ? defaultAppName() : appName), m_store(openStore(m_appName)) {}

// Defined here because the header only declares QSettings, and unique_ptr needs the complete type
// to delete it.
Settings::~Settings() = default;

std::optional<int> Settings::wholeNumber(const QString& section, const QString& key) const {
    const QVariant v = m_store->value(keyPath(section, key));
    if (!v.isValid()) return std::nullopt;
    bool ok = false;
    // Goes through text because an INI file hands back strings. " 9600 " gives 9600; "12.5",
    // "0x10" and a number too large for int leave ok false and count as absent.
    const int n = v.toString().trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return n;
}

QString Settings::text(const QString& section, const QString& key, const QString& fallback) const {
    const QVariant v = m_store->value(keyPath(section, key));
    return v.isValid() ? v.toString() : fallback;
}

void Settings::setValue(const QString& section, const QString& key, const QString& value) {
    m_store->setValue(keyPath(section, key), value);
    // Written out at once, so another reader of the store sees the change without waiting for this
    // object's end.
    m_store->sync();
}

Language Settings::language() const {
    return parseLanguage(text("Config", "Language").trimmed().toStdString())
        .value_or(Language::Chinese);
}

int Settings::replyTimeoutMs() const {
    const int ms = wholeNumber("Config", "ReplyTimeout").value_or(1000);
    // Out-of-range values are replaced, not clamped: 49 gives 1000, not 50.
    return ms >= 50 && ms <= 60000 ? ms : 1000;
}

StoredSessionSettings Settings::session() const { return readSessionSettings(QtStore(*m_store)); }

int Settings::monitorLines() const {
    constexpr int kDefault = 20000;
    const int n = wholeNumber("Config", "MonitorLines").value_or(kDefault);
    return n >= 100 && n <= 10000000 ? n : kDefault;
}

QString Settings::makerUrl() const {
    const QString url = text("Config", "MakerUrl").trimmed();
    return url.isEmpty() ? QString::fromLatin1(kDefaultMakerUrl) : url;
}

QString Settings::makerHost() const {
    QString host = QUrl(makerUrl()).host();
    if (host.isEmpty()) host = QUrl(QString::fromLatin1(kDefaultMakerUrl)).host();
    return host.toUpper();
}

void Settings::sync() { m_store->sync(); }

}  // namespace tq
