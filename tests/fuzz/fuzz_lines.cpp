// libFuzzer target: arbitrary bytes through the device decoder (line
// splitting, lossy UTF-8, the timing-line parser, the line pulse with a
// mapping); and the same bytes as payloads of valid FDS frames, which must
// never make a text line or a text pulse of them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/protocol/device_decoder.hpp"
#include "core/protocol/fdsbin.hpp"
#include "core/protocol/text_lines.hpp"
#include "core/protocol/unicode.hpp"

namespace {

// A mapping and counters without the state room: the target links the
// protocol library only.
class Book {
 public:
  parvolo::Pulse resolve(const parvolo::PulseDraft& draft) {
    std::string node = draft.fallback;
    for (const auto& key : draft.keys) {
      if (auto it = mapping_.find(key); it != mapping_.end()) {
        node = it->second;
        break;
      }
    }
    return parvolo::draft_pulse(draft, ++counts_[draft.slot], std::move(node));
  }

 private:
  std::map<std::string, std::string, std::less<>> mapping_ = {{"C1", "A"}, {"2", "B"}, {"COM3", "1"}};
  std::map<long long, std::uint32_t> counts_;
};

template <class Check>
void feed_all(parvolo::DeviceDecoder& decoder, Book& book, std::span<const std::uint8_t> stream, std::size_t chunk,
              Check check) {
  std::vector<parvolo::DeviceAction> out;
  for (std::size_t i = 0; i < stream.size(); i += chunk) {
    out.clear();
    decoder.feed(stream.subspan(i, std::min(chunk, stream.size() - i)), 1'000, out);
    for (const auto& a : out) {
      if (const auto* text = std::get_if<std::string>(&a)) check(*text);
      if (const auto* draft = std::get_if<parvolo::PulseDraft>(&a)) check(parvolo::encode(book.resolve(*draft)));
    }
  }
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
  DeviceDecoder decoder;
  Book book;
  feed_all(decoder, book, frames, chunk, [](const std::string& text) {
    const bool pulse = text.starts_with(R"({"type":"pulse")");
    if (pulse && text.find(R"("input":)") == std::string::npos) __builtin_trap();
    if (!pulse && text.find(R"("ascii":"[FRAME RX] )") == std::string::npos) __builtin_trap();
    if (text.find("LRC INVALID") != std::string::npos) __builtin_trap();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace parvolo;
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 32;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  DeviceDecoder decoder;
  Book book;
  feed_all(decoder, book, stream, chunk, [](const std::string& text) {
    if (text.empty()) __builtin_trap();
  });
  only_valid_frames(stream, chunk);
  // The parser alone, on the whole input as one line.
  const std::string text = utf8_lossy(stream);
  if (auto keys = parse_alge_th_line_keys(text)) {
    if (keys->channel == 0 || keys->key.empty()) __builtin_trap();
  }
  return 0;
}
