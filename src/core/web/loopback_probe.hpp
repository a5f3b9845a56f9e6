// Whether something listens on a loopback port, asked without Asio so that
// the probe needs no io_context and its socket is never inherited.
// POSIX: loopback_probe_posix.cpp; Windows: loopback_probe_windows.cpp.
#pragma once

#include <chrono>

namespace parvolo {

// True when a TCP connection to 127.0.0.1:port succeeds within `timeout`; the
// connection is closed at once. Blocks the calling thread.
bool loopback_connects(unsigned short port, std::chrono::milliseconds timeout);

}  // namespace parvolo
