// Descriptor limit and connection gates.
#include "core/platform/descriptors.hpp"

#include <algorithm>

namespace parvolo {

// Counts places under a cap and cuts the descriptor limit into two separate root gates. Entering
// takes a place here and `cost_` units from the parent, if there is one; the ticket handed out
// gives both back when its last copy goes. Each gate guards its own counters with its own mutex.
ConnectionGate::ConnectionGate(std::size_t cap, std::shared_ptr<ConnectionGate> parent, std::size_t cost)
    : cap_(cap), parent_(std::move(parent)), cost_(cost) {}

bool ConnectionGate::take(std::size_t units) {
  std::lock_guard lock(mutex_);
  if (used_ + units > cap_) return false;
  used_ += units;
  return true;
}

void ConnectionGate::give(std::size_t units) {
  std::lock_guard lock(mutex_);
  // Clamped, since the unsigned count would wrap to a huge value if more were given back than is
  // held.
  used_ -= std::min(used_, units);
}

ConnectionGate::Entry ConnectionGate::try_enter() {
  // The own place comes first; when the parent refuses, the comma expression gives it back and
  // yields false, so a refusal leaves nothing taken.
  const bool admitted = take(1) && (!parent_ || parent_->take(cost_) || (give(1), false));
  std::lock_guard lock(mutex_);
  if (!admitted) return Entry{.ticket = nullptr, .refused_in_a_row = ++refused_in_a_row_, .held = used_};
  // Reads the run of refusals before resetting it: after two refusals (1, 2) the next admission
  // reports 2, and one straight after it reports 0.
  Entry entry{.refused_in_a_row = refused_in_a_row_, .held = used_};
  refused_in_a_row_ = 0;
  // The pointer is only a non-null marker and the deleter frees nothing: it returns the places.
  // Capturing `self` keeps the gate alive until the last ticket is dropped.
  entry.ticket = ConnectionTicket(static_cast<void*>(this), [self = shared_from_this()](void*) {
    self->give(1);
    if (self->parent_) self->parent_->give(self->cost_);
  });
  return entry;
}

std::size_t ConnectionGate::in_use() const {
  std::lock_guard lock(mutex_);
  return used_;
}

namespace {

struct Budgets {
  std::shared_ptr<ConnectionGate> bus;
  std::shared_ptr<ConnectionGate> pages;
};

const Budgets& budgets() {
  static const Budgets cut = [] {
    const auto soft = descriptor_limit().soft;
    // RLIM_INFINITY or a huge limit: the budget is only a guard then.
    const std::uint64_t usable =
        std::min<std::uint64_t>(soft > descriptor_reserve ? soft - descriptor_reserve : 16, 1u << 24);
    // With a soft limit of 1024, 960 are usable: 240 for pages, 720 for the bus. With 4096, 4032
    // are usable and pages stop at 512, leaving 3520.
    const std::uint64_t pages = std::min<std::uint64_t>(page_descriptors_max, usable / 4);
    return Budgets{std::make_shared<ConnectionGate>(static_cast<std::size_t>(usable - pages)),
                   std::make_shared<ConnectionGate>(static_cast<std::size_t>(pages))};
  }();
  return cut;
}

}  // namespace

std::shared_ptr<ConnectionGate> network_budget() { return budgets().bus; }

std::shared_ptr<ConnectionGate> page_budget() { return budgets().pages; }

}  // namespace parvolo
