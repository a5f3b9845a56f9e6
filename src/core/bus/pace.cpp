// Pace: the runningTime pace a client asks for, and the ticks it gets.
#include "core/bus/pace.hpp"

#include <charconv>

namespace parvolo {

// Matches the raw prefix without parsing, so a tick is recognised only when type is its first
// member and no space precedes the value. Text laid out otherwise passes keep as an ordinary
// message.
bool is_running_time(std::string_view text) { return text.starts_with(R"({"type":"runningTime")"); }

std::chrono::milliseconds running_time_pace(std::string_view target) {
  const auto query_at = target.find('?');
  if (query_at == std::string_view::npos) return {};
  std::string_view query = target.substr(query_at + 1);
  constexpr std::string_view key = "runningTime=";
  while (!query.empty()) {
    const auto end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
    // The first runningTime pair decides, even when its value is malformed; "/?a=1&runningTime=2s"
    // skips a=1 and gives 2000 ms.
    if (!pair.starts_with(key)) continue;
    const std::string_view value = pair.substr(key.size());
    std::uint64_t number = 0;
    const auto [rest, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc{} || rest == value.data()) return {};
    const std::string_view unit(rest, static_cast<std::size_t>(value.data() + value.size() - rest));
    const std::uint64_t longest = static_cast<std::uint64_t>(longest_pace.count());
    std::uint64_t ms = 0;
    // The range is checked before multiplying, so the product cannot overflow: 60s gives 60000,
    // while 61s, 5m and 1.5s (unit ".5s") leave ms at 0.
    if (unit == "ms" && number <= longest) {
      ms = number;
    } else if (unit == "s" && number <= longest / 1000) {
      ms = number * 1000;
    }
    return std::chrono::milliseconds(ms);
  }
  return {};
}

bool Pace::keep(std::string_view text, bool newest, std::uint64_t behind, std::chrono::milliseconds now) {
  if (!is_running_time(text)) return true;
  if (period_.count() == 0) return behind <= stale_tick_backlog;
  if (!newest) return false;
  // Empty until a first tick is kept, so that one passes at once. With a 100 ms period, after a
  // tick kept at 1000, 1099 is dropped and 1100 kept.
  if (last_kept_ && now - *last_kept_ < period_) return false;
  last_kept_ = now;
  return true;
}

}  // namespace parvolo
