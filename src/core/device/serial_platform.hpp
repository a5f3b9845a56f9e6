// The few serial operations Asio does not offer, on the native handle: the
// exclusive hold and the side-effect-free busy probe, any line speed, the
// device number, the DTR line, duplicate handles, writes bounded by a
// deadline, draining output.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include <boost/system/error_code.hpp>

namespace parvolo {

// Opens a port for our use alone: TIOCEXCL refuses further opens (except to
// root) and an exclusive flock, which other careful programs check and which
// binds root too. A port someone else holds answers EBUSY before any line
// setting is changed. The port is left in raw mode; speed and framing are the
// caller's.
std::expected<int, boost::system::error_code> open_exclusive(const std::string& path);

// Lifts TIOCEXCL before the last close: a pseudo-terminal keeps the flag for
// as long as its other side is open. The flock goes with the descriptor.
void release_exclusive(int fd);

// Whether another open of `path` would be refused as busy, found without
// changing any line setting or modem line: open non-blocking without a
// controlling terminal, try the flock, close at once. EBUSY when busy, the
// open's error when it fails otherwise.
boost::system::error_code probe_port(const std::string& path);

// Whether `fd` and `path` name the same device.
bool same_device(int fd, const std::string& path);

// The device number of the character device `path` leads to (or `fd` is).
std::optional<std::uint64_t> device_number(const std::string& path);
std::optional<std::uint64_t> device_number(int fd);
// "major:minor", as the system writes a device number.
std::string device_number_text(std::uint64_t number);

// Sets the line speed to `baud` bits per second, standard rate or not, and
// answers the speed the port then reports (a driver may round or refuse a
// rate by setting another). Linux: serial_speed_linux.cpp.
std::expected<unsigned, boost::system::error_code> set_line_speed(int fd, unsigned baud);
std::expected<unsigned, boost::system::error_code> line_speed(int fd);

boost::system::error_code set_dtr_line(int fd, bool on);

// A second descriptor on the same open port (close-on-exec).
std::expected<int, boost::system::error_code> duplicate_handle(int fd);

// Writes every byte, waiting for room at most until `timeout` has passed;
// works whether or not the descriptor is in non-blocking mode.
boost::system::error_code write_all_fd(int fd, std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout);

// Waits until the written bytes have left (tcdrain).
boost::system::error_code drain_output(int fd);

}  // namespace parvolo
