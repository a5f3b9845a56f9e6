// The bodies of the state commands: line mapping, event log, output relay,
// outage history.
#include "core/bus/hub.hpp"
#include "core/commands/bodies.hpp"
#include "core/platform/logging.hpp"
#include "core/protocol/clock.hpp"
#include "core/state/mapping_store.hpp"
#include "core/state/outage_log.hpp"

namespace parvolo {
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

}  // namespace

CommandResult set_mapping_command(Managed& m, const Args& a) {
  auto entries = a.get<std::vector<MappingEntry>>("entries");
  if (!entries) return std::unexpected(entries.error());
  std::vector<MappingEntry> stored;
  {
    auto s = m.shared->lock();
    s->set_mapping(*entries);
    stored = s->mapping_entries();
  }
  // Saved outside the lock (the disk may be slow; impulses take that lock);
  // commands that run here run one at a time, so saves keep their order.
  if (!m.app->state_dir.empty()) {
    if (auto saved = save_mapping(m.app->state_dir / mapping_file_name, stored); !saved) {
      log_main()->warn("⚠️ correspondance des lignes non sauvegardée: {}", saved.error());
    }
  }
  return no_result();
}

CommandResult get_mapping_command(Managed& m, const Args&) {
  ordered out = ordered::array();
  for (const auto& e : m.shared->lock()->mapping_entries()) out.push_back(to_json(e));
  return out;
}

CommandResult get_event_log_command(Managed& m, const Args&) {
  std::vector<LogEntry> copy;
  {
    auto s = m.shared->lock();
    copy = s->event_log;
  }
  ordered out = ordered::array();
  for (const auto& e : copy) out.push_back(to_json(e));
  return out;
}

CommandResult clear_event_log_command(Managed& m, const Args&) {
  auto done = clear_event_log(*m.shared);
  if (!done) return std::unexpected(done.error());
  return no_result();
}

// Read once a second by the window: from memory, never from the disk.
CommandResult outage_history_command(Managed& m, const Args&) {
  ordered out = ordered::array();
  for (const auto& o : m.outages->newest_first()) {
    out.push_back({{"id", o.id},
                   {"cause", cause_name(o.cause)},
                   {"startMs", o.start_ms},
                   {"endMs", o.end_ms ? ordered(*o.end_ms) : ordered(nullptr)},
                   {"detail", o.detail}});
  }
  return out;
}

CommandResult clear_outage_history_command(Managed& m, const Args&) {
  if (auto cleared = m.outages->clear(); !cleared) return std::unexpected(cleared.error());
  return no_result();
}

// The window's own link to the bus is the one outage the back end cannot
// see: the window tells of it once it is back.
CommandResult record_outage_command(Managed& m, const Args& a) {
  auto cause = a.get<std::string>("cause");
  if (!cause) return std::unexpected(cause.error());
  auto start = a.get<std::uint64_t>("startMs");
  if (!start) return std::unexpected(start.error());
  auto end = a.get<std::uint64_t>("endMs");
  if (!end) return std::unexpected(end.error());
  if (*cause != cause_name(OutageCause::bus))
    return std::unexpected(a.invalid("cause", "only \"bus\" is recorded from outside, not \"" + *cause + "\""));
  if (auto recorded = m.outages->record(OutageCause::bus, *start, *end, utc_clock_ms()); !recorded)
    return std::unexpected(a.invalid("endMs", recorded.error()));
  return no_result();
}

CommandResult push_output_command(Managed& m, const Args& a) {
  auto payload = a.get<json>("payload");
  if (!payload) return std::unexpected(payload.error());
  // nlohmann::json keeps object members in ascending byte order at every level.
  const json message = {{"type", "output"}, {"payload", std::move(*payload)}};
  m.hub->send(message.dump(-1, ' ', false, json::error_handler_t::replace));
  return no_result();
}

}  // namespace parvolo
