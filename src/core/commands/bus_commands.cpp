// The bodies of the bus commands: which pages the bus refused, and letting one in.
#include "core/bus/origin_policy.hpp"
#include "core/commands/bodies.hpp"
#include "core/platform/logging.hpp"

namespace parvolo {

using ordered = nlohmann::ordered_json;

CommandResult bus_refused_origins_command(Managed& m, const Args&) {
  ordered out = ordered::array();
  for (const auto& r : m.origins->refused()) {
    out.push_back({{"origin", r.origin}, {"count", r.count}, {"lastTicks", r.last_ticks}});
  }
  return out;
}

CommandResult bus_allow_origin_command(Managed& m, const Args& a) {
  auto origin = a.get<std::string>("origin");
  if (!origin) return std::unexpected(origin.error());
  if (auto allowed = m.origins->allow(*origin); !allowed) return std::unexpected(allowed.error());
  log_main()->info("✅ bus: origine autorisée par l'opérateur: {}", *origin);
  return no_result();
}

}  // namespace parvolo
