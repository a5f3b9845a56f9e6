// libFuzzer target: arbitrary chunks through the Framer, then the frame
// check and the description of every frame it cuts out; and whatever bytes
// came before, a timing event's frame that follows after a pause is read.
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "core/protocol/device_decoder.hpp"
#include "core/protocol/fdsbin.hpp"

namespace {

// However the bytes before it left the decoder, a frame after a pause is
// read once; damage before it never takes it.
void next_frame_after_pause(parvolo::ByteView stream, std::size_t chunk) {
  using namespace parvolo;
  DeviceDecoder decoder;
  std::vector<DeviceAction> out;
  std::uint64_t now = 1'000;
  for (std::size_t i = 0; i < stream.size(); i += chunk) {
    decoder.feed(stream.subspan(i, std::min(chunk, stream.size() - i)), now, out);
    now += 1;
  }
  TimingEvent e;
  e.secs = 45'296;
  e.ch = 5;
  e.seq = 0x1010;
  const Bytes frame = build_frame(0x10, 0x02, encode_timing_event(e));
  out.clear();
  decoder.feed(frame, now + DeviceDecoder::frame_pause_ms, out);
  int read = 0;
  for (const auto& a : out) {
    if (const auto* got = std::get_if<TimingEvent>(&a)) {
      if (got->seq != e.seq || got->secs != e.secs || got->ch != e.ch) __builtin_trap();
      ++read;
    }
  }
  if (read != 1) __builtin_trap();
}

}  // namespace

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
  next_frame_after_pause(stream, chunk);
  const Bytes framed = build_frame(0, 0x02, stream);
  const auto back = check_frame(framed);
  if (!back || *back != Bytes(stream.begin(), stream.end())) __builtin_trap();
  return 0;
}
