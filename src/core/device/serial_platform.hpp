// The few serial operations Asio does not offer, on the native handle: the
// exclusive hold and the side-effect-free busy probe, any line speed, the
// device number, the DTR line, duplicate handles, writes bounded by a
// deadline, draining output. POSIX: serial_platform_posix.cpp (line speeds
// in serial_speed_linux.cpp); Windows: serial_platform_windows.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include <boost/system/error_code.hpp>

namespace parvolo {

// boost::asio::serial_port::native_handle_type (serial.cpp checks that they
// agree), named without Asio's header: that brings <termios.h>, which
// serial_speed_linux.cpp must not meet.
#if defined(_WIN32)
using PortHandle = void*;
#else
using PortHandle = int;
#endif

// Opens a port for our use alone. POSIX: TIOCEXCL refuses further opens
// (except to root) and an exclusive flock, which other careful programs check
// and which binds root too; Windows opens every port for one user at a time
// and claims its name, which every Parvolo program checks (Wine lets a port
// open twice).
// A port someone else holds answers busy before any line setting is changed.
// The port is left in raw mode, ready for Asio; speed and framing are the
// caller's.
std::expected<PortHandle, boost::system::error_code> open_exclusive(const std::string& path);

// Lifts TIOCEXCL before the last close: a pseudo-terminal keeps the flag for
// as long as its other side is open. The flock goes with the descriptor.
void release_exclusive(PortHandle handle);

void close_handle(PortHandle handle);

// Whether another open of `path` would be refused as busy, found without
// changing any line setting: busy (as is_busy_error reads it) when held,
// the open's error when it fails otherwise. POSIX opens non-blocking without
// a controlling terminal and tries the flock; Windows opens and closes.
boost::system::error_code probe_port(const std::string& path);

// Whether the port open as `handle`, by the name `opened`, and `path` are
// the same device. Windows tells nothing from a handle: the names decide.
bool same_device(PortHandle handle, const std::string& opened, const std::string& path);

// The device number of the character device `path` leads to, or of the port
// open as `handle` (by the name `opened`); nothing when there is no such
// device now. Windows has no device numbers: a present port's COM number
// stands for it, COM numbers being kept per adapter.
std::optional<std::uint64_t> device_number(const std::string& path);
std::optional<std::uint64_t> device_number(PortHandle handle, const std::string& opened);
// "major:minor", as the system writes a device number ("COM7" on Windows).
std::string device_number_text(std::uint64_t number);

// Sets the line speed to `baud` bits per second, standard rate or not, and
// answers the speed the port then reports (a driver may round or refuse a
// rate by setting another).
std::expected<unsigned, boost::system::error_code> set_line_speed(PortHandle handle, unsigned baud);
std::expected<unsigned, boost::system::error_code> line_speed(PortHandle handle);

boost::system::error_code set_dtr_line(PortHandle handle, bool on);

// A second handle on the same open port, not inherited by child processes.
std::expected<PortHandle, boost::system::error_code> duplicate_handle(PortHandle handle);

// Writes every byte, waiting for room at most until `timeout` has passed;
// works whether or not the handle is in non-blocking (overlapped) mode.
boost::system::error_code write_all_handle(PortHandle handle, std::span<const std::uint8_t> bytes,
                                           std::chrono::milliseconds timeout);

// Waits until the written bytes have left.
boost::system::error_code drain_output(PortHandle handle);

}  // namespace parvolo
