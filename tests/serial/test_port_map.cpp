// Which device a port number names, and what the layer says when a device refuses to open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "serial/sio.h"

namespace tq {
namespace {
namespace fs = std::filesystem;

// Owns a fresh directory for one test and removes it with everything in it at the end. If it could
// not be made, path() is empty, so tests assert on that before they build anything below it.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "tq417-serial-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so tmpl holds the real path only
        // after the call succeeds.
        if (::mkdtemp(tmpl.data())) m_path = tmpl;
    }
    ~TempDir() {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!m_path.empty()) fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

// Makes missing parent directories first, and replaces the contents of a file that already exists.
// An empty file is enough to stand for a device node where only its name matters.
void touch(const fs::path& p, const std::string& text = {}) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// The one COMn=DEVICE reader of both programs' --map-port.
TEST(PortMap, CommandLineEntries) {
    struct Case {
        const char* entry;
        int port;  // 0: refused, with `error` in the message
        const char* deviceOrError;
    };
    // The entry splits at the first '=', so a device path may contain another one. A twenty-digit
    // number is refused for its range, not its form, so overflow must not wrap into a valid port.
    const Case cases[] = {
        {"COM3=/dev/ttyUSB0", 3, "/dev/ttyUSB0"},
        {"com12=/dev/pts/4", 12, "/dev/pts/4"},
        {"COM0007=/dev/x", 7, "/dev/x"},
        {"COM1=/dev/serial/by-id/usb-FTDI=x", 1, "/dev/serial/by-id/usb-FTDI=x"},
        {"COM100=/dev/ttyS0", 100, "/dev/ttyS0"},
        {"COM0=/dev/ttyS0", 0, "port number must be 1..100, got \"COM0\""},
        {"COM101=/dev/ttyS0", 0, "1..100"},
        {"COM99999999999999999999=/dev/ttyS0", 0, "1..100"},
        {"COM3=", 0, "no device given for COM3"},
        {"COM=/dev/ttyS0", 0, "expects COMn=DEVICE"},
        {"COMx=/dev/ttyS0", 0, "expects COMn=DEVICE"},
        {"COM-1=/dev/ttyS0", 0, "expects COMn=DEVICE"},
        {"COM+1=/dev/ttyS0", 0, "expects COMn=DEVICE"},
        {"COM 1=/dev/ttyS0", 0, "expects COMn=DEVICE"},
        {"LPT1=/dev/lp0", 0, "expects COMn=DEVICE"},
        {"/dev/ttyUSB0", 0, "expects COMn=DEVICE"},
        {"COM3", 0, "expects COMn=DEVICE, got \"COM3\""},
    };
    for (const Case& c : cases) {
        const MapEntry e = sio_parseMapEntry(c.entry);
        EXPECT_EQ(e.port, c.port) << c.entry;
        if (c.port) EXPECT_EQ(e.device, c.deviceOrError) << c.entry;
        else
            EXPECT_NE(e.error.find(c.deviceOrError), std::string::npos)
                << c.entry << ": " << e.error;
    }
    // Duplicates are found by number, not by spelling: COM1 and com0001 are the same port. The
    // same map object is passed to both calls and must end up with just the two entries of the
    // second.
    std::map<int, std::string> map;
    EXPECT_EQ(sio_parseMapEntries({"COM1=/dev/a", "com0001=/dev/b"}, map), "COM1 is mapped twice");
    EXPECT_EQ(sio_parseMapEntries({"COM2=/dev/a", "COM1=/dev/b"}, map), "");
    EXPECT_EQ(map, (std::map<int, std::string>{{1, "/dev/b"}, {2, "/dev/a"}}));
}

// A port named on a command line: COMn has a number in range, anything else is a device path.
TEST(PortMap, PortNames) {
    EXPECT_EQ(sio_parsePortName("COM0007").port, 7);
    EXPECT_EQ(sio_parsePortName("com100").port, 100);
    // COM0 still counts as a port name, with an error, so that it is not taken for a device path.
    // Only text that is not COM followed by digits alone falls through to being a path.
    EXPECT_TRUE(sio_parsePortName("COM0").named);
    EXPECT_EQ(sio_parsePortName("COM0").error, "port number must be 1..100, got \"COM0\"");
    EXPECT_FALSE(sio_parsePortName("COM101").error.empty());
    for (const char* path : {"/dev/ttyUSB0", "COM", "COMx", "./COM1", "COM1 ", ""})
        EXPECT_FALSE(sio_parsePortName(path).named) << path;
}

// A fake /dev and /sys/class/tty: adapters first, then on-board ports that have a UART,
// each group in natural order.
class SystemMapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works on an empty
        // path.
        ASSERT_FALSE(tmp.path().empty());
        // Several names are here only to be left out: the consoles, ttyprintk, ttyUSBx without a
        // number, and ttyAMA0, which has no entry in the fake sys tree.
        for (const char* n :
             {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyS10",
              "tty0", "tty", "ttyprintk", "console", "ttyUSBx", "ttyAMA0"})
            touch(dev() / n);
        touch(sys() / "ttyS0" / "type", "4\n");
        touch(sys() / "ttyS1" / "type", "0\n");  // placeholder without hardware
        fs::create_directories(sys() / "ttyS2" / "device" / "driver");  // bound, no type attribute
        fs::create_directories(sys() / "ttyS3" / "device");             // neither
        touch(sys() / "ttyS10" / "type", "4\n");
    }
    fs::path dev() const { return tmp.path() / "dev"; }
    fs::path sys() const { return tmp.path() / "sys"; }
    std::string d(const char* n) const { return (dev() / n).string(); }
    TempDir tmp;
};

