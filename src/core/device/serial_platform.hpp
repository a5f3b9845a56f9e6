// The few serial operations Asio does not offer, on the native handle: the
// DTR line, duplicate handles, writes bounded by a deadline, draining output.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>

#include <boost/system/error_code.hpp>

namespace parvolo {

boost::system::error_code set_dtr_line(int fd, bool on);

// A second descriptor on the same open port (close-on-exec).
std::expected<int, boost::system::error_code> duplicate_handle(int fd);

// Writes every byte, waiting for room at most until `timeout` has passed;
// works whether or not the descriptor is in non-blocking mode.
boost::system::error_code write_all_fd(int fd, std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout);

// Waits until the written bytes have left (tcdrain).
boost::system::error_code drain_output(int fd);

}  // namespace parvolo
