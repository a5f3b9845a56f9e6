// Finding a lost device again.
#include "core/device/device_seeker.hpp"

#include <fmt/format.h>

#include "core/device/port_links.hpp"
#include "core/device/serial_platform.hpp"
#include "core/device/simulators.hpp"

namespace parvolo {
namespace {

// The kernel name a path leads to (/dev/ttyUSB1 for a by-id link).
std::string kernel_name(const std::string& path) { return link_target(path).value_or(path).string(); }

}  // namespace

std::string describe(const DeviceIdentity& id) {
  std::string out = id.number ? device_number_text(*id.number) : "?";
  if (id.usb) {
    out += fmt::format(", USB {:04x}:{:04x} serial {}", id.usb->vendor, id.usb->product,
                       id.usb->serial.empty() ? "none" : id.usb->serial);
  }
  return out;
}

DeviceSeeker::DeviceSeeker(std::string path, SerialPort& port, const PortFolders& folders)
    : path_(std::move(path)), folders_(folders) {
  if (auto link = find_port_links(folders_.serial_links, path_).by_id) {
    way_ = Way::link;
    follows_ = link->string();
    return;
  }
  if (!folders_.simulators.empty()) {
    const std::string device = kernel_name(path_);
    for (const auto& sim : live_simulators(folders_.simulators)) {
      if (kernel_name(sim.port) != device) continue;
      // A simulator's replug is its device back under a new name.
      way_ = Way::simulator;
      simulator_pid_ = sim.pid;
      follows_ = fmt::format("tbox-sim (pid {})", sim.pid);
      return;
    }
  }
  identity_ = {port.device_number(), usb_identity(kernel_name(path_))};
}

DeviceSeeker::Lookup DeviceSeeker::look() const {
  switch (way_) {
    case Way::link:
      if (link_target(follows_)) return {follows_, {}};
      return {};
    case Way::simulator:
      for (const auto& sim : live_simulators(folders_.simulators)) {
        if (sim.pid == simulator_pid_) return {sim.port, {}};
      }
      return {};
    case Way::path:
      break;
  }
  DeviceIdentity now{device_number(path_), std::nullopt};
  if (!now.number) return {};
  now.usb = usb_identity(kernel_name(path_));
  // The system may not tell the adapter's details yet when its node appears.
  if (identity_.usb && !now.usb && now.number == identity_.number) return {};
  if (now == identity_) return {path_, {}};
  return {std::nullopt, fmt::format("{} au lieu de {}", describe(now), describe(identity_))};
}

bool DeviceSeeker::confirms(SerialPort& port) const {
  return way_ != Way::path || port.device_number() == identity_.number;
}

}  // namespace parvolo
