// The settings store: the values the window reads beyond the two list positions.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <QDir>
#include <QFile>

#include "tests/ui/window_fixture.h"

namespace tq::test {
namespace {

using SettingsStore = WindowTest;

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
        if (c.stored) store("MakerUrl", QString::fromUtf8(c.stored));
        EXPECT_EQ(Settings().makerHost().toStdString(), c.host);
    }
    sio_setPortMap({});
    store("MakerUrl", "http://www.maker.example/");
    load();
    EXPECT_EQ(window->windowTitle().toStdString(),
              "TQ417 热敏电阻变送器 调试软件 WWW.MAKER.EXAMPLE V1.0");
}

TEST_F(SettingsStore, KeysFallBackToTheDefaultsWhenUnreadable) {
    EXPECT_EQ(Settings().deviceKeys().restartKey, kDefaultRestartKey);
    store("RestartKey", "0xBEEF");
    store("ResetKey", "70000");
    const DeviceKeys k = Settings().deviceKeys();
    EXPECT_EQ(k.restartKey, 0xBEEF);
    EXPECT_EQ(k.resetKey, kDefaultResetKey);
}

TEST_F(SettingsStore, PortsSectionIsThePortMap) {
    EXPECT_TRUE(Settings().portMap().empty());
    store("COM1", "/dev/ttyUSB0", "Ports");
    store("COM100", "/dev/ttyS0", "Ports");
    store("COM101", "/dev/ttyS1", "Ports");
    store("COM7", "  ", "Ports");
    EXPECT_EQ(Settings().portMap(),
              (std::map<int, std::string>{{1, "/dev/ttyUSB0"}, {100, "/dev/ttyS0"}}));
}

// The one switch every suite sets: the store is a file in the test's folder, never the user's
// own (the registry on Windows).
TEST_F(SettingsStore, TestsWriteOnlyTheFileTheSwitchNames) {
    const QString dir = qEnvironmentVariable(kSettingsDirVariable);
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
    QFile::remove(file);
    ASSERT_EQ(mkfifo(file.toLocal8Bit().constData(), 0600), 0);
    Settings s;
    EXPECT_EQ(s.comPort(), 0);
    EXPECT_NE(Settings::openStore(Settings::defaultAppName())->fileName(), file);
    QFile::remove(file);
}
#endif

}  // namespace
}  // namespace tq::test
