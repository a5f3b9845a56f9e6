// Ports of running simulators.
#include "core/device/simulators.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>

#include <fmt/format.h>

namespace parvolo {
namespace {

namespace fs = std::filesystem;

// Builds the list of live simulators from announcement files: the folder is checked first, then
// each file's name, its ownership and size, its text and its process. Files whose process is gone
// are deleted during the walk.
constexpr std::size_t max_file_size = 4096;

std::optional<std::string> read_small_file(const fs::path& file) {
  if (!small_file_ours(file, max_file_size)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::array<char, max_file_size> buffer{};
  in.read(buffer.data(), buffer.size());
  // A file shorter than the buffer puts the stream in a failed state, so gcount tells how much
  // arrived; a failed open gives an empty string, not nullopt.
  return std::string(buffer.data(), static_cast<std::size_t>(in.gcount()));
}

}  // namespace

std::vector<SimAnnouncement> live_simulators(const fs::path& dir) {
  std::vector<SimAnnouncement> out;
  // The folder is trusted only when no one else could have written in it.
  if (!folder_ours_alone(dir)) return out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto pid = announcement_pid(it->path().filename().string());
    if (!pid) continue;
    const auto text = read_small_file(it->path());
    if (!text) continue;
    auto sim = parse_announcement(*text);
    // A file named for pid 4242 whose text says 4243 is not listed, yet it stays on disk while
    // 4242 lives.
    if (sim && sim->pid == *pid && simulator_alive(*pid)) {
      out.push_back(std::move(*sim));
    } else if (!simulator_alive(*pid)) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return out;
}

std::string simulator_label(const SimAnnouncement& sim, bool busy) {
  return fmt::format("{}{} · tbox-sim simulator (pid {})", sim.port, busy ? " [BUSY]" : "", sim.pid);
}

}  // namespace parvolo
