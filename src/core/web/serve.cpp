// serve_start, start_on and tcp_ready.
#include "core/web/serve.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/platform/application.hpp"
#include "core/platform/logging.hpp"
#include "core/web/app_paths.hpp"
#include "core/web/loopback_probe.hpp"
#include "core/web/serve_state.hpp"
#include "core/web/static_server.hpp"

namespace parvolo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts the static file server and finds out whether it answers. serve_start reuses the recorded
// port if a probe reaches it; otherwise it resolves the folder, logs its contents and tries the
// fixed port, then a random one. start_on binds each server, reports the port to the listener and
// polls it until it accepts connections. The shared state carries the port and the fixed port's
// failure from one call to the next.
constexpr auto probe_timeout = 60ms;
// If each probe runs into its timeout, the wait comes to 50 * (60 + 50) ms = 5.5 s.
constexpr int readiness_checks = 50;
constexpr auto readiness_pause = 50ms;

struct Entry {
  std::string name;
  bool folder = false;
};

std::expected<std::vector<Entry>, std::string> list_folder(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(ec.message());
  std::vector<Entry> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    // Kept apart from the listing's error: an entry whose type cannot be read is listed as a file
    // and the listing goes on.
    std::error_code kind;
    out.push_back({it->path().filename().string(), it->is_directory(kind)});
  }
  // A failed increment turns the iterator into the end iterator, so the loop ends before its own
  // check can see the error.
  if (ec) return std::unexpected(ec.message());
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

// Only informs the log; its outcome changes nothing.
void log_folder_contents(const fs::path& folder) {
  auto* log = log_serve();
  const fs::path assets = folder / "assets";
  log->info("🔍 Vérification assets dans: {}", assets.string());
  std::error_code ec;
  // An error while looking also gives false, so an unreadable path is logged as missing.
  if (!fs::exists(assets, ec)) {
    log->error("❌ Dossier assets manquant dans: {}", folder.string());
    const auto entries = list_folder(folder);
    if (!entries) {
      log->error("❌ Erreur lecture base_dir: {}", entries.error());
      return;
    }
    log->info("📋 Contenu de base_dir:");
    for (const auto& e : *entries) log->info("  📁 {}{}", e.name, e.folder ? "/" : "");
    return;
  }
  log->info("✅ Dossier assets trouvé");
  const auto entries = list_folder(assets);
  if (!entries) {
    log->error("❌ Erreur lecture assets: {}", entries.error());
    return;
  }
  log->info("📋 Contenu du dossier assets/:");
  for (const auto& e : *entries) log->info("  📄 {}", e.name);
}

}  // namespace

// Port 0 is no real destination and is answered without a probe.
bool tcp_ready(unsigned short port) { return port != 0 && loopback_connects(port, probe_timeout); }

std::expected<unsigned short, std::string> start_on(const boost::asio::any_io_executor& ex, const fs::path& folder,
                                                    const std::string& host, unsigned short port,
                                                    const PagesListening& listening) {
  auto root = StaticFolder::open(folder);
  if (!root) return std::unexpected(root.error());
  const auto bound = listen_static(ex, std::move(*root), host, port);
  if (!bound) return bound;
  // Called before the checks, so the listener may hear of a port for which this function then
  // returns an error.
  if (listening) listening(*bound);
  for (int check = 0; check < readiness_checks; ++check) {
    if (tcp_ready(*bound)) return bound;
    std::this_thread::sleep_for(readiness_pause);
  }
  // The server keeps running in the background.
  return std::unexpected(fmt::format("server not ready on {}:{}", host, *bound));
}

std::expected<unsigned short, std::string> serve_start(const Application& app, ServeState& state,
                                                       const boost::asio::any_io_executor& ex,
                                                       const PagesListening& listening) {
  std::lock_guard starting(state.starting);
  {
    // Still held during the probe, so others wanting the port may wait up to the probe timeout.
    std::lock_guard lock(state.mutex);
    if (state.port) {
      if (tcp_ready(*state.port)) return *state.port;
      state.port.reset();
    }
  }

  const auto folder = resolve_base_dir(app);
  if (!folder) return std::unexpected(folder.error());
  auto* log = log_serve();
  log->info("📁 Base directory résolu: {}", folder->string());
  log_folder_contents(*folder);

  // After one failure, later calls go straight to the random port.
  if (!state.fixed_port_failed.load()) {
    const auto port = start_on(ex, *folder, "0.0.0.0", app.http_port, listening);
    if (port) {
      std::lock_guard lock(state.mutex);
      state.port = *port;
      log->info("✅ http://0.0.0.0:{} (fixe)", *port);
      return *port;
    }
    log->warn("⚠️ {} — fallback sur port aléatoire", port.error());
    // Any error from start_on leads here, a server that bound but did not answer in time included.
    state.fixed_port_failed.store(true);
  }

  // Port 0 lets the system choose a free one; the number comes back in the result.
  const auto port = start_on(ex, *folder, "127.0.0.1", 0, listening);
  // The recorded port stays empty, so the next call tries again.
  if (!port) return port;
  std::lock_guard lock(state.mutex);
  state.port = *port;
  log->info("✅ http://127.0.0.1:{} (aléatoire)", *port);
  return *port;
}

}  // namespace parvolo
