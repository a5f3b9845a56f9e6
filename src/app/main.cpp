// parvolo: the desktop application. One window shows the embedded pages; the
// bus, its listeners and every asynchronous command run on the worker pool.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "app/app_config.hpp"
#include "app/bundle.hpp"
#include "app/main_window.hpp"
#include "app/page_view.hpp"
#include "core/bus/hub.hpp"
#include "core/commands/commands.hpp"
#include "core/commands/startup.hpp"
#include "core/platform/command_line.hpp"
#include "core/platform/descriptors.hpp"
#include "core/platform/folders.hpp"
#include "core/platform/logging.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/runtime.hpp"
#include "core/protocol/clock.hpp"
#include "core/state/outage_log.hpp"

using namespace parvolo;

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();

  // Only help and version: the window takes its settings from the page.
  CLI::App cli("Parvolo: the bridge from a timing device to Equipe, in its own window.", "parvolo");
  add_usual_options(cli);
  cli.footer(
      "Logs: logs/ beside the program, or ~/.local/state/com.parvolo.app/logs when installed.\n"
      "For a computer without a display, see parvolo-bridge.");
  if (auto status = parse_command_line(cli, argc, argv)) return *status;

  const auto& logs = log_dir();
  if (!logs) {
    std::cerr << "parvolo: no log folder: " << logs.error() << "\n";
    return 1;
  }

  std::optional<Runtime> runtime;
  try {
    runtime.emplace();
  } catch (const std::exception&) {
    std::cerr << "Failed building the Runtime\n";
    std::abort();
  }

  const auto executable = executable_path();
  if (!executable) {
    std::cerr << "parvolo: cannot find the path of the executable: " << executable.error() << "\n";
    return 1;
  }
  // Logging first: a failed bind of the bus belongs in the log file.
  if (auto logging = setup_logging(logs->dir); !logging) {
    std::cerr << "parvolo: cannot open the log file: " << logging.error() << "\n";
    return 1;
  }
  const auto limit = raise_descriptor_limit();
  log_main()->info("📁 descripteurs de fichiers: limite {} (maximum {})", limit.soft, limit.hard);

  const auto saved_state = state_dir_or_nothing();
  auto [hub, shared, origins, clients, outages, ws_port] =
      start_background(runtime->bus_executor(), runtime->listeners_executor(), {.state_dir = saved_state});

  log_main()->info("✅ parvolo {} démarré (bus {}, pages {})", PARVOLO_VERSION,
                   ws_port ? fmt::format("ws://0.0.0.0:{}/", *ws_port) : "indisponible: " + ws_port.error(),
                   bundle_is_placeholder() ? "page provisoire" : "dist");
  log_main()->info("📁 journaux: {}", logs->dir.string());

  auto app = std::make_shared<Application>();
  app->executable = *executable;
  app->state_dir = saved_state;
  Managed managed = make_managed(hub, shared, app, runtime->executor());
  managed.origins = origins;
  managed.clients = clients;
  managed.outages = outages;

  // The toolkit sees no command line: the program takes none of its options.
  g_set_prgname(app_config::identifier);
  g_set_application_name(std::string(app_config::product_name).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "parvolo: cannot open the display\n";
    log_main()->error("❌ affichage indisponible, fenêtre impossible");
    return 1;
  }
  create_main_window(create_page_view(managed, started));
  gtk_main();

  // The bus's readers end, then the pool stops.
  log_main()->info("fenêtre fermée, fin de parvolo");
  // Stopped on purpose: whatever was out ends here, not at the next start.
  outages->finish(utc_clock_ms());
  hub->close();
  runtime->stop();
  return 0;
}
