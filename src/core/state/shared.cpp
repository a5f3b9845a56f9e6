// Shared state, event log entries and the line mapping.
#include "core/state/shared.hpp"

#include "core/platform/folders.hpp"
#include "core/protocol/unicode.hpp"
#include "core/state/event_log_file.hpp"

namespace parvolo {
namespace {

// Turns log and mapping entries into JSON and carries out the operations on the shared record. The
// Shared methods take no lock themselves: callers reach them through the guard of Locked. A new
// event goes to the file and then to memory, unless it repeats the last one. Mapping keys are
// normalised when stored and upper-cased again when looked up.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// Rider, horse and competition are not compared: two pulses with the same ticks and node are one
// event even if the rider changed in between. Entries of different types never match.
bool same_event(const LogEntry& a, const LogEntry& b) {
  if (const auto* pa = std::get_if<PulseRow>(&a)) {
    const auto* pb = std::get_if<PulseRow>(&b);
    return pb && pa->time_ticks == pb->time_ticks && pa->node == pb->node;
  }
  const auto& aa = std::get<Activation>(a);
  const auto* ab = std::get_if<Activation>(&b);
  return ab && aa.time_ticks == ab->time_ticks && aa.kind == ab->kind;
}

}  // namespace

// Absent optionals are written as null, so the members of a type are the same in each entry.
nlohmann::ordered_json to_json(const LogEntry& entry) {
  if (const auto* p = std::get_if<PulseRow>(&entry)) {
    return {{"type", "PulseRow"},
            {"payload",
             {{"timeTicks", p->time_ticks},
              {"time", p->time},
              {"node", p->node},
              {"rider", or_null(p->rider)},
              {"horse", or_null(p->horse)},
              {"competitionId", or_null(p->competition_id)}}}};
  }
  const auto& a = std::get<Activation>(entry);
  return {{"type", "Activation"},
          {"payload", {{"timeTicks", a.time_ticks}, {"kind", a.kind}, {"competitionId", or_null(a.competition_id)}}}};
}

std::string to_json_text(const LogEntry& entry) {
  // Indent -1 puts the entry on a single line, and invalid UTF-8 is replaced instead of throwing.
  return to_json(entry).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::ordered_json to_json(const MappingEntry& entry) {
  return {{"source", entry.source}, {"mapped", entry.mapped}};
}

std::string mapping_key(std::string_view source) { return upper_full(trim_unicode(source)); }

Shared::Shared(std::filesystem::path event_log_path)
    : event_log_file(std::make_shared<EventLogFile>(std::move(event_log_path))) {
  event_log.reserve(reserved_entries);
}

Shared::~Shared() = default;

bool Shared::push_entry_dedup(LogEntry entry) {
  // Only the last entry is compared, so A, B, A keeps all three.
  if (!event_log.empty() && same_event(event_log.back(), entry)) return false;
  // Must come before the move below, which leaves the entry without its content.
  event_log_file->append(to_json_text(entry));
  event_log.push_back(std::move(entry));
  return true;
}

std::uint32_t Shared::count_pulse(long long slot) {
  // Also guards the array index. The increment comes first, so the first pulse on a slot gives 1,
  // the same as an unknown slot.
  if (slot < 1 || slot > 5) return 1;
  return ++pulse_counters[static_cast<std::size_t>(slot)];
}

// Replaces the whole mapping. Sources that share a key collapse and the later one wins: "a1" to X,
// then " A1 " to Y, leaves A1 mapped to Y.
void Shared::set_mapping(const std::vector<MappingEntry>& entries) {
  line_mapping.clear();
  for (const auto& e : entries) {
    auto key = mapping_key(e.source);
    auto value = trim_unicode(e.mapped);
    // Blank after trimming means no mapping, so the entry is left out.
    if (key.empty() || value.empty()) continue;
    line_mapping.insert_or_assign(std::move(key), std::move(value));
  }
}

// Sources come out as the stored keys, trimmed and upper-cased, in no particular order.
std::vector<MappingEntry> Shared::mapping_entries() const {
  std::vector<MappingEntry> out;
  out.reserve(line_mapping.size());
  for (const auto& [source, mapped] : line_mapping) out.push_back({source, mapped});
  return out;
}

std::optional<std::string> Shared::mapped_name(std::string_view source) const {
  auto it = line_mapping.find(upper_full(source));
  if (it == line_mapping.end()) return std::nullopt;
  return it->second;
}

std::vector<std::future<void>> Shared::stop_tasks() {
  // Raised before the cancels run. The reset below drops only this reference, so a task with its
  // own still reads true.
  if (stop_flag) stop_flag->store(true);
  std::vector<std::future<void>> released;
  for (auto& cancel : task_cancels) {
    // Nothing is waited for here; the caller gets the futures. A second call finds no cancels and
    // returns an empty list.
    if (cancel) released.push_back(cancel());
  }
  task_cancels.clear();
  stop_flag.reset();
  return released;
}

SharedHandle make_shared_state() {
  // The programs stop before this when no log folder can be had.
  const auto& folder = log_dir();
  return make_shared_state((folder ? folder->dir : std::filesystem::temp_directory_path()) / "event_log.jsonl");
}

SharedHandle make_shared_state(std::filesystem::path event_log_path) {
  return std::make_shared<Locked<Shared>>(std::move(event_log_path));
}

std::expected<void, std::string> clear_event_log(Locked<Shared>& shared) {
  std::future<std::expected<void, std::string>> done;
  {
    // Memory and file are cleared under one lock, so an entry pushed under it cannot fall between
    // the two.
    auto s = shared.lock();
    s->event_log.clear();
    done = s->event_log_file->clear();
  }
  // Waits with the lock released, so others can use the state during the file work.
  return done.get();
}

}  // namespace parvolo
