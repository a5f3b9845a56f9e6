// Shared: the one record of mutable back-end state (competition context, event
// log, line mapping, pulse counters, connector bookkeeping), always used under
// its lock through a SharedHandle.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state/locked.hpp"

namespace parvolo {

class DeviceHealth;
class EventLogFile;

struct PulseRow {
  std::uint64_t time_ticks = 0;
  std::string time;
  std::string node;
  std::optional<std::string> rider;
  std::optional<std::string> horse;
  std::optional<std::uint64_t> competition_id;
};

struct Activation {
  std::uint64_t time_ticks = 0;
  std::string kind;
  std::optional<std::uint64_t> competition_id;
};

using LogEntry = std::variant<PulseRow, Activation>;

// {"type":"PulseRow"|"Activation","payload":{...}} with members in record order.
nlohmann::ordered_json to_json(const LogEntry& entry);
std::string to_json_text(const LogEntry& entry);

struct MappingEntry {
  std::string source;
  std::string mapped;
};

nlohmann::ordered_json to_json(const MappingEntry& entry);

// The line mapping's key for a source name: Unicode-trimmed, fully upper-cased.
std::string mapping_key(std::string_view source);

struct Shared {
  // Indexed by the slot itself, 1..5: entry 0 is never used, so a slot needs
  // no offset.
  static constexpr std::size_t counter_slots = 6;
  static constexpr std::size_t reserved_entries = 2048;

  explicit Shared(std::filesystem::path event_log_path);
  ~Shared();

  // Appends unless the entry repeats the last one; mirrors it to the file.
  bool push_entry_dedup(LogEntry entry);

  // Counts a pulse on slot 1..5 and returns the new count; any other slot
  // counts nothing and gives 1.
  std::uint32_t count_pulse(long long slot);

  void set_mapping(const std::vector<MappingEntry>& entries);
  std::vector<MappingEntry> mapping_entries() const;
  // The mapped name of a source, if any.
  std::optional<std::string> mapped_name(std::string_view source) const;

  // Raises and drops the stop flag and cancels the connector's tasks. Each
  // answer is ready once its task has let go of what it held (the port).
  std::vector<std::future<void>> stop_tasks();

  std::optional<std::uint64_t> competition_id;
  std::vector<LogEntry> event_log;
  std::optional<std::string> current_rider;
  std::optional<std::string> current_horse;
  std::unordered_map<std::string, std::string> line_mapping;
  std::array<std::uint32_t, counter_slots> pulse_counters{};

  // Connector bookkeeping.
  std::shared_ptr<std::atomic<bool>> stop_flag;
  std::vector<std::function<std::future<void>()>> task_cancels;
  bool connector_running = false;
  // The last run's view of the device; kept after a failed start for its error.
  std::shared_ptr<DeviceHealth> device_health;

  std::shared_ptr<EventLogFile> event_log_file;
};

using SharedHandle = std::shared_ptr<Locked<Shared>>;

// A fresh Shared whose event log file is in the log directory beside the
// executable, or at `event_log_path`.
SharedHandle make_shared_state();
SharedHandle make_shared_state(std::filesystem::path event_log_path);

// Empties the in-memory event log and its file. The file work is waited for outside
// the lock, after every earlier line.
std::expected<void, std::string> clear_event_log(Locked<Shared>& shared);

}  // namespace parvolo
