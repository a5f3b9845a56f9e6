// File descriptors as a budget: the process limit raised at start, and the
// gates that cap connections so that running out never locks out the control
// endpoint, the device or the event log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace parvolo {

struct DescriptorLimit {
  std::uint64_t soft = 0;
  std::uint64_t hard = 0;
};

// Raises the soft limit on open files to the hard limit; returns the limits in force.
// POSIX: descriptors_posix.cpp; Windows: descriptors_windows.cpp.
DescriptorLimit raise_descriptor_limit();
DescriptorLimit descriptor_limit();

// Kept out of every network budget: the control endpoint, the event log, the
// device, the log file and the runtime's own descriptors live on it.
inline constexpr std::size_t descriptor_reserve = 64;

// Held for as long as a connection lives; dropping it gives the place back.
using ConnectionTicket = std::shared_ptr<void>;

// Counts places up to a cap; a gate may draw each place from a parent budget
// too, at `cost` units (a file being sent counts with its socket).
class ConnectionGate : public std::enable_shared_from_this<ConnectionGate> {
 public:
  ConnectionGate(std::size_t cap, std::shared_ptr<ConnectionGate> parent = nullptr, std::size_t cost = 1);

  struct Entry {
    ConnectionTicket ticket;  // null: refused
    // Refusals in a row up to this one (refused), or before this entry (admitted).
    std::uint64_t refused_in_a_row = 0;
    // Places held once this entry was decided.
    std::size_t held = 0;
  };
  Entry try_enter();

  std::size_t cap() const { return cap_; }
  std::size_t in_use() const;

 private:
  bool take(std::size_t units);
  void give(std::size_t units);

  const std::size_t cap_;
  const std::shared_ptr<ConnectionGate> parent_;
  const std::size_t cost_;
  mutable std::mutex mutex_;
  std::size_t used_ = 0;                // guarded by mutex_
  std::uint64_t refused_in_a_row_ = 0;  // guarded by mutex_
};

// Set aside for the page server: two descriptors a place (its socket and a
// file being sent) for its 256 places, but never more than a quarter of what
// the limit leaves beside the reserve, so that the bus keeps most of a low limit.
inline constexpr std::size_t page_descriptors_max = 512;

// The two budgets are cut from the descriptor limit at first use (so raise the
// limit before), and neither server can draw from the other's: no number of
// page clients lowers the bus's cap.
//   the bus: the limit less the reserve and the page server's budget;
std::shared_ptr<ConnectionGate> network_budget();
//   the page server: see page_descriptors_max.
std::shared_ptr<ConnectionGate> page_budget();

}  // namespace parvolo
