// PulseBook.
#include "core/state/pulse_book.hpp"

namespace parvolo {

// Takes the count and the node name under one lock. The first key with a mapping wins, otherwise
// the fallback stays; the pulse is built after unlocking.
Pulse PulseBook::resolve(const PulseDraft& draft) {
  std::uint32_t resends = 0;
  std::string node = draft.fallback;
  {
    auto s = shared_.lock();
    resends = s->count_pulse(draft.slot);
    for (const auto& key : draft.keys) {
      if (auto mapped = s->mapped_name(key)) {
        node = std::move(*mapped);
        break;
      }
    }
  }
  return draft_pulse(draft, resends, std::move(node));
}

}  // namespace parvolo
