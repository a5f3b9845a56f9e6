// The bodies of the web and hand-off commands: the page server, the system opener.
#include "core/bus/origin_policy.hpp"
#include "core/commands/bodies.hpp"
#include "core/platform/folders.hpp"
#include "core/platform/logging.hpp"
#include "core/platform/network_addresses.hpp"
#include "core/platform/opener.hpp"
#include "core/web/app_paths.hpp"
#include "core/web/serve.hpp"
#include "core/web/serve_state.hpp"

namespace parvolo {

using ordered = nlohmann::ordered_json;

CommandResult open_in_browser_command(Managed&, const Args& a) {
  auto url = a.get<std::string>("url");
  if (!url) return std::unexpected(url.error());
  log_main()->info("🔗 Tentative ouverture URL: {}", *url);
  if (auto opened = open_with_system(*url); !opened) {
    log_main()->error("❌ Échec ouverture URL {}: {}", *url, opened.error());
    return std::unexpected("Failed to open URL: " + opened.error());
  }
  log_main()->info("✅ URL ouverte avec succès: {}", *url);
  return no_result();
}

CommandResult open_logs_dir_command(Managed&, const Args&) {
  // An installed program writes its logs there: open them rather than their parent.
  const auto& logs = log_dir();
  const auto dir =
      logs && logs->per_user ? std::expected<std::filesystem::path, std::string>(logs->dir) : app_log_dir();
  if (!dir) return std::unexpected("app_log_dir error: " + dir.error());
  log_main()->info("open_logs_dir → {}", dir->string());
  if (auto opened = open_with_system(dir->string()); !opened) {
    return std::unexpected("open_logs_dir failed: " + opened.error());
  }
  return no_result();
}

namespace {

// The pages of every server started join the bus as this computer's own from
// the moment it listens: a scoreboard left open in a browser reconnects at once.
std::expected<unsigned short, std::string> start_pages(Managed& m) {
  return serve_start(*m.app, *m.serve, m.workers,
                     [origins = m.origins](unsigned short port) { origins->add_page_port(port); });
}

}  // namespace

CommandResult serve_start_command(Managed& m, const Args&) {
  const auto port = start_pages(m);
  if (!port) return std::unexpected(port.error());
  return ordered(*port);
}

// Starts the page server if needed and says where other computers reach it:
// nowhere when the fixed port was taken and the server answers on loopback only.
CommandResult page_server_addresses_command(Managed& m, const Args&) {
  const auto port = start_pages(m);
  if (!port) return std::unexpected(port.error());
  const bool lan = !m.serve->fixed_port_failed.load();
  ordered out = ordered::object();
  out["port"] = *port;
  out["lanReachable"] = lan;
  out["addresses"] = lan ? ordered(lan_ipv4_addresses()) : ordered::array();
  return out;
}

}  // namespace parvolo
