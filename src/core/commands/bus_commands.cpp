// The bodies of the bus commands: who is on the bus, which pages it refused,
// and the sites let in: allowing one, listing them, revoking one.
#include "core/bus/bus_clients.hpp"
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

CommandResult bus_clients_command(Managed& m, const Args&) {
  ordered out = ordered::array();
  for (const auto& c : m.clients->rows()) {
    out.push_back({{"id", c.id},
                   {"kind", kind_name(c.kind)},
                   {"origin", c.origin ? ordered(*c.origin) : ordered(nullptr)},
                   {"remote", c.remote},
                   {"sinceMs", c.since_ms},
                   {"sent", c.sent},
                   {"received", c.received},
                   {"lag", c.lag},
                   {"lost", c.lost},
                   {"sentOutput", c.sent_output}});
  }
  return out;
}

CommandResult allowed_origins_command(Managed& m, const Args&) {
  ordered out = ordered::array();
  for (const auto& a : m.origins->allowed()) out.push_back({{"origin", a.origin}, {"saved", a.saved}});
  return out;
}

// Its pages already on the bus leave it too: a revoked site keeps no link.
CommandResult revoke_origin_command(Managed& m, const Args& a) {
  auto origin = a.get<std::string>("origin");
  if (!origin) return std::unexpected(origin.error());
  const auto revoked = m.origins->revoke(*origin);
  if (!revoked) return std::unexpected(revoked.error());
  const std::size_t shut = m.clients->shut_from(*revoked);
  log_main()->info("🚫 bus: origine retirée par l'opérateur: {} ({} connexion(s) fermée(s))", *revoked, shut);
  return no_result();
}

}  // namespace parvolo
