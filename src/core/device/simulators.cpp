// Ports of running simulators.
#include "core/device/simulators.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parvolo {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t max_file_size = 4096;

// The folder is trusted only when no one else could have written in it.
bool ours_alone(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::string> read_small_file(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
      static_cast<std::size_t>(st.st_size) > max_file_size) {
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::array<char, max_file_size> buffer{};
  in.read(buffer.data(), buffer.size());
  return std::string(buffer.data(), static_cast<std::size_t>(in.gcount()));
}

// A pid taken over by another program after the simulator died does not
// count: where /proc tells the program's name, it must be tbox-sim's.
bool alive(long pid) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  std::ifstream comm(fmt::format("/proc/{}/comm", pid));
  std::string name;
  if (!comm || !std::getline(comm, name)) return true;
  return name == "tbox-sim";
}

}  // namespace

fs::path user_simulators_dir() { return announcement_dir(std::getenv("XDG_RUNTIME_DIR"), ::getuid()); }

std::vector<SimAnnouncement> live_simulators(const fs::path& dir) {
  std::vector<SimAnnouncement> out;
  if (!ours_alone(dir)) return out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto pid = announcement_pid(it->path().filename().string());
    if (!pid) continue;
    const auto text = read_small_file(it->path());
    if (!text) continue;
    auto sim = parse_announcement(*text);
    if (sim && sim->pid == *pid && alive(*pid)) {
      out.push_back(std::move(*sim));
    } else if (!alive(*pid)) {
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
