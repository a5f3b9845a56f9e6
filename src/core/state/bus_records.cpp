// What bus texts mean for the shared state: pulses and Equipe's outputs go
// into the event log and competition context; a trigger request gets a pulse.
#include "core/state/bus_records.hpp"

#include "core/protocol/ascii.hpp"
#include "core/protocol/clock.hpp"
#include "core/protocol/messages.hpp"
#include "core/protocol/unicode.hpp"

namespace parvolo {
namespace {

using nlohmann::json;

// Whether a text could carry this type, without parsing it: with no escape
// anywhere, a type string equal to `quoted` appears in the text as is. Most
// bus texts (ticks, scores) are passed over here at the cost of a search.
bool may_have_type(std::string_view text, std::string_view quoted) {
  return text.find('\\') != std::string_view::npos || text.find(quoted) != std::string_view::npos;
}

struct Envelope {
  std::string type;
  json payload;
};

// The type and payload of a bus message, if it has both.
std::optional<Envelope> parse_envelope(std::string_view text) {
  // With exceptions turned off, malformed text comes back as a discarded value instead of
  // throwing.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto t = doc.find("type");
  if (t == doc.end() || !t->is_string()) return std::nullopt;
  auto p = doc.find("payload");
  if (p == doc.end()) return std::nullopt;
  return Envelope{std::move(t->get_ref<std::string&>()), std::move(*p)};
}

std::optional<std::uint64_t> unsigned_member(const json& payload, const char* key) {
  if (!payload.is_object()) return std::nullopt;
  auto it = payload.find(key);
  // The parser marks only non-negative integers as unsigned, so -5, 5.0 and "5" all count as
  // absent here.
  if (it == payload.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::optional<std::string> text_member(const json& payload, const char* key) {
  if (!payload.is_object()) return std::nullopt;
  auto it = payload.find(key);
  if (it == payload.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void record_pulse(Locked<Shared>& shared, const json& payload) {
  // A pulse without a usable timeTicks is stamped with the local clock, and the displayed time is
  // derived from that same value.
  const std::uint64_t ticks = unsigned_member(payload, "timeTicks").value_or(local_clock_ms());
  PulseRow row{.time_ticks = ticks, .time = time_text(ticks), .node = text_member(payload, "node").value_or("")};
  {
    // The row takes the rider, horse and competition current at this moment. The guard ends with
    // this block, before the push below takes the lock again.
    auto s = shared.lock();
    row.rider = s->current_rider;
    row.horse = s->current_horse;
    row.competition_id = s->competition_id;
  }
  shared.lock()->push_entry_dedup(std::move(row));
}

void record_output(Locked<Shared>& shared, const json& payload) {
  const auto competition = unsigned_member(payload, "competitionId");
  auto activated = text_member(payload, "nodeActivated");
  auto s = shared.lock();
  // Each output replaces the whole context: a member that is missing or of the wrong type clears
  // the old value rather than keeping it. The context and the activation entry change under one
  // lock, so no other holder sees one without the other.
  s->competition_id = competition;
  s->current_rider = text_member(payload, "rider");
  s->current_horse = text_member(payload, "horse");
  if (activated) {
    s->push_entry_dedup(
        Activation{.time_ticks = local_clock_ms(), .kind = std::move(*activated), .competition_id = competition});
  }
}

bool is_trigger(const json& cmd) {
  if (!cmd.is_string()) return false;
  return ascii_iequals(cmd.get_ref<const std::string&>(), "trigger");
}

}  // namespace

void record_message(Locked<Shared>& shared, std::string_view text) {
  if (!may_have_type(text, R"("pulse")") && !may_have_type(text, R"("output")")) return;
  auto message = parse_envelope(text);
  if (!message) return;
  // The quick search only rules texts out; the parsed top-level type decides here, and other types
  // are ignored.
  if (message->type == "pulse") {
    record_pulse(shared, message->payload);
  } else if (message->type == "output") {
    record_output(shared, message->payload);
  }
}

bool is_output_message(std::string_view text) {
  if (!may_have_type(text, R"("output")")) return false;
  const auto message = parse_envelope(text);
  // Stricter than record_message, which also acts on an output whose payload is not an object.
  return message && message->type == "output" && message->payload.is_object();
}

std::optional<std::uint8_t> parse_node_slot(std::string_view node) { return parse_small_number(trim_unicode(node)); }

std::optional<std::string> trigger_pulse_for(Locked<Shared>& shared, std::string_view text, std::uint64_t now_ms) {
  if (!may_have_type(text, R"("cmd")")) return std::nullopt;
  auto message = parse_envelope(text);
  if (!message || message->type != "cmd" || !message->payload.is_object()) return std::nullopt;
  const json* payload = &message->payload;
  auto cmd = payload->find("cmd");
  if (cmd == payload->end() || !is_trigger(*cmd)) return std::nullopt;
  auto node_member = payload->find("node");
  if (node_member == payload->end()) return std::nullopt;

  std::string node;
  // The number 3 and the string "3" give the same node text; negative numbers, fractions and other
  // types are refused.
  if (node_member->is_number_unsigned()) {
    node = std::to_string(node_member->get<std::uint64_t>());
  } else if (node_member->is_string()) {
    node = node_member->get<std::string>();
  } else {
    return std::nullopt;
  }

  // A node that is no counter slot still gets its pulse, with resends left at 1: "300" is past 255
  // and counts nowhere. For " 3 " slot 3 is counted, yet the pulse carries the text with its
  // spaces.
  std::uint32_t resends = 1;
  if (auto slot = parse_node_slot(node)) resends = shared.lock()->count_pulse(*slot);

  return encode(make_pulse(now_ms, std::move(node), resends, PulseSource::trigger));
}

}  // namespace parvolo
