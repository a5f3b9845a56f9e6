// The bodies of the device commands: ports, the connector, raw writes, panels.
#include <boost/asio/io_context.hpp>

#include "core/bus/hub.hpp"
#include "core/commands/bodies.hpp"
#include "core/device/connector.hpp"
#include "core/device/serial.hpp"
#include "core/device/serial_state.hpp"
#include "core/device/simulators.hpp"
#include "core/platform/logging.hpp"
#include "core/protocol/clock.hpp"
#include "core/protocol/hex_dump.hpp"
#include "core/protocol/messages.hpp"
#include "core/state/outage_log.hpp"

namespace parvolo {
namespace {

using ordered = nlohmann::ordered_json;

// Carries out the device commands on the port held in m.serial, on the connector and on panels.
// Bodies that take arguments read and check them before touching a device, and the first failure
// ends the command. Starting and stopping the connector work through m.shared and m.serial, and
// the health report is read back from m.shared. port_folders gives the port list and the connector
// the same folders to look in.
PortFolders port_folders(const Application* app) {
  PortFolders folders;
  // An unset folder leaves the default of PortFolders in place.
  if (app && !app->serial_links.empty()) folders.serial_links = app->serial_links;
  folders.simulators = app && !app->simulators_dir.empty() ? app->simulators_dir : user_simulators_dir();
  return folders;
}

}  // namespace

CommandResult list_serial_ports_command(Managed& m, const Args&) {
  ordered out = ordered::array();
  // m.app may be null: no extra labels are added then, and port_folders uses its fallbacks.
  const auto labels = list_serial_ports(m.app ? m.app->also_list : std::vector<std::string>{},
                                        held_by_connector(*m.serial), port_folders(m.app.get()));
  for (const auto& label : labels) out.push_back(label);
  return out;
}

CommandResult serial_write_bytes_command(Managed& m, const Args& a) {
  auto data = a.get<std::vector<std::uint8_t>>("data");
  if (!data) return std::unexpected(data.error());
  // The test for an open port and the write share one with_port call, so both see the same held
  // port. The lambda's error text comes back as the result.
  auto written = m.serial->with_port([&](SerialState::HeldPort& port) -> std::expected<void, std::string> {
    if (!port) return std::unexpected("serial port not open");
    if (auto ec = port->write_all(*data)) return std::unexpected(ec.message());
    (void)port->flush();
    // The flush result is dropped on purpose: once write_all has succeeded, the command counts as
    // done. The empty braces mean success here.
    return {};
  });
  if (!written) return std::unexpected(written.error());
  // Sent only after a successful write, so bus clients are not shown bytes from a write that
  // reported an error.
  m.hub->send(encode(Serial{data->size(), tx_echo(*data), hex_dump(*data)}));
  return no_result();
}

CommandResult serial_set_signal_command(Managed& m, const Args& a) {
  // Required here, unlike dtrOnConnect in start_connector: a missing or null value is an error.
  auto dtr = a.get<bool>("dtr");
  if (!dtr) return std::unexpected(dtr.error());
  auto set = m.serial->with_port([&](SerialState::HeldPort& port) -> std::expected<void, std::string> {
    if (!port) return std::unexpected("serial port not open");
    if (auto ec = port->set_dtr(*dtr)) return std::unexpected(ec.message());
    return {};
  });
  if (!set) return std::unexpected(set.error());
  return no_result();
}

CommandResult panel_write_frames_command(Managed& m, const Args& a) {
  auto port_name = a.get<std::string>("portName");
  if (!port_name) return std::unexpected(port_name.error());
  auto baud = a.get<std::uint32_t>("baud");
  if (!baud) return std::unexpected(baud.error());
  auto data = a.get<std::string>("data");
  if (!data) return std::unexpected(data.error());
  // The text is sent as its UTF-8 bytes, so the size counts bytes and not characters: é is two.
  // The pointer borrows from data, which must outlive the call below.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data->data());
  if (auto written = write_panel(*port_name, *baud, {bytes, data->size()}, held_by_connector(*m.serial)); !written) {
    return std::unexpected(written.error());
  }
  return no_result();
}

CommandResult start_connector_command(Managed& m, const Args& a) {
  auto port = a.get<std::string>("port");
  if (!port) return std::unexpected(port.error());
  // Two layers: the outer one holds a conversion error, the inner one is empty when the page gave
  // nothing. The connector can therefore tell "not given" from false.
  auto dtr = a.get_optional<bool>("dtrOnConnect");
  if (!dtr) return std::unexpected(dtr.error());
  const PortFolders folders = port_folders(m.app.get());
  const ConnectorContext context{m.hub,    m.shared, m.serial, m.workers, folders.serial_links, folders.simulators,
                                 m.outages};
  if (auto started = start_connector(context, *port, *dtr); !started) return std::unexpected(started.error());
  return no_result();
}

// "stopped" after a stop or a failed start (with its error), "reconnecting"
// while a lost device is being reopened, "connected" otherwise; ages in ms;
// the cells the run heard from, by channel.
CommandResult device_health_command(Managed& m, const Args&) {
  const auto report = device_health(*m.shared);
  // Null when there is no health record. The keys are still written, with null, zero or an empty
  // list, so the page finds the same shape each time.
  const auto* h = report.health ? &*report.health : nullptr;
  const auto or_null = [](const auto& v) { return v ? ordered(*v) : ordered(nullptr); };
  ordered out = ordered::object();
  // running is tested first, so a stopped run whose record still says reconnecting shows
  // "stopped". A run with no record yet shows "connected".
  out["state"] = !report.running ? "stopped" : (h && h->reconnecting ? "reconnecting" : "connected");
  out["path"] = h ? ordered(h->path) : ordered(nullptr);
  out["cameBackAs"] = h ? or_null(h->came_back_as) : ordered(nullptr);
  out["lastBytesMsAgo"] = h ? or_null(h->last_bytes_ms_ago) : ordered(nullptr);
  out["openMsAgo"] = h ? or_null(h->open_ms_ago) : ordered(nullptr);
  // The window counts what the device sent, frames and text lines alike.
  out["frames"] = h ? h->frames + h->lines : 0;
  out["pulses"] = h ? h->pulses : 0;
  out["lastError"] = h ? or_null(h->last_error) : ordered(nullptr);
  ordered cells = ordered::array();
  if (h) {
    // Each entry pairs a cell's reading with its age in milliseconds, which becomes msAgo.
    for (const auto& [r, ms_ago] : h->cells) {
      cells.push_back({{"channel", r.channel},
                       {"level", r.level},
                       {"usbPower", r.usb_power},
                       {"charging", r.charging},
                       {"rssi", r.rssi},
                       {"msAgo", ms_ago}});
    }
  }
  out["cells"] = std::move(cells);
  return out;
}

CommandResult stop_connector_command(Managed& m, const Args&) {
  // The result is kept and not returned at once, so the device outage is ended even when stopping
  // reports an error.
  auto stopped = stop_connector(*m.shared, *m.serial);
  // The reader has let go: a lost device is no longer looked for, so no
  // longer out.
  m.outages->end(OutageCause::device, utc_clock_ms());
  if (!stopped) return std::unexpected(stopped.error());
  log_main()->info("✅ connecteur arrêté");
  return no_result();
}

}  // namespace parvolo
