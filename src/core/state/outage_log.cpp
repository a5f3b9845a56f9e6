// The outage history and its file.
#include "core/state/outage_log.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/platform/atomic_file.hpp"
#include "core/platform/durable_file.hpp"
#include "core/platform/logging.hpp"

namespace parvolo {
namespace {

using nlohmann::json;

// Keeps the outages in memory, ordered by start and then id, and rewrites the whole JSON file
// after a change. The helpers up here order, encode and strictly decode entries; the class methods
// take mutex_ and then call the _locked ones, which expect it held. load is meant to come before
// new outages, since it replaces the list and the id counter. Once finish has run, begin and end
// do nothing, while record and clear still work.
bool earlier(const Outage& a, const Outage& b) {
  return a.start_ms != b.start_ms ? a.start_ms < b.start_ms : a.id < b.id;
}

// endMs is written as null for an open outage, not left out, because outage_of refuses an entry
// without that member.
json to_json(const Outage& o) {
  return {{"id", o.id},
          {"cause", cause_name(o.cause)},
          {"startMs", o.start_ms},
          {"endMs", o.end_ms ? json(*o.end_ms) : json(nullptr)},
          {"detail", o.detail}};
}

// Strict reading: each of the five members must be there with its type. Times and ids must be
// unsigned integers, so -1 or 1.5 refuses the entry, as does a cause name parse_cause doesn't
// know.
std::optional<Outage> outage_of(const json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto id = j.find("id");
  const auto cause = j.find("cause");
  const auto start = j.find("startMs");
  const auto end = j.find("endMs");
  const auto detail = j.find("detail");
  if (id == j.end() || !id->is_number_unsigned() || cause == j.end() || !cause->is_string() || start == j.end() ||
      !start->is_number_unsigned() || end == j.end() || !(end->is_null() || end->is_number_unsigned()) ||
      detail == j.end() || !detail->is_string())
    return std::nullopt;
  const auto parsed = parse_cause(cause->get<std::string>());
  if (!parsed) return std::nullopt;
  Outage o{.id = id->get<std::uint64_t>(),
           .cause = *parsed,
           .start_ms = start->get<std::uint64_t>(),
           .end_ms = std::nullopt,
           .detail = detail->get<std::string>()};
  if (!end->is_null()) o.end_ms = end->get<std::uint64_t>();
  return o;
}

struct Loaded {
  std::vector<Outage> outages;
  std::uint64_t next_id = 1;
};

// One bad entry refuses the whole file, so that load sets it aside instead of silently dropping
// history at the next save.
std::optional<Loaded> parse_file(std::string_view text) {
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto next = doc.find("nextId");
  const auto list = doc.find("outages");
  if (next == doc.end() || !next->is_number_unsigned() || list == doc.end() || !list->is_array()) return std::nullopt;
  Loaded out{.outages = {}, .next_id = next->get<std::uint64_t>()};
  for (const auto& item : *list) {
    auto o = outage_of(item);
    if (!o) return std::nullopt;
    // Keeps new ids above the loaded ones even if the saved counter lags: nextId 3 with an outage
    // of id 7 gives 8.
    out.next_id = std::max(out.next_id, o->id + 1);
    out.outages.push_back(std::move(*o));
  }
  return out;
}

}  // namespace

// These names are stored in the file, so changing one makes files already written unreadable to
// parse_cause.
std::string_view cause_name(OutageCause cause) {
  switch (cause) {
    case OutageCause::device:
      return "device";
    case OutageCause::competition_software:
      return "competitionSoftware";
    case OutageCause::bus:
      return "bus";
  }
  return "device";
}

std::optional<OutageCause> parse_cause(std::string_view name) {
  // Goes through cause_name so that both directions agree. A new cause must be added to this list
  // too, or a file that holds it is refused on load.
  for (const auto cause : {OutageCause::device, OutageCause::competition_software, OutageCause::bus}) {
    if (cause_name(cause) == name) return cause;
  }
  return std::nullopt;
}

OutageLog::OutageLog(std::filesystem::path file) : file_(std::move(file)) {}

void OutageLog::load(std::uint64_t now_ms) {
  if (file_.empty()) return;
  std::error_code ec;
  // On a first run there is nothing to read; an existence check that fails ends here as well.
  if (!std::filesystem::exists(file_, ec)) return;
  const auto text = read_whole_file(file_);
  // An unreadable file and invalid content both end as nullopt and are set aside alike; only the
  // logged reason differs.
  auto loaded = text ? parse_file(*text) : std::nullopt;
  if (!loaded) {
    // Kept for a person to look at; the history starts again beside it.
    auto aside = file_;
    aside += ".damaged";
    // The result tests true when the move failed, and the warning then adds its message.
    const auto moved = replace_file(file_, aside);
    log_main()->warn("⚠️ historique des coupures illisible ({}): mis de côté sous {}{}",
                     text ? "contenu invalide" : text.error(), aside.string(),
                     moved ? ": " + moved.message() + ", non déplacé" : "");
    return;
  }
  // The other methods rely on this order, which the file is not trusted to have. Reading and
  // sorting happen before the lock, which is needed only to install the result.
  std::sort(loaded->outages.begin(), loaded->outages.end(), earlier);
  std::lock_guard lock(mutex_);
  outages_ = std::move(loaded->outages);
  next_id_ = loaded->next_id;
  std::size_t cut = 0;
  for (auto& o : outages_) {
    if (o.end_ms) continue;
    // Never ends before the start, even if the clock was set back: start 5000 with now 4000 ends
    // at 5000. The end is not part of the sort key, so the order holds.
    o.end_ms = std::max(now_ms, o.start_ms);
    ++cut;
  }
  if (cut == 0) return;
  log_main()->warn("⚠️ {} coupure(s) encore ouverte(s) à l'arrêt précédent, closes au démarrage", cut);
  save_or_warn_locked();
}

void OutageLog::begin(OutageCause cause, std::string detail, std::uint64_t now_ms) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  // At most one outage per cause is opened here, so a repeated report keeps the first start and
  // detail. Outages of different causes may overlap.
  if (std::any_of(outages_.begin(), outages_.end(), [&](const Outage& o) { return o.cause == cause && !o.end_ms; }))
    return;
  add_locked({.id = 0, .cause = cause, .start_ms = now_ms, .end_ms = std::nullopt, .detail = std::move(detail)});
  save_or_warn_locked();
}

