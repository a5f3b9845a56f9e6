// SharedPulseBook: the pulse counters and line mapping of Shared, as the
// device decoder asks for them.
#pragma once

#include "core/protocol/device_decoder.hpp"
#include "core/state/shared.hpp"

namespace parvolo {

class SharedPulseBook final : public PulseBook {
 public:
  explicit SharedPulseBook(Locked<Shared>& shared) : shared_(shared) {}

  Note note_pulse(long long slot, std::span<const std::string> keys, std::string_view fallback) override;

 private:
  Locked<Shared>& shared_;
};

}  // namespace parvolo
