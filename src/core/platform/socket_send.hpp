// send_now: a write to a socket that never waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

namespace parvolo {

// Writes what the socket takes of `buffers` at once, without raising SIGPIPE
// on a closed peer. Returns the bytes taken; a full socket takes none and
// reports would_block. POSIX: socket_send_posix.cpp; Windows: socket_send_windows.cpp.
std::size_t send_now(std::intptr_t socket, std::span<const boost::asio::const_buffer> buffers,
                     boost::system::error_code& ec);

}  // namespace parvolo
