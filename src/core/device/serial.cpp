// Serial port helpers.
#include "core/device/serial.hpp"

#include <algorithm>
#include <array>
#include <type_traits>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>

#include "core/device/serial_platform.hpp"
#include "core/device/serial_state.hpp"
#include "core/device/simulators.hpp"
#include "core/device/system_ports.hpp"
#include "core/platform/logging.hpp"
#include "core/protocol/ascii.hpp"
#include "core/protocol/unicode.hpp"

namespace parvolo {

// Lists, labels, opens and closes serial ports on top of the native calls in serial_platform.hpp.
// open_port takes the exclusive hold on a raw handle, gives that handle to Asio, then sets
// framing, speed and DTR. A SerialPort keeps its handle in port_ or, for a duplicate, in bare_;
// handle() hides the difference from the methods that talk to the device. Listing and panel writes
// ask the IsHeld they are given before they open a port, so one the connector holds is left alone.
static_assert(std::is_same_v<PortHandle, boost::asio::serial_port::native_handle_type>);

namespace {

// Bounds the wait for room in write_panel's write_all; the flush after it has no deadline of its
// own.
constexpr auto panel_timeout = std::chrono::milliseconds(500);

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// Tests 2 % in whole numbers: at 115200 a difference of 2304 passes (2304 * 50 = 115200) and 2305
// does not. Subtracting the smaller from the larger keeps the unsigned result from wrapping, and
// the 64-bit `off` keeps the product from overflowing.
bool speed_taken(unsigned wanted, unsigned actual) {
  const std::uint64_t off = wanted > actual ? wanted - actual : actual - wanted;
  return off * 50 <= wanted;
}

// The connector's port is never opened by a probe: as root TIOCEXCL does
// not refuse the open, and the kernel raises DTR on every open of a tty.
IsHeld held_by_connector(SerialState& serial) {
  // The returned function keeps a reference to `serial`, which must outlive it.
  return [&serial](const std::string& path) {
    bool held = false;
    (void)serial.with_port([&](SerialState::HeldPort& port) -> std::expected<void, std::string> {
      held = port && port->is(path);
      return {};
    });
    return held;
  };
}

std::string sanitize_port_arg(std::string_view text) {
  std::string t = trim_unicode(text);
  const std::string lower = ascii_lower(t);
  // A COM name wins over a tty word: "Adapter (com12)" gives "COM12". The position found in the
  // lowered copy is applied to `t`, so lowering must not change the length. A "com" with no digit
  // behind it, as in "Comet", falls through to the words below.
  if (const auto at = lower.find("com"); at != std::string::npos) {
    const auto digits_from = at + 3;
    auto digits_to = digits_from;
    while (digits_to < t.size() && t[digits_to] >= '0' && t[digits_to] <= '9') ++digits_to;
    if (digits_to > digits_from) return "COM" + t.substr(digits_from, digits_to - digits_from);
  }
  for (std::string_view word : unicode_words(t)) {
    if ((word.size() >= 8 && starts_with(word, "/dev/tty")) ||
        (word.size() >= 3 && (starts_with(word, "tty") || starts_with(word, "cu.")))) {
      return std::string(word);
    }
  }
  // Other text, such as /dev/pts/3, comes back whole apart from the trimming.
  return t;
}

bool is_busy_error(std::string_view error_text) {
  const std::string lower = ascii_lower(error_text);
  // The text is the system's, in its language: "permission denied" (POSIX),
  // "access is denied" and its Italian and Spanish forms (Windows).
  static constexpr std::array<std::string_view, 4> phrases = {"access is denied", "accesso negato", "acceso denegado",
                                                              "permission denied"};
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view p) { return lower.find(p) != std::string::npos; });
}

bool is_busy_error(const boost::system::error_code& ec) {
  // The code is compared first because it does not depend on the system's language; the text then
  // catches refusals by access rights.
  return ec == boost::system::errc::device_or_resource_busy || is_busy_error(ec.message());
}

// A busy adapter without a product name reads "/dev/ttyUSB0 [BUSY] · USB (link)".
// sanitize_port_arg must still find the name in this text when the label is sent back.
std::string port_label(const PortInfo& port) {
  std::string label = port.name;
  if (port.busy) label += " [BUSY]";
  if (port.usb) label += " · " + port.usb_product.value_or("USB");
  if (port.link) label += " (" + *port.link + ")";
  return label;
}

std::vector<std::string> list_serial_ports(const std::vector<std::string>& also_list, const IsHeld& held,
                                           const PortFolders& folders) {
  std::vector<std::string> labels;
  for (PortInfo& port : system_ports()) {
    // `held` goes first so that || skips the probe for a port it names. A probe that fails for a
    // reason other than busy leaves the port listed without the mark.
    port.busy = (held && held(port.name)) || is_busy_error(probe_port(port.name));
    port.link = shown_link(find_port_links(folders.serial_links, port.name));
    labels.push_back(port_label(port));
  }
  if (!folders.simulators.empty()) {
    for (const auto& sim : live_simulators(folders.simulators)) {
      // A path given with --also-list is shown as given.
      if (std::find(also_list.begin(), also_list.end(), sim.port) != also_list.end()) continue;
      labels.push_back(simulator_label(sim, held && held(sim.port)));
    }
  }
  labels.insert(labels.end(), also_list.begin(), also_list.end());
  return labels;
}

