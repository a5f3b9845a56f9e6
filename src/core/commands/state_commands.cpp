// The bodies of the state commands: line mapping, event log, output relay.
#include "core/bus/hub.hpp"
#include "core/commands/bodies.hpp"
#include "core/platform/logging.hpp"
#include "core/state/mapping_store.hpp"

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

CommandResult push_output_command(Managed& m, const Args& a) {
  auto payload = a.get<json>("payload");
  if (!payload) return std::unexpected(payload.error());
  // nlohmann::json keeps object members in ascending byte order at every level.
  const json message = {{"type", "output"}, {"payload", std::move(*payload)}};
  m.hub->send(message.dump(-1, ' ', false, json::error_handler_t::replace));
  return no_result();
}

}  // namespace parvolo
