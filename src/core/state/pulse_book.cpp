// SharedPulseBook.
#include "core/state/pulse_book.hpp"

namespace parvolo {

PulseBook::Note SharedPulseBook::note_pulse(long long slot, std::span<const std::string> keys,
                                            std::string_view fallback) {
  auto s = shared_.lock();
  Note note{.resends = s->count_pulse(slot)};
  for (const auto& key : keys) {
    if (auto mapped = s->mapped_name(key)) {
      note.node = std::move(*mapped);
      return note;
    }
  }
  note.node = fallback;
  return note;
}

}  // namespace parvolo