TEST_F(SystemMapTest, AdaptersFirstThenRealUartsInNaturalOrder) {
    const auto map = sio_systemPortMap(dev().string(), sys().string());
    // A plain string sort would put ttyUSB10 before ttyUSB2. Numbers are given without gaps, so
    // with ttyS1 and ttyS3 left out, ttyS2 becomes port 5.
    const std::map<int, std::string> want{{1, d("ttyUSB2")}, {2, d("ttyUSB10")}, {3, d("ttyACM0")},
                                          {4, d("ttyS0")},   {5, d("ttyS2")},    {6, d("ttyS10")}};
    EXPECT_EQ(map, want);
}

TEST_F(SystemMapTest, CommandLineThenSettingsThenSystem) {
    // The first map that is not empty is used whole, without merging: with port 4 on the command
    // line, ports 1 and 2 from the settings are gone.
    const std::map<int, std::string> cmd{{4, "/dev/pts/9"}};
    const std::map<int, std::string> settings{{1, "/dev/ttyS7"}, {2, "/dev/ttyS8"}};
    EXPECT_EQ(sio_resolvePortMap(cmd, settings, dev().string(), sys().string()), cmd);
    EXPECT_EQ(sio_resolvePortMap({}, settings, dev().string(), sys().string()), settings);
    EXPECT_EQ(sio_resolvePortMap({}, {}, dev().string(), sys().string()),
              sio_systemPortMap(dev().string(), sys().string()));
}

TEST_F(SystemMapTest, MissingTreeGivesEmptyMap) {
    EXPECT_TRUE(sio_systemPortMap((tmp.path() / "nodev").string(), (tmp.path() / "nosys").string())
                    .empty());
}

TEST_F(SystemMapTest, DescriptionFromTheUsbDevice) {
    // ttyUSB0's device is the serial port below interface 1-1:1.0 of USB device 1-1.
    const fs::path usb = tmp.path() / "devices" / "usb1" / "1-1";
    touch(usb / "product", "FT232R USB UART\n");
    touch(usb / "manufacturer", "FTDI\n");
    fs::create_directories(usb / "1-1:1.0" / "ttyUSB0");
    fs::create_directories(sys() / "ttyUSB0");
    // The product and manufacturer files lie two levels above the link's target, so the lookup has
    // to follow the link and climb from there, not from the link's own place under sys.
    fs::create_directory_symlink(usb / "1-1:1.0" / "ttyUSB0", sys() / "ttyUSB0" / "device");
    touch(dev() / "ttyUSB0");
    EXPECT_EQ(sio_describeDevice(d("ttyUSB0"), sys().string()), "FTDI FT232R USB UART");
    EXPECT_EQ(sio_describeDevice(d("ttyS0"), sys().string()), "");
    EXPECT_EQ(sio_describeDevice(d("nothing"), sys().string()), "");
    EXPECT_EQ(sio_deviceSerialNumberOf(d("ttyUSB0"), sys().string()), "");
    // The serial number file appears only after the first lookup found none, so the second lookup
    // must read the tree again and not repeat an earlier answer.
    touch(usb / "serial", "A10KX3QF\n");
    EXPECT_EQ(sio_deviceSerialNumberOf(d("ttyUSB0"), sys().string()), "A10KX3QF");
    EXPECT_EQ(sio_deviceSerialNumberOf(d("ttyS0"), sys().string()), "");
}

