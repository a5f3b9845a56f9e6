// Fuzzes the rules of the bus listeners over arbitrary texts: the event recorder
// and the trigger task must never crash, throw or record malformed entries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/state/bus_records.hpp"
#include "core/state/shared.hpp"

using namespace parvolo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The file goes to /dev/null: the fuzzer exercises parsing, not the disk.
  static SharedHandle shared = make_shared_state("/dev/null");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  record_message(*shared, text);
  if (auto pulse = trigger_pulse_for(*shared, text, 1)) {
    auto doc = nlohmann::json::parse(*pulse);  // throws (and so fails) if the encoding is broken
    if (doc["type"] != "pulse" || doc["payload"].size() != 5) __builtin_trap();
  }
  auto s = shared->lock();
  if (s->event_log.size() > 4096) s->event_log.clear();
  return 0;
}
