// How the connector finds its device again after losing it, and never another
// device in its place: the old kernel name may be another device's by now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/device/serial.hpp"

namespace parvolo {

// What tells one device from another at the same name: the device number and,
// for a USB adapter, its vendor, product and serial number.
struct DeviceIdentity {
  std::optional<std::uint64_t> number;
  std::optional<UsbIdentity> usb;
  bool operator==(const DeviceIdentity&) const = default;
};

// "136:5", "188:0, USB 0403:6001 serial A1B2".
std::string describe(const DeviceIdentity& id);

class DeviceSeeker {
 public:
  // For a run started on `path`, whose port is open as `port`. A port with a
  // by-id link is followed through that link alone; a simulator's port
  // through the simulator's announcement; any other at `path`, once the
  // device there is the one open now.
  DeviceSeeker(std::string path, SerialPort& port, const PortFolders& folders);

  struct Lookup {
    // Where to open the device now.
    std::optional<std::string> path;
    // Else, when another device sits where it was: what it is, and ours.
    std::string other;
  };
  Lookup look() const;

  // Whether the port opened where `look` pointed is still ours: another
  // device may have come in between the look and the open.
  bool confirms(SerialPort& port) const;

  // What is followed instead of the started path (the by-id link, the
  // simulator), for the diagnostic log; empty when it is the started path.
  const std::string& follows() const { return follows_; }

 private:
  enum class Way { link, simulator, path };
  Way way_ = Way::path;
  std::string path_;
  std::string follows_;
  PortFolders folders_;
  long simulator_pid_ = 0;
  DeviceIdentity identity_;
};

}  // namespace parvolo
