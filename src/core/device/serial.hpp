// Serial port helpers: listing with busy marks, reducing the port text to a
// path, opening with the fixed line settings and the exclusive hold, panel writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/serial_port.hpp>

#include "core/device/port_links.hpp"

namespace parvolo {

struct SerialState;

// The port path in what the user interface sends (a label, a COM name, a path).
std::string sanitize_port_arg(std::string_view text);

// A short name without a directory that exists under /dev is opened there.
// Windows: the port's own name, "COM7" for "com7" or "\\.\COM7".
std::string resolve_port_path(std::string_view path);

// True when an open error's text says the port is locked by access rights.
bool is_busy_error(std::string_view error_text);

// True when an open or probe error means someone holds the port.
bool is_busy_error(const boost::system::error_code& ec);

struct PortInfo {
  std::string name;
  bool busy = false;
  bool usb = false;
  std::optional<std::string> usb_product;
  // Its stable name (by-id, else by-path), shown so that two adapters of the
  // same make are told apart.
  std::optional<std::string> link;
};

std::string port_label(const PortInfo& port);

// The USB adapter behind a port, as far as it tells: what tells two adapters
// of the same make apart is the serial number.
struct UsbIdentity {
  int vendor = 0;
  int product = 0;
  std::string serial;  // empty when the adapter has none
  bool operator==(const UsbIdentity&) const = default;
};

// The identity of the USB adapter at `device` (a kernel name such as
// /dev/ttyUSB0, a COM name on Windows), or nothing for a port that is not on
// USB.
std::optional<UsbIdentity> usb_identity(const std::string& device);

// Whether a port that reports `actual` after being set to `wanted` bits per
// second runs close enough to it: within 2 %, what a UART at each end of
// the line tolerates.
bool speed_taken(unsigned wanted, unsigned actual);

// Whether the connector holds the port at this path.
using IsHeld = std::function<bool(const std::string& path)>;

// Where list_serial_ports looks besides the system's enumeration.
struct PortFolders {
  std::filesystem::path serial_links = system_serial_links;
  // Where running simulators announce their ports; empty: none are listed.
  std::filesystem::path simulators;
};

// The system's ports, probed for the busy mark, with their stable names, then
// the ports of live simulators (never probed: a probe's open would show the
// simulator a host), then `also_list` as given. A port `held` names is marked
// busy without being opened at all.
std::vector<std::string> list_serial_ports(const std::vector<std::string>& also_list, const IsHeld& held = {},
                                           const PortFolders& folders = {});

// One open port handle. Closing is dropping it; the handle open_port made
// also gives up the exclusive hold then.
class SerialPort {
  using Handle = boost::asio::serial_port::native_handle_type;

 public:
  static constexpr auto write_timeout = std::chrono::milliseconds(50);

  explicit SerialPort(boost::asio::serial_port port) : port_(std::move(port)) {}
  ~SerialPort() { close(); }
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Also aborts a pending asynchronous read.
  void close();
  // Whether this handle and `path` are the same device.
  bool is(const std::string& path);
  // The device number of the open device (serial_platform.hpp tells what
  // stands for it where there are none).
  std::optional<std::uint64_t> device_number();

  // For asynchronous reads: closed on a duplicate.
  boost::asio::serial_port& port() { return port_; }
  const std::string& path() const { return path_; }

  boost::system::error_code write_all(std::span<const std::uint8_t> bytes,
                                      std::chrono::milliseconds timeout = write_timeout);
  boost::system::error_code flush();
  boost::system::error_code set_dtr(bool on);
  // A second handle on the same open port, for synchronous use only. It is
  // given to no I/O context: on Windows an open port belongs to one
  // completion port, the original's.
  std::expected<std::unique_ptr<SerialPort>, boost::system::error_code> duplicate();

 private:
  friend std::expected<std::unique_ptr<SerialPort>, std::string> open_port(const boost::asio::any_io_executor&,
                                                                           std::string_view, unsigned);
  bool open() const { return bare_ || port_.is_open(); }
  Handle handle();

  boost::asio::serial_port port_;
  // A duplicate's handle, which port_ does not hold.
  std::optional<Handle> bare_;
  std::string path_;
  bool exclusive_ = false;
};

// Opens `path` (short names under /dev) for our use alone (see
// open_exclusive), then sets 8-N-1, no flow control, `baud` (any rate the
// port takes; 0 leaves the speed as it is), and asserts DTR when the port has
// the line and `baud` is not 0. A port someone holds fails as busy (EBUSY,
// ERROR_BUSY) untouched. The error is the system's text, or for a rate the
// port refuses "baud rate N not supported by PATH: why".
std::expected<std::unique_ptr<SerialPort>, std::string> open_port(const boost::asio::any_io_executor& ex,
                                                                  std::string_view path, unsigned baud);

// An executor for ports used only synchronously (probes, panel writes).
boost::asio::any_io_executor sync_port_executor();

// Whether the connector holds `path` (as SerialState's held port shows).
IsHeld held_by_connector(SerialState& serial);

// A display panel write: opens `port_name` at `baud`, writes and drains,
// closes. A port the connector holds answers busy and is never touched.
std::expected<void, std::string> write_panel(std::string_view port_name, unsigned baud,
                                             std::span<const std::uint8_t> bytes, const IsHeld& held);

}  // namespace parvolo
