// What the Windows build says about an adapter, from SetupAPI's strings.
#include <gtest/gtest.h>

#include "serial/sio.h"

namespace tq {
namespace {

TEST(DescribeWindowsDevice, FriendlyNameIdsAndSerial) {
    struct Case {
        const char* friendly;
        const char* instance;
        const char* text;
        const char* serial;
    } cases[] = {
        {"USB Serial Port (COM3)", "USB\\VID_0403&PID_6001\\A50285BI",
         "USB Serial Port (COM3), 0403:6001", "A50285BI"},
        // No serial number on the adapter: Windows makes up an instance part with '&'.
        {"USB-SERIAL CH340 (COM4)", "USB\\VID_1A86&PID_7523\\5&2C24CE2E&0&4",
         "USB-SERIAL CH340 (COM4), 1A86:7523", ""},
        {"USB Serial Port (COM5)", "FTDIBUS\\VID_0403+PID_6015+DK0AB1CDA\\0000",
         "USB Serial Port (COM5), 0403:6015", "DK0AB1CDA"},
        {"Communications Port (COM1)", "ACPI\\PNP0501\\0", "Communications Port (COM1)", ""},
        {"Prolific (COM6)", "usb\\vid_067b&pid_2303\\6&1", "Prolific (COM6), 067B:2303", ""},
        {"", "USB\\VID_0403&PID_6001\\FT1", "0403:6001", "FT1"},
        {"Odd (COM7)", "USB\\VID_04&PID_6001\\X", "Odd (COM7)", "X"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instance);
        EXPECT_EQ(sio_describeWindowsDevice(c.friendly, c.instance), c.text);
        EXPECT_EQ(sio_windowsSerialNumber(c.instance), c.serial);
    }
}

}  // namespace
}  // namespace tq