void OutageLog::end(OutageCause cause, std::uint64_t now_ms) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  bool ended = false;
  for (auto& o : outages_) {
    if (o.cause != cause || o.end_ms) continue;
    o.end_ms = std::max(now_ms, o.start_ms);
    ended = true;
  }
  // Saves only when something changed, so an end without an open outage costs no disk write.
  if (ended) save_or_warn_locked();
}

std::expected<void, std::string> OutageLog::record(OutageCause cause, std::uint64_t start_ms, std::uint64_t end_ms,
                                                   std::uint64_t now_ms) {
  if (end_ms < start_ms) return std::unexpected("an outage cannot end before it starts");
  // The slack is 300000 ms: with now_ms at 1000000, an end of 1300000 passes and 1300001 is
  // refused. Equal start and end are accepted.
  if (end_ms > now_ms + clock_slack_ms) return std::unexpected("an outage cannot end in the future");
  std::lock_guard lock(mutex_);
  add_locked({.id = 0, .cause = cause, .start_ms = start_ms, .end_ms = end_ms, .detail = ""});
  // Unlike begin and end, the save error goes back to the caller instead of the log.
  return save_locked();
}

void OutageLog::finish(std::uint64_t now_ms) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  // Set under the same lock that begin and end take, so neither can slip in a change after the
  // open outages are closed.
  finished_ = true;
  bool ended = false;
  for (auto& o : outages_) {
    if (o.end_ms) continue;
    o.end_ms = std::max(now_ms, o.start_ms);
    ended = true;
  }
  if (ended) save_or_warn_locked();
}

std::vector<Outage> OutageLog::newest_first() const {
  std::lock_guard lock(mutex_);
  // The list is in ascending order, so copying it backwards gives the newest first.
  return {outages_.rbegin(), outages_.rend()};
}

std::expected<void, std::string> OutageLog::clear() {
  std::lock_guard lock(mutex_);
  // A full copy, since the erased outages must come back in their places if the save fails.
  // next_id_ is left alone, so cleared ids are not handed out again.
  const auto before = outages_;
  std::erase_if(outages_, [](const Outage& o) { return o.end_ms.has_value(); });
  auto saved = save_locked();
  // The file still holds them: so does the history.
  if (!saved) outages_ = before;
  return saved;
}

void OutageLog::add_locked(Outage outage) {
  outage.id = next_id_++;
  // Inserts at the sorted place, since record may bring an outage older than the last one.
  outages_.insert(std::upper_bound(outages_.begin(), outages_.end(), outage, earlier), std::move(outage));
  // Drops from the front, the oldest starts: with 501 entries, end minus 500 leaves one to erase.
  // An outage older than 500 kept ones is thus dropped at once.
  if (outages_.size() > kept) outages_.erase(outages_.begin(), outages_.end() - kept);
}

std::expected<void, std::string> OutageLog::save_locked() const {
  // Memory-only logs report success, so callers need no special case.
  if (file_.empty()) return {};
  json list = json::array();
  for (const auto& o : outages_) list.push_back(to_json(o));
  const json doc = {{"nextId", next_id_}, {"outages", std::move(list)}};
  // The replace handler turns invalid UTF-8 in a detail into U+FFFD, where the default would
  // throw.
  return write_file_atomically(file_, doc.dump(1, '\t', false, json::error_handler_t::replace) + "\n");
}

void OutageLog::save_or_warn_locked() const {
  if (auto saved = save_locked(); !saved)
    log_main()->warn("⚠️ historique des coupures non sauvegardé: {}", saved.error());
}

}  // namespace parvolo
