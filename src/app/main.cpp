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
#include "core/commands.hpp"
#include "core/descriptors.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/runtime.hpp"
#include "core/startup.hpp"

using namespace parvolo;

int main() {
  const auto started = std::chrono::steady_clock::now();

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
  if (auto logging = setup_logging(log_dir_beside_executable()); !logging) {
    std::cerr << "parvolo: cannot open the log file: " << logging.error() << "\n";
    return 1;
  }
  const auto limit = raise_descriptor_limit();
  log_main()->info("📁 descripteurs de fichiers: limite {} (maximum {})", limit.soft, limit.hard);

  const auto state_dir = state_dir_beside_executable();
  auto [hub, shared, origins, ws_port] = start_background(runtime->executor(), runtime->listeners_executor(), {.state_dir = state_dir});

  log_main()->info("✅ parvolo {} démarré (bus {}, pages {})", PARVOLO_VERSION,
                   ws_port ? fmt::format("ws://0.0.0.0:{}/", *ws_port) : "indisponible: " + ws_port.error(),
                   bundle_is_placeholder() ? "page provisoire" : "dist");

  auto app = std::make_shared<Application>();
  app->executable = *executable;
  app->state_dir = state_dir;
  Managed managed = make_managed(hub, shared, app, runtime->executor());
  managed.origins = origins;

  // The toolkit sees no command line: the program takes none.
  g_set_prgname(app_config::identifier);
  g_set_application_name(std::string(app_config::product_name).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "parvolo: cannot open the display\n";
    log_main()->error("❌ affichage indisponible, fenêtre impossible");
    return 1;
  }
  create_main_window(create_page_view(managed, started));
  gtk_main();

  // Background tasks are not wound down one by one; the pool just stops.
  log_main()->info("fenêtre fermée, fin de parvolo");
  runtime->stop();
  return 0;
}
