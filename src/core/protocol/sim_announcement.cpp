// Simulator announcements: the file's text, its name, its folder.
#include "core/protocol/sim_announcement.hpp"

#include <charconv>

#include <fmt/format.h>

namespace parvolo {
namespace {

// Converts a simulator's announcement to text and back, and derives the file name and folder it
// goes under. Both readers, parse_announcement and announcement_pid, take their number through
// positive_number, so a pid inside the file and one in its name obey the same rule. Nothing here
// keeps state or touches the file system.
constexpr std::string_view file_prefix = "tbox-sim-";
constexpr std::size_t max_port_path = 1024;

std::optional<long> positive_number(std::string_view s) {
  long value = 0;
  if (s.empty() || s.size() > 10) return std::nullopt;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text must be the number: "42x" stops before the end, while "-5" parses and is
  // refused by its sign.
  if (ec != std::errc() || end != s.data() + s.size() || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

std::string format_announcement(const SimAnnouncement& a) { return fmt::format("pid {}\nport {}\n", a.pid, a.port); }

std::optional<SimAnnouncement> parse_announcement(std::string_view text) {
  SimAnnouncement out;
  bool have_pid = false, have_port = false;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    // A last line without a line feed still counts; the empty view then ends the loop.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.starts_with("pid ")) {
      const auto pid = positive_number(line.substr(4));
      if (!pid) return std::nullopt;
      out.pid = *pid;
      have_pid = true;
    } else if (line.starts_with("port ")) {
      out.port = std::string(line.substr(5));
      have_port = true;
    }
  }
  // Unknown lines were skipped and a repeated key kept its last value. The explicit length 2 keeps
  // the NUL in the search set, where a plain literal would stop.
  if (!have_pid || !have_port || !out.port.starts_with('/') || out.port.size() > max_port_path ||
      out.port.find_first_of(std::string_view("\r\0", 2)) != std::string::npos) {
    return std::nullopt;
  }
  return out;
}

std::string announcement_file_name(long pid) { return fmt::format("{}{}", file_prefix, pid); }

std::optional<long> announcement_pid(std::string_view file_name) {
  if (!file_name.starts_with(file_prefix)) return std::nullopt;
  return positive_number(file_name.substr(file_prefix.size()));
}

std::filesystem::path announcement_dir(const char* xdg_runtime_dir, unsigned uid) {
  if (xdg_runtime_dir && xdg_runtime_dir[0] == '/') return std::filesystem::path(xdg_runtime_dir) / "parvolo";
  return fmt::format("/tmp/parvolo-{}", uid);
}

}  // namespace parvolo
