// The connector: start_connector opens the timing device's port and runs the
// ticker (runningTime every 10 ms) and the reader (serial, pulse), which also
// reopens a lost device; stop_connector ends both and releases the port.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "core/device/port_links.hpp"
#include "core/state/device_health.hpp"
#include "core/state/shared.hpp"

namespace parvolo {

class WsHub;
class OutageLog;
struct SerialState;

inline constexpr auto tick_period = std::chrono::milliseconds(10);
inline constexpr auto reopen_period = std::chrono::milliseconds(500);
inline constexpr unsigned connector_baud = 19200;

// What a connector run works with.
struct ConnectorContext {
  std::shared_ptr<WsHub> hub;
  SharedHandle shared;
  std::shared_ptr<SerialState> serial;
  boost::asio::any_io_executor workers;
  // Where the port's by-id link is looked for: a run started on a kernel name
  // that has one reopens through it alone, so a device that comes back under
  // another kernel name is found again and whatever takes the old name is not.
  std::filesystem::path serial_links = system_serial_links;
  // Where simulators announce their ports: a run on a simulator's port
  // follows the simulator across a replug. Empty: none.
  std::filesystem::path simulators;
  // Where a loss of the device is recorded until it is back; null: nowhere.
  std::shared_ptr<OutageLog> outages;
};

std::expected<void, std::string> start_connector(const ConnectorContext& m, std::string_view port,
                                                 std::optional<bool> dtr_on_connect);
// Answers once the port is released (or after a generous deadline, logged),
// so that it is free to list and to open again at once.
std::expected<void, std::string> stop_connector(Locked<Shared>& shared, SerialState& serial);

// Whether a run is on and what it last saw of the device (none after a stop).
struct DeviceHealthReport {
  bool running = false;
  std::optional<DeviceHealth::Snapshot> health;
};
DeviceHealthReport device_health(Locked<Shared>& shared);

}  // namespace parvolo
