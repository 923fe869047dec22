// The settings store: the values the window reads beyond the two list positions.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "modbus/session.h"
#include "settings/session_settings.h"
#include "settings/settings_store.h"

#include "tests/ui/window_fixture.h"

namespace tq::test {
namespace {

using SettingsStore = WindowTest;

// The rows share one store and run in order, and each check builds a new Settings, so it sees what
// the store holds at that moment. The host comes back in upper case, without scheme or path; blank
// text and text that is no address give the built-in host.
TEST_F(SettingsStore, MakerAddressGivesTheCaptionsHost) {
    const struct {
        const char* stored;
        const char* host;
    } cases[] = {
        {nullptr, "WWW.HALVORNE.EXAMPLE"},
        {"https://tq.example.org/products", "TQ.EXAMPLE.ORG"},
        {"   ", "WWW.HALVORNE.EXAMPLE"},
        {"no address", "WWW.HALVORNE.EXAMPLE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        // The null row must stay first: it stores nothing and so needs a store where MakerUrl was
        // never set. Each later row overwrites the value of the one before.
        if (c.stored) store("MakerUrl", QString::fromUtf8(c.stored));
        EXPECT_EQ(Settings().makerHost().toStdString(), c.host);
    }
    // Stored before load(), so that the window finds the address when it builds its title. The
    // trailing slash must not reach the caption.
    store("MakerUrl", "http://www.maker.example/");
    load();
    EXPECT_EQ(window->windowTitle().toStdString(),
              "TQ417 热敏电阻变送器 调试软件 WWW.MAKER.EXAMPLE V1.0");
}

TEST_F(SettingsStore, KeysFallBackToTheDefaultsWhenUnreadable) {
    EXPECT_EQ(Settings().deviceKeys().restartKey, kDefaultRestartKey);
    // Hex text is accepted with its 0x prefix. 70000 is past 65535, the largest 16-bit value, so
    // ResetKey falls back to its default while RestartKey keeps what was stored: one bad key does
    // not spoil the other.
    store("RestartKey", "0xBEEF");
    store("ResetKey", "70000");
    const DeviceKeys k = Settings().deviceKeys();
    EXPECT_EQ(k.restartKey, 0xBEEF);
    EXPECT_EQ(k.resetKey, kDefaultResetKey);
}

TEST_F(SettingsStore, PortsSectionIsThePortMap) {
    EXPECT_TRUE(Settings().portMap().empty());
    // COM1 and COM100 are the outermost numbers kept here. COM101 is past the range and COM7 has
    // only blanks for a path, so both are left out of the map instead of appearing with an empty
    // path.
    store("COM1", "/dev/ttyUSB0", "Ports");
    store("COM100", "/dev/ttyS0", "Ports");
    store("COM101", "/dev/ttyS1", "Ports");
    store("COM7", "  ", "Ports");
    EXPECT_EQ(Settings().portMap(),
              (std::map<int, std::string>{{1, "/dev/ttyUSB0"}, {100, "/dev/ttyS0"}}));
}

// tq417-cli reads the store without Qt: whatever QSettings makes of a file, so does it.
TEST(SettingsWithoutQt, ReadsAFileAsQSettingsReadsIt) {
    // The first text covers values: quotes, escapes, lists, joined lines, duplicates and typed @
    // entries. The second covers structure: a byte order mark, CRLF ends, percent-encoded names,
    // sections that come back later or differ only in case, and a key without an equals sign.
    const char* files[] = {
        "[Config]\nPlain=abc\nSpaced =  a b  \nQuoted=\"  x, y ; z  \"\nTail=abc ; comment\n"
        "Esc=back\\\\slash \\\"q\\\" \\t\\x4e2d\\101\\q end\nList=a,b\nOne=a,\n"
        "Join=line\\\n two\nDup=1\nDup=2\n#hash=kept\n;semi=gone\nAt=@@x\nBytes=@ByteArray(b)\n"
        "Rect=@Rect(1 2 3 4)\nInvalid=@Invalid()\nEmpty=\nChinese=设备 /dev/串口\n"
        "Multi=\"first\nsecond\"\n",
        "\xEF\xBB\xBF[Ports]\r\nCOM9=/dev/a\r\n[General]\r\nalso=2\r\n[%General]\r\ninner=3\r\n"
        "[Sec%20tion]\r\nk%20ey=4\r\n[%U4E2D]\r\n%U952E=5\r\n[config]\r\nPlain=lower\r\n"
        "[Ports]\r\nCOM1 = /dev/ttyUSB0\r\nCOM2=\r\nCOM3\r\n  [Config]  \r\nsub\\key=6\r\n",
    };
    QTemporaryDir dir;
    for (const char* text : files) {
        SCOPED_TRACE(text);
        const QString path = dir.filePath("s.ini");
        QFile f(path);
        // Both texts go through the same path, so Truncate keeps the tail of the first from
        // surviving under the second.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        // Closing flushes the buffered text to disk before QSettings opens the file by its path.
        f.close();
        const IniSettings ours = IniSettings::parse(text);
        QSettings qt(path, QSettings::IniFormat);
        const QStringList keys = qt.allKeys();
        // Guards the loop below: if QSettings found no keys, nothing would be compared and the
        // test would pass.
        EXPECT_GE(keys.size(), 6);
        for (const QString& k : keys) {
            const QVariant v = qt.value(k);
            // The last slash parts section from key. QSettings turns the backslash of sub\key into
            // a slash, so under [Config] it lists Config/sub/key, which is looked up here as
            // section "Config/sub", key "key".
            const qsizetype slash = k.lastIndexOf('/');
            const std::string section = slash < 0 ? "" : k.left(slash).toStdString();
            const std::string key = k.mid(slash + 1).toStdString();
            const auto got = slash < 0 ? ours.value("General", key) : ours.value(section, key);
            // Lists such as a,b and typed values such as @Rect are no text to QSettings; for those
            // our reader must report no value rather than the raw characters.
            const bool isText =
                v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray;
            if (slash < 0) continue;  // top-level keys are no setting of ours
            if (isText) EXPECT_EQ(got, v.toString().toStdString()) << k.toStdString();
            else EXPECT_EQ(got, std::nullopt) << k.toStdString() << " " << v.typeName();
        }
    }
}

// The window's store and the command line's reader agree on one file: the one of
// TQ417_SETTINGS_DIR.
TEST_F(SettingsStore, TheCommandLineReadsTheWindowsStore) {
    Settings s;
    s.setValue("Ports", "COM3", "/dev/ttyUSB7");
    s.setValue("Ports", "COM12", " /dev/带空格 ");
    s.setValue("Config", "RestartKey", "0x1234");
    // 4660 is 0x1234 in decimal, so the two keys must come out equal from the two notations.
    s.setValue("Config", "ResetKey", "4660");
    s.setValue("Config", "AdapterLatency", "40");
    s.setValue("Config", "AdapterEcho", "true");
    s.setValue("Config", "MasterTimeout", "999999");  // out of range: the default
    s.setValue("Config", "MasterRetries", "5");
    std::string error;
    const auto store = openUserSettings(error, Settings::defaultAppName().toStdString());
    ASSERT_TRUE(store) << error;
    const StoredSessionSettings cli = readSessionSettings(*store);
    const StoredSessionSettings windows = Settings().session();
    EXPECT_EQ(cli.ports, (std::map<int, std::string>{{3, "/dev/ttyUSB7"}, {12, "/dev/带空格"}}));
    EXPECT_EQ(cli.ports, windows.ports);
    EXPECT_EQ(cli.keys.restartKey, 0x1234);
    EXPECT_EQ(cli.keys.resetKey, 0x1234);
    EXPECT_EQ(windows.keys.restartKey, 0x1234);
    EXPECT_EQ(cli.master.latencyMs, 40);
    EXPECT_TRUE(cli.master.echo);
    EXPECT_EQ(cli.master.timeoutMs, MasterConfig{}.timeoutMs);
    EXPECT_EQ(cli.master.retries, 5);
    EXPECT_EQ(windows.master.latencyMs, 40);
    EXPECT_EQ(windows.master.retries, 5);
    EXPECT_TRUE(windows.master.echo);
}

// Each bound is a setting a user may keep; one past it is the default, in both readers.
TEST_F(SettingsStore, TheMasterSettingsAtTheirBoundsAreKept) {
    // Supplies the expected values of the out-of-range rows, so they follow the defaults if those
    // change.
    const MasterConfig d;
    struct Row {
        const char *latency, *timeout, *retries;
        int wantLatency, wantTimeout, wantRetries;
    };
    // Kept ranges are latency 0 to 1000, timeout 1 to 60000 and retries 0 to 100. Zero is valid
    // for latency and retries but not for the timeout.
    for (const Row& r : {Row{"1000", "60000", "100", 1000, 60000, 100}, Row{"0", "1", "0", 0, 1, 0},
                         Row{"1001", "60001", "101", d.latencyMs, d.timeoutMs, d.retries},
                         Row{"-1", "0", "-1", d.latencyMs, d.timeoutMs, d.retries}}) {
        Settings s;
        s.setValue("Config", "AdapterLatency", r.latency);
        s.setValue("Config", "MasterTimeout", r.timeout);
        s.setValue("Config", "MasterRetries", r.retries);
        std::string error;
        const auto store = openUserSettings(error, Settings::defaultAppName().toStdString());
        ASSERT_TRUE(store) << error;
        // The braced list copies both configurations and lives as long as the loop, so the
        // temporaries they come from may end earlier.
        for (const MasterConfig& m :
             {readSessionSettings(*store).master, Settings().session().master}) {
            EXPECT_EQ(m.latencyMs, r.wantLatency) << r.latency;
            EXPECT_EQ(m.timeoutMs, r.wantTimeout) << r.timeout;
            EXPECT_EQ(m.retries, r.wantRetries) << r.retries;
        }
    }
}

// The one switch every suite sets: the store is a file in the test's folder, never the user's
// own (the registry on Windows).
TEST_F(SettingsStore, TestsWriteOnlyTheFileTheSwitchNames) {
    const QString dir = qEnvironmentVariable(kSettingsDirVariable);
    // Must stop the test before saveComPort: without the variable, the write below would not be
    // bound to the test's folder.
    ASSERT_FALSE(dir.isEmpty());
    Settings s;
    s.saveComPort(3);
    const QString file = QDir(dir).filePath(Settings::defaultAppName() + ".ini");
    EXPECT_EQ(Settings::openStore(Settings::defaultAppName())->fileName(), file);
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    EXPECT_EQ(Settings().comPort(), 3);
}

#ifndef _WIN32
// Windows has no FIFO that lives in a folder.
TEST_F(SettingsStore, AFifoInPlaceOfTheFileIsNotRead) {
    // Reading it would hang the program at start-up.
    const QString dir = qEnvironmentVariable(kSettingsDirVariable);
    const QString file = QDir(dir).filePath(Settings::defaultAppName() + ".ini");
    // mkfifo fails when the path already exists, so a settings file left there has to go first.
    QFile::remove(file);
    ASSERT_EQ(mkfifo(file.toLocal8Bit().constData(), 0600), 0);
    Settings s;
    // With no file to read, the port is 0, and openStore must settle on some other file name than
    // the FIFO's.
    EXPECT_EQ(s.comPort(), 0);
    EXPECT_NE(Settings::openStore(Settings::defaultAppName())->fileName(), file);
    QFile::remove(file);
}
#endif

}  // namespace
}  // namespace tq::test
