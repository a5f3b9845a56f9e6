// What Windows says of its serial ports, read as text: COM names, the names a
// port is opened by, device instance ids and friendly names. Plain text work,
// so that it runs and is tested on any system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/device/serial.hpp"

namespace parvolo {

// 7 for "COM7", "com7" or "\\.\COM7"; nothing for a name that is no COM
// port's ("COM0", "COM07", "COMX", "COM7 ", "LPT1") or past the 4096 ports
// Windows' COM name database hands out.
std::optional<unsigned> com_number(std::string_view name);

// The name Windows knows a port by, to compare and to show: "COM7" for
// "com7" or "\\.\COM7", another device name upper-cased without its "\\.\"
// ("CNCA0" for "cnca0"); a path with a folder or a drive as it is.
std::string windows_port_name(std::string_view text);

// What CreateFileW opens a port by: always the "\\.\" form ("\\.\COM12"),
// which COM10 and above need; a path with a folder or a drive as it is.
std::string windows_device_path(std::string_view text);

// What a device instance id tells of USB: vendor and product from
// "USB\VID_0403&PID_6001\A12345", "USB\VID_2341&PID_8036&MI_00\6&1a2b&0&0000"
// or "FTDIBUS\VID_0403+PID_6001+A12345A\0000"; nothing for an id without
// both. Only a whole USB device (enumerated by USB, not one of its
// interfaces) tells its serial number, and only when the last part is not
// one Windows made up (those hold '&').
struct UsbInstance {
  UsbIdentity identity;
  bool whole_device = false;
};
std::optional<UsbInstance> usb_instance(std::string_view instance_id);

// "USB Serial Port" from the friendly name "USB Serial Port (COM7)": the
// port's name is shown beside it already.
std::string port_description(std::string_view friendly_name, std::string_view port_name);

}  // namespace parvolo
