// The outage history: when the device, the bus or the competition software
// was gone, kept in the state folder so that a gap in the impulses can be
// explained after the recovery and after a restart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvolo {

inline constexpr const char* outage_log_file_name = "outages.json";

// device: the connector lost the device; competitionSoftware: the last
// native bus client left; bus: the window lost its link to the bus.
enum class OutageCause { device, competition_software, bus };

std::string_view cause_name(OutageCause cause);
std::optional<OutageCause> parse_cause(std::string_view name);

struct Outage {
  std::uint64_t id = 0;
  OutageCause cause = OutageCause::device;
  std::uint64_t start_ms = 0;           // UTC
  std::optional<std::uint64_t> end_ms;  // none while it lasts
  std::string detail;

  bool operator==(const Outage&) const = default;
};

class OutageLog {
 public:
  // The newest outages kept; older ones go.
  static constexpr std::size_t kept = 500;
  // How far past this computer's clock a reported time may be.
  static constexpr std::uint64_t clock_slack_ms = std::uint64_t{5} * 60 * 1000;

  // `file` empty: kept in memory only.
  explicit OutageLog(std::filesystem::path file = {});

  // Reads the file. Outages it holds open were cut short by a crash: they
  // end at `now_ms`, when the program is back. A damaged file is set aside
  // beside it (logged) and the history starts empty.
  void load(std::uint64_t now_ms);

  // An outage of `cause` starts, unless one is open already.
  void begin(OutageCause cause, std::string detail, std::uint64_t now_ms);
  // The open outage of `cause`, if any, ends.
  void end(OutageCause cause, std::uint64_t now_ms);
  // An outage that began and ended elsewhere (the window's link to the bus).
  // `now_ms` bounds how late its times may be.
  std::expected<void, std::string> record(OutageCause cause, std::uint64_t start_ms, std::uint64_t end_ms,
                                          std::uint64_t now_ms);
  // The program stops in order: what is open ends now, and nothing after
  // this begins or ends (connections closing on the way out are no outage).
  void finish(std::uint64_t now_ms);

  // Newest first (by start, then by id).
  std::vector<Outage> newest_first() const;
  // Empties the history and its file of the outages that ended (one that
  // lasts is still news); the file's error text on failure.
  std::expected<void, std::string> clear();

 private:
  void add_locked(Outage outage);
  std::expected<void, std::string> save_locked() const;
  void save_or_warn_locked() const;

  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::vector<Outage> outages_;  // guarded by mutex_; by start, then id
  std::uint64_t next_id_ = 1;    // guarded by mutex_
  bool finished_ = false;        // guarded by mutex_
};

}  // namespace parvolo
