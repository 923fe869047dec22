// The typed client against a scripted module: the registers it asks for and what it makes of the
// words, fault markers included.
#include <gtest/gtest.h>

#include <map>

#include "device/words.h"
#include "modbus/client.h"
#include "modbus/scripted_line.h"

namespace tq {
namespace {

// A register file answering 03/06/10 for station 1, enough to check addresses and encodings.
struct Regs {
    // An address nobody has set reads as zero, since operator[] inserts a missing register; the
    // reads below lean on that for words their tests leave out.
    std::map<std::uint16_t, std::uint16_t> r;
    std::vector<ScriptedLine::Chunk> operator()(const Bytes& f) {
        // Joins two frame bytes high byte first, so 0F 6E at index i gives 0x0F6E, or 3950.
        auto w = [&](std::size_t i) { return static_cast<std::uint16_t>(f[i] << 8 | f[i + 1]); };
        Bytes out{f[0], f[1]};
        if (f[1] == 0x03) {
            const auto a = w(2), n = w(4);
            out.push_back(static_cast<std::uint8_t>(2 * n));
            for (std::uint16_t i = 0; i < n; ++i) {
                // The sum is an int, so the cast wraps it back into the 16-bit address range.
                const auto v = r[static_cast<std::uint16_t>(a + i)];
                out.push_back(static_cast<std::uint8_t>(v >> 8));
                out.push_back(static_cast<std::uint8_t>(v));
            }
        } else if (f[1] == 0x06) {
            r[w(2)] = w(4);
            out.insert(out.end(), f.begin() + 2, f.begin() + 6);
        } else {
            // The values start at byte 7, behind the address, the register count and the one-byte
            // data length: register i sits at 7 + 2i.
            for (std::uint16_t i = 0; i < w(4); ++i)
                r[static_cast<std::uint16_t>(w(2) + i)] = w(7 + 2 * std::size_t{i});
            out.insert(out.end(), f.begin() + 2, f.begin() + 6);
        }
        return {{100, appendCrc(std::move(out))}};
    }
};

TEST(Client, TemperaturesWithFaultMarkers) {
    ScriptedLine line;
    auto regs = std::make_shared<Regs>();
    // 0xF800 and 0xB000 are the two fault markers, while 0xFF9C also has its top bit set yet is a
    // plain -100. A client that took every high word for a fault would fail on channel 3.
    regs->r = {{0x28, 253}, {0x29, 0xF800}, {0x2A, 0xFF9C}, {0x2B, 0xB000}, {0x3C, 2534}};
    line.responder = [regs](const Bytes& f) { return (*regs)(f); };
    Master m(line);
    Tq417Client c(m, 1);
    Temperatures t;
    ASSERT_TRUE(c.readTemperatures(false, t).ok());
    EXPECT_EQ(t.value[0], 253);
    EXPECT_EQ(t.value[1], std::nullopt);
    EXPECT_TRUE(t.fault[1]);
    EXPECT_EQ(t.value[2], -100);
    EXPECT_TRUE(t.fault[3]);
    // Six bytes print as 17 characters, two digits each and five spaces, which leaves the CRC out
    // of the comparison.
    EXPECT_EQ(GetHEXString(line.writes().back()).substr(0, 17), "01 03 00 28 00 04");
    // The true flag moves the read to the block at 0x3C, where 2534 with two decimals stands for
    // 25.34.
    ASSERT_TRUE(c.readTemperatures(true, t).ok());
    EXPECT_EQ(t.value[0], 2534);
    EXPECT_EQ(t.decimals, 2);
}

TEST(Client, BlocksLineAndWrites) {
    ScriptedLine line;
    auto regs = std::make_shared<Regs>();
    // The resistance comes high word first: 0x0001 * 65536 + 0x86A0 = 65536 + 34464 = 100000.
    regs->r = {{0x320, 0x0001}, {0x321, 0x86A0}, {0x08, 2}, {0x09, 1}, {0x1F, 7}};
    line.responder = [regs](const Bytes& f) { return (*regs)(f); };
    Master m(line);
    Tq417Client c(m, 1);
    std::array<std::uint32_t, 4> res{};
    ASSERT_TRUE(c.readResistances32(res).ok());
    EXPECT_EQ(res[0], 100000u);
    ModuleLine l;
    ASSERT_TRUE(c.readLine(l).ok());
    EXPECT_EQ(l.baud(), 38400);
    EXPECT_EQ(l.parity(), LineParity::Odd);
    EXPECT_EQ(l.stopTenths(), 20);
    EXPECT_EQ(pcLine(l), (LineConfig{38400, LineParity::Odd, 2}));

    ASSERT_TRUE(c.writeOffsets({0, 50, -50, 1000}).ok());
    EXPECT_EQ(GetHEXString(line.writes().back()).substr(0, 44),
              "01 10 01 F4 00 04 08 00 00 00 32 FF CE 03 E8");
    // Channels count from zero, so index 2 lands two registers past 0x258, at 0x25A.
    ASSERT_TRUE(c.writeBValue(2, *bValueWord(3950)).ok());
    EXPECT_EQ(regs->r[0x25A], 3950);
    ASSERT_TRUE(c.restart().ok());
    EXPECT_EQ(GetHEXString(line.writes().back()).substr(0, 17), "01 06 00 25 5A 5A");
}

TEST(Words, SharedEncodings) {
    EXPECT_EQ(offsetWord(1.5), 0x0096);
    EXPECT_EQ(offsetWord(-0.5), 0xFFCE);
    // 0.125 is exact in binary, so 12.5 hundredths is a true tie and goes to the even 12, not 13.
    EXPECT_EQ(offsetWord(0.125), 0x000C);  // half to even
    EXPECT_EQ(offsetWord(327.67), 0x7FFF);
    // 32768 hundredths is one more than a signed word holds, so there is no word for it rather
    // than a wrapped negative.
    EXPECT_EQ(offsetWord(327.68), std::nullopt);
    EXPECT_EQ(bValueWord(65535), 0xFFFF);
    EXPECT_EQ(bValueWord(65536), std::nullopt);
    EXPECT_EQ(codeOfBaud(115200), 11);
    EXPECT_EQ(baudOfCode(0), 0);
    EXPECT_EQ(codeOfBaud(43000), 8);
}

}  // namespace
}  // namespace tq

