// Windows port names and device ids read as text: COM numbers, the names a
// port is compared and opened by, the USB adapter in an instance id, and the
// label a listed port gets, read back to its name.
#include "core/device/com_ports.hpp"

#include <gtest/gtest.h>

namespace parvolo {
namespace {

TEST(ComNumber, OnlyWhatWindowsNamesAPort) {
  struct Case {
    const char* name;
    std::optional<unsigned> number;
  };
  const Case cases[] = {
      {"COM7", 7},
      {"com7", 7},
      {"\\\\.\\COM12", 12},
      {"\\\\.\\com255", 255},
      {"COM4096", 4096},
      {"COM0", std::nullopt},
      {"COM07", std::nullopt},
      {"COM4097", std::nullopt},
      {"COM99999", std::nullopt},
      {"COMX", std::nullopt},
      {"COM", std::nullopt},
      {"COM7 ", std::nullopt},
      {"COM7a", std::nullopt},
      {"XCOM7", std::nullopt},
      {"LPT1", std::nullopt},
      {"/dev/ttyS0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(com_number(c.name), c.number);
  }
}

TEST(WindowsPortName, ComparedByNameOpenedByTheDeviceForm) {
  struct Case {
    const char* text;
    const char* name;
    const char* device_path;
  };
  const Case cases[] = {
      {"COM7", "COM7", "\\\\.\\COM7"},
      {"com7", "COM7", "\\\\.\\COM7"},
      {"\\\\.\\COM12", "COM12", "\\\\.\\COM12"},
      {"\\\\.\\com12", "COM12", "\\\\.\\COM12"},
      // Ports a driver names otherwise, and names that are no COM port's,
      // are opened as named: the open tells whether there is such a device.
      {"cnca0", "CNCA0", "\\\\.\\CNCA0"},
      {"\\\\.\\CNCA0", "CNCA0", "\\\\.\\CNCA0"},
      {"COM0", "COM0", "\\\\.\\COM0"},
      // Paths are no device names.
      {"C:\\ports\\tbox", "C:\\ports\\tbox", "C:\\ports\\tbox"},
      {"/dev/ttyS0", "/dev/ttyS0", "/dev/ttyS0"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(windows_port_name(c.text), c.name);
    EXPECT_EQ(windows_device_path(c.text), c.device_path);
  }
}

TEST(UsbInstance, VendorProductAndTheSerialOfAWholeDevice) {
  struct Case {
    const char* id;
    std::optional<UsbInstance> usb;
  };
  const Case cases[] = {
      {"USB\\VID_0403&PID_6001\\A12345", UsbInstance{{0x0403, 0x6001, "A12345"}, true}},
      {"usb\\vid_10c4&pid_ea60\\0001", UsbInstance{{0x10c4, 0xea60, "0001"}, true}},
      {"USB\\VID_0403&PID_6001", UsbInstance{{0x0403, 0x6001, ""}, true}},
      // Windows made the last part up: the adapter has no serial number.
      {"USB\\VID_067B&PID_2303\\5&2F3E1A&0&1", UsbInstance{{0x067b, 0x2303, ""}, true}},
      // An interface of a composite device and a vendor's bus driver: the
      // whole device is further up.
      {"USB\\VID_2341&PID_8036&MI_00\\6&1A2B&0&0000", UsbInstance{{0x2341, 0x8036, ""}, false}},
      {"FTDIBUS\\VID_0403+PID_6001+A12345A\\0000", UsbInstance{{0x0403, 0x6001, ""}, false}},
      {"ACPI\\PNP0501\\1", std::nullopt},
      {"USB\\ROOT_HUB30\\4&1A2B3C&0&0", std::nullopt},
      {"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_VID&0001005D_PID&223B\\7&1&0&000000000000_00000000",
       std::nullopt},
      {"USB\\VID_403&PID_6001\\A12345", std::nullopt},
      {"USB\\VID_0403&PID_60G1\\A12345", std::nullopt},
      {"USB\\PID_6001\\A12345", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto usb = usb_instance(c.id);
    ASSERT_EQ(usb.has_value(), c.usb.has_value());
    if (!usb) continue;
    EXPECT_EQ(usb->identity, c.usb->identity);
    EXPECT_EQ(usb->whole_device, c.usb->whole_device);
  }
}

// What the window sends back for a listed port, its label, leads to the
// port again.
TEST(WindowsPortLabel, FromTheFriendlyNameAndBackToThePort) {
  struct Case {
    const char* name;
    const char* friendly;
    bool busy;
    const char* label;
  };
  const Case cases[] = {
      {"COM7", "USB Serial Port (COM7)", false, "COM7 · USB Serial Port"},
      {"COM12", "USB Serial Port (COM12)", true, "COM12 [BUSY] · USB Serial Port"},
      {"COM3", "Arduino Uno (com3)", false, "COM3 · Arduino Uno"},
      {"COM4", "Prolific USB-to-Serial Comm Port (COM4)", false, "COM4 · Prolific USB-to-Serial Comm Port"},
      // Only the port's own name in brackets at the end goes.
      {"COM5", "Dual Port (COM1) ", false, "COM5 · Dual Port (COM1) "},
      {"COM6", "(COM6)", false, "COM6 · (COM6)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.friendly);
    const PortInfo port{
        .name = c.name, .busy = c.busy, .usb = true, .usb_product = port_description(c.friendly, c.name)};
    const std::string label = port_label(port);
    EXPECT_EQ(label, c.label);
    EXPECT_EQ(windows_port_name(sanitize_port_arg(label)), c.name);
  }
}

}  // namespace
}  // namespace parvolo
