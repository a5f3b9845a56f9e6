// libFuzzer target: arbitrary bytes through the line handler (splitting,
// lossy UTF-8, the timing-line parser, the line pulse with a mapping).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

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
  // The parser alone, on the whole input as one line.
  const std::string text = utf8_lossy(stream);
  if (auto keys = parse_alge_th_line_keys(text)) {
    if (keys->channel == 0 || keys->key.empty()) __builtin_trap();
  }
  return 0;
}
