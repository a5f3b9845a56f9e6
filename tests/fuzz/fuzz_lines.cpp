// libFuzzer target: arbitrary bytes through the line handler (splitting,
// lossy UTF-8, the timing-line parser, the line pulse with a mapping); and
// the same bytes as payloads of valid FDS frames through the device stream,
// which must never make a text line or a text pulse of them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/device/connector.hpp"
#include "core/protocol/fdsbin.hpp"
#include "core/protocol/text_lines.hpp"
#include "core/state/shared.hpp"

namespace {

parvolo::Locked<parvolo::Shared>& shared_state() {
  static auto shared = [] {
    auto s = parvolo::make_shared_state(std::filesystem::temp_directory_path() / "parvolo-fuzz-lines.jsonl");
    s->lock()->set_mapping({{"C1", "A"}, {"2", "B"}, {"COM3", "1"}});
    return s;
  }();
  return *shared;
}

// Each payload: a length byte, then that many bytes (fewer at the end).
void only_valid_frames(std::span<const std::uint8_t> stream, std::size_t chunk) {
  using namespace parvolo;
  Bytes frames;
  std::uint8_t sequence = 0;
  for (std::size_t i = 0; i < stream.size();) {
    const std::size_t n = std::min<std::size_t>(stream[i], stream.size() - i - 1);
    const Bytes frame = build_frame(sequence++, stream[i], stream.subspan(i + 1, n));
    frames.insert(frames.end(), frame.begin(), frame.end());
    i += n + 1;
  }
  DeviceStream device(shared_state(),
                      [](std::string text) {
                        const bool pulse = text.starts_with(R"({"type":"pulse")");
                        if (pulse && text.find(R"("input":)") == std::string::npos) __builtin_trap();
                        if (!pulse && text.find(R"("ascii":"[FRAME RX] )") == std::string::npos) __builtin_trap();
                        if (text.find("LRC INVALID") != std::string::npos) __builtin_trap();
                      },
                      {});
  for (std::size_t i = 0; i < frames.size(); i += chunk) {
    device.feed(ByteView(frames).subspan(i, std::min(chunk, frames.size() - i)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace parvolo;
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 32;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  LineHandler handler(shared_state(), [](std::string text) {
    if (text.empty()) __builtin_trap();
  });
  for (std::size_t i = 0; i < stream.size(); i += chunk) {
    handler.handle(stream.subspan(i, std::min(chunk, stream.size() - i)));
  }
  only_valid_frames(stream, chunk);
  // The parser alone, on the whole input as one line.
  const std::string text = utf8_lossy(stream);
  if (auto keys = parse_alge_th_line_keys(text)) {
    if (keys->channel == 0 || keys->key.empty()) __builtin_trap();
  }
  return 0;
}