TEST(PortMap, SetMapIsTheWholeMapUntilReset) {
    sio_setPortMap({{2, "/dev/pts/77"}});
    EXPECT_EQ(sio_devicePath(2), "/dev/pts/77");
    EXPECT_EQ(sio_devicePath(1), std::nullopt);
    EXPECT_EQ(sio_portMap().size(), 1u);
    // The map belongs to the whole process, so it is reset here; otherwise later tests would see
    // only port 2.
    sio_resetPortMap();
    EXPECT_EQ(sio_portMap(), sio_systemPortMap());
}

TEST(OpenFailureText, NamesDeviceReasonAndGroupToJoin) {
    EXPECT_EQ(
        sio_openFailureText(3, "/dev/ttyUSB0", EACCES, "dialout"),
        "tq417: cannot open COM3 (/dev/ttyUSB0): Permission denied; the device belongs to group "
        "'dialout': join it with 'sudo usermod -aG dialout $USER', then log in again");
    EXPECT_EQ(sio_openFailureText(1, "/dev/ttyS9", ENOENT, ""),
              "tq417: cannot open COM1 (/dev/ttyS9): No such file or directory");
    // EBUSY gets wording of its own in place of the system's error text. An empty group, as here,
    // leaves out the advice on joining one.
    EXPECT_EQ(sio_openFailureText(2, "/dev/ttyACM0", EBUSY, ""),
              "tq417: cannot open COM2 (/dev/ttyACM0): in use by another program");
}

// The real refusal, by a user who is not the device's owner: as root that takes a child that drops
// its privileges to nobody. Returns what the open said on stderr.
std::string refusalOf(const fs::path& device) {
    // The map is set before the fork so that the child inherits it.
    sio_setPortMap({{9, device.string()}});
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        // The order is fixed: once setuid has given up root, the process may no longer change its
        // groups. The child leaves through _exit, so it does not run the test program's exit
        // handlers or flush its copied buffers. Status 0 means the open failed as expected, 1 that
        // it did not, and 2 that the privileges could not be dropped.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        ::_exit(sio_open(9) == SIO_OPENFAIL ? 0 : 1);
    }
    ::close(pipeFds[1]);
    // The parent has closed its own write end above, since otherwise read would never report the
    // end. Reading to the end before waitpid also keeps the child from blocking on a full pipe.
    std::string err;
    char buf[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        err.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    sio_resetPortMap();
    // The text returned here cannot equal an expected message, so the caller's comparison fails
    // and prints the reason.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the open did not fail as it should: " + err;
    return err;
}

// Joining a group helps only when that group may read and write the device.
TEST(OpenFailureText, PermissionDeniedOnAGroupDeviceNamesTheGroupToJoin) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device of another group takes root";
    const struct group* g = ::getgrnam("dialout");
    if (!g) GTEST_SKIP() << "no dialout group here";
    TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const fs::path device = tmp.path() / "ttyUSB9";
    touch(device);
    ASSERT_EQ(::chown(device.c_str(), 0, g->gr_gid), 0);
    ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
    // mkdtemp makes the directory with mode 0700. Without this the unprivileged child would be
    // stopped at the directory, and the refusal would not come from the device's own mode.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    EXPECT_EQ(refusalOf(device), sio_openFailureText(9, device.string(), EACCES, "dialout") + "\n");
}

// root:root 0600 (or a file nobody may open): no group can help, so none is named.
TEST(OpenFailureText, PermissionDeniedOnARootOnlyDeviceAdvisesNoGroup) {
    TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const fs::path device = tmp.path() / "ttyUSB9";
    touch(device);
    // Without root the test's user owns the file, and 0600 would let the open through, so all
    // permission bits are cleared instead.
    ASSERT_EQ(::chmod(device.c_str(), ::geteuid() == 0 ? 0600 : 0), 0);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const std::string err = refusalOf(device);
    EXPECT_EQ(err, "tq417: cannot open COM9 (" + device.string() +
                       "): Permission denied; only its owner may open it. Serial devices are "
                       "usually made available by a udev rule that gives the 'dialout' group "
                       "read and write access (GROUP=\"dialout\", MODE=\"0660\"); then join "
                       "that group\n");
    // The message may mention dialout as the usual setup, but must not give the command for
    // joining a group or name root's group, as neither would open this device.
    EXPECT_EQ(err.find("usermod"), std::string::npos);
    EXPECT_EQ(err.find("'root'"), std::string::npos);
}

}  // namespace
}  // namespace tq
