// libFuzzer target: arbitrary chunks through the Framer, then the frame
// check and the description of every frame it cuts out.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/protocol/fdsbin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace parvolo;
  if (size == 0) return 0;
  // The first byte picks the chunk size, so frames get split everywhere.
  const std::size_t chunk = 1 + data[0] % 64;
  const ByteView stream(data + 1, size - 1);
  Framer framer;
  std::vector<Bytes> frames;
  for (std::size_t i = 0; i < stream.size(); i += chunk) {
    framer.feed(stream.subspan(i, std::min(chunk, stream.size() - i)), frames);
  }
  for (const Bytes& frame : frames) {
    if (frame.size() > Framer::max_frame) __builtin_trap();
    if (auto payload = check_frame(frame)) {
      (void)describe_frame(*payload);
      if (auto event = decode_timing_event(*payload)) (void)event_time_ms(*event);
    }
  }
  // Every payload also describes and round-trips on its own.
  (void)describe_frame(stream);
  const Bytes framed = build_frame(0, 0x02, stream);
  const auto back = check_frame(framed);
  if (!back || *back != Bytes(stream.begin(), stream.end())) __builtin_trap();
  return 0;
}