SerialPort::Handle SerialPort::handle() { return bare_ ? *bare_ : port_.native_handle(); }

void SerialPort::close() {
  if (bare_) {
    // Emptying bare_ before closing makes a second close(), such as the destructor's, do nothing
    // instead of closing the same handle value twice.
    close_handle(*std::exchange(bare_, std::nullopt));
    return;
  }
  if (!port_.is_open()) return;
  // The hold must go while the handle is still valid, hence before port_.close. A duplicate never
  // gets here: dropping one leaves the original's hold in place.
  if (exclusive_) release_exclusive(port_.native_handle());
  boost::system::error_code ignored;
  port_.close(ignored);
}

bool SerialPort::is(const std::string& path) { return open() && same_device(handle(), path_, path); }

std::optional<std::uint64_t> SerialPort::device_number() {
  if (!open()) return std::nullopt;
  return parvolo::device_number(handle(), path_);
}

boost::system::error_code SerialPort::write_all(std::span<const std::uint8_t> bytes,
                                                std::chrono::milliseconds timeout) {
  return write_all_handle(handle(), bytes, timeout);
}

boost::system::error_code SerialPort::flush() { return drain_output(handle()); }

boost::system::error_code SerialPort::set_dtr(bool on) { return set_dtr_line(handle(), on); }

std::expected<std::unique_ptr<SerialPort>, boost::system::error_code> SerialPort::duplicate() {
  auto copy = duplicate_handle(handle());
  if (!copy) return std::unexpected(copy.error());
  // port_ stays unopened in the copy and only bare_ is set, so handle() picks the duplicate.
  // exclusive_ keeps its default of false, and path_ is copied because is() and device_number()
  // pass it on.
  auto out = std::make_unique<SerialPort>(boost::asio::serial_port(sync_port_executor()));
  out->bare_ = *copy;
  out->path_ = path_;
  return out;
}

std::expected<std::unique_ptr<SerialPort>, std::string> open_port(const boost::asio::any_io_executor& ex,
                                                                  std::string_view path, unsigned baud) {
  using base = boost::asio::serial_port_base;
  const std::string resolved = resolve_port_path(path);
  auto handle = open_exclusive(resolved);
  if (!handle) return std::unexpected(handle.error().message());
  boost::asio::serial_port port(ex);
  boost::system::error_code ec;
  port.assign(*handle, ec);
  if (ec) {
    // Asio did not take the handle, so nothing else would lift the hold or close it.
    release_exclusive(*handle);
    close_handle(*handle);
    return std::unexpected(ec.message());
  }
  auto out = std::make_unique<SerialPort>(std::move(port));
  out->path_ = resolved;
  // Set before the first setting that can fail: each error return below drops `out`, whose
  // destructor then lifts the hold and closes the port.
  out->exclusive_ = true;
  out->port_.set_option(base::character_size(8), ec);
  if (!ec) out->port_.set_option(base::parity(base::parity::none), ec);
  if (!ec) out->port_.set_option(base::stop_bits(base::stop_bits::one), ec);
  if (!ec) out->port_.set_option(base::flow_control(base::flow_control::none), ec);
  if (ec) return std::unexpected(ec.message());
  // Leaves before DTR as well, so opening with 0 sets only the framing.
  if (baud == 0) return out;
  // Asio's baud_rate option knows only the standard rates.
  const auto speed = set_line_speed(out->port_.native_handle(), baud);
  if (!speed)
    return std::unexpected(
        fmt::format("baud rate {} not supported by {}: {}", baud, resolved, speed.error().message()));
  // A driver may accept the call yet pick another rate. Asked for 250000 and reporting 230400, the
  // port is off by 19600, and 19600 * 50 is far above 250000, so the open fails.
  if (!speed_taken(baud, *speed)) {
    return std::unexpected(
        fmt::format("baud rate {} not supported by {}: the port runs at {}", baud, resolved, *speed));
  }
  // Ports without modem lines (pseudo-terminals) refuse this; that is fine.
  (void)out->set_dtr(true);
  return out;
}

boost::asio::any_io_executor sync_port_executor() {
  // Never run: synchronous port calls do not need a running context.
  static boost::asio::io_context idle(1);
  return idle.get_executor();
}

std::expected<void, std::string> write_panel(std::string_view port_name, unsigned baud,
                                             std::span<const std::uint8_t> bytes, const IsHeld& held) {
  // The timing port is not ours to reconfigure, even as root.
  if (held && held(resolve_port_path(port_name))) {
    return std::unexpected(make_error_code(boost::system::errc::device_or_resource_busy).message());
  }
  auto port = open_port(sync_port_executor(), port_name, baud);
  if (!port) return std::unexpected(port.error());
  if (auto ec = (*port)->write_all(bytes, panel_timeout)) return std::unexpected(ec.message());
  if (auto ec = (*port)->flush()) return std::unexpected(ec.message());
  return {};
}

}  // namespace parvolo
