// ServeState: the static HTTP server's recorded port and the flag that the
// fixed port failed.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

namespace parvolo {

struct ServeState {
  std::mutex mutex;
  // The port of the server an earlier serve_start started; guarded by mutex.
  std::optional<unsigned short> port;
  // Set once the fixed port failed; never cleared.
  std::atomic<bool> fixed_port_failed{false};
  // Held for a whole serve_start, so overlapping calls never start two
  // servers: the second one finds the first one's port. Taken before mutex.
  std::mutex starting;
};

}  // namespace parvolo
