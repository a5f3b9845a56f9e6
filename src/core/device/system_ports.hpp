// The system's own view of its serial ports: what list_serial_ports starts
// from. POSIX: system_ports_posix.cpp (libserialport, names under /dev);
// Windows: system_ports_windows.cpp (SetupAPI, the registry, COM names). The
// same halves answer usb_identity and resolve_port_path of serial.hpp.
#pragma once

#include <vector>

#include "core/device/serial.hpp"

namespace parvolo {

// The ports the system enumerates, with their transport and USB product;
// busy marks and links are the caller's.
std::vector<PortInfo> system_ports();

}  // namespace parvolo
