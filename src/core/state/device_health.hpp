// DeviceHealth: what one connector run last saw of the device (bytes,
// frames, text lines, pulses, each cell's battery and signal, an outage and
// its reason), read by device_health.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/protocol/fdsbin.hpp"

namespace parvolo {

class DeviceHealth {
 public:
  using Clock = std::chrono::steady_clock;

  struct Cell {
    CellReading reading;
    std::int64_t ms_ago = 0;
  };

  struct Snapshot {
    std::string path;
    // The device node it came back under after an outage, when that is not
    // the one it was first opened on (the adapter was re-enumerated).
    std::optional<std::string> came_back_as;
    bool reconnecting = false;
    std::optional<std::int64_t> last_bytes_ms_ago;  // none before the first byte of the run
    std::optional<std::int64_t> open_ms_ago;        // none while the port is not open
    std::uint64_t frames = 0;                       // FDS frames
    std::uint64_t lines = 0;                        // text lines
    std::uint64_t pulses = 0;
    std::optional<std::string> last_error;
    std::vector<Cell> cells;  // by channel
  };

  explicit DeviceHealth(std::string path) : path_(std::move(path)) {}

  void opened(Clock::time_point at, std::string device) {
    std::lock_guard lock(mutex_);
    if (first_device_.empty()) first_device_ = device;
    device_ = std::move(device);
    opened_at_ = at;
    reconnecting_ = false;
  }

  // Counts are the run's totals, so a lost update never leaves them behind.
  void received(Clock::time_point at, std::uint64_t frames, std::uint64_t lines, std::uint64_t pulses) {
    std::lock_guard lock(mutex_);
    last_bytes_at_ = at;
    frames_ = frames;
    lines_ = lines;
    pulses_ = pulses;
  }

  // The cell of a timing event just decoded, seen `at`.
  void cell(const CellReading& reading, Clock::time_point at) {
    std::lock_guard lock(mutex_);
    cells_[reading.channel] = {reading, at};
  }

  void lost(std::string why) {
    std::lock_guard lock(mutex_);
    opened_at_.reset();
    reconnecting_ = true;
    error_ = std::move(why);
  }

  void failed(std::string why) {
    std::lock_guard lock(mutex_);
    opened_at_.reset();
    reconnecting_ = false;
    error_ = std::move(why);
  }

  Snapshot snapshot(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    const auto ago = [&](const std::optional<Clock::time_point>& at) -> std::optional<std::int64_t> {
      if (!at) return std::nullopt;
      return std::chrono::duration_cast<std::chrono::milliseconds>(now - *at).count();
    };
    std::optional<std::string> came_back_as;
    if (device_ != first_device_) came_back_as = device_;
    std::vector<Cell> cells;
    cells.reserve(cells_.size());
    for (const auto& [_, seen] : cells_) cells.push_back({seen.reading, *ago(seen.at)});
    return {
        path_,  std::move(came_back_as), reconnecting_, ago(last_bytes_at_), ago(opened_at_), frames_, lines_, pulses_,
        error_, std::move(cells)};
  }

 private:
  const std::string path_;
  mutable std::mutex mutex_;
  std::string first_device_;                        // guarded by mutex_
  std::string device_;                              // guarded by mutex_
  std::optional<Clock::time_point> opened_at_;      // guarded by mutex_
  std::optional<Clock::time_point> last_bytes_at_;  // guarded by mutex_
  std::uint64_t frames_ = 0;                        // guarded by mutex_
  std::uint64_t lines_ = 0;                         // guarded by mutex_
  std::uint64_t pulses_ = 0;                        // guarded by mutex_
  bool reconnecting_ = false;                       // guarded by mutex_
  std::optional<std::string> error_;                // guarded by mutex_
  struct SeenCell {
    CellReading reading;
    Clock::time_point at;
  };
  std::map<std::uint8_t, SeenCell> cells_;  // guarded by mutex_
};

}  // namespace parvolo