// sysfs is Linux's; the Windows build describes ports through SetupAPI.
#ifndef _WIN32
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "modbus/ports.h"

namespace tq {
namespace {

TEST(DescribePort, UsbAdapterFromSysfs) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's tree.
    const fs::path root = fs::temp_directory_path() / ("tq417-sysfs-" + std::to_string(getpid()));
    const fs::path usb = root / "devices/pci0/usb1/1-1";
    const fs::path port = usb / "1-1:1.0/ttyUSB0";
    fs::create_directories(port);
    fs::create_directories(root / "class/tty/ttyUSB0");
    // The link ends at the port's own directory, while the vendor, product and serial files lie
    // two levels above it, so describePort has to climb from there to find them.
    fs::create_directory_symlink(port, root / "class/tty/ttyUSB0/device");
    // Each value ends in a newline, as in sysfs; the expected strings below have none, so it must
    // be stripped.
    auto put = [](const fs::path& p, const char* text) { std::ofstream(p) << text << "\n"; };
    put(usb / "idVendor", "0403");
    put(usb / "idProduct", "6001");
    put(usb / "serial", "A50285BI");
    put(usb / "product", "FT232R USB UART");
    put(usb / "manufacturer", "FTDI");
    const auto d = describePort("/dev/ttyUSB0", (root / "class/tty").string());
    EXPECT_EQ(d.vidPid, "0403:6001");
    EXPECT_EQ(d.serial, "A50285BI");
    EXPECT_EQ(d.description, "FTDI FT232R USB UART");
    const auto none = describePort("/dev/ttyS9", (root / "class/tty").string());
    EXPECT_FALSE(none.vidPid || none.serial || none.description);
    fs::remove_all(root);
}

}  // namespace
}  // namespace tq
#endif
