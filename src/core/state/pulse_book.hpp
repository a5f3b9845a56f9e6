// PulseBook: the pulse counters and line mapping of Shared, which give the
// device decoder's pulse drafts their count and node name.
#pragma once

#include <string>

#include "core/protocol/device_decoder.hpp"
#include "core/protocol/messages.hpp"
#include "core/state/shared.hpp"

namespace parvolo {

class PulseBook {
 public:
  explicit PulseBook(Locked<Shared>& shared) : shared_(shared) {}

  // Counts the draft's pulse and names its node under one lock, so the count
  // and the name come from one moment of the state.
  Pulse resolve(const PulseDraft& draft);
  // The same pulse as the bus message the reader sends.
  std::string pulse_text(const PulseDraft& draft) { return encode(resolve(draft)); }

 private:
  Locked<Shared>& shared_;
};

}  // namespace parvolo
