// The back end without a window: start-up in order, the control endpoint,
// and the orderly stop.
#include "bridge/run_bridge.hpp"

#include <algorithm>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "bridge/control_server.hpp"
#include "core/bus/hub.hpp"
#include "core/bus/origin_policy.hpp"
#include "core/commands/startup.hpp"
#include "core/platform/descriptors.hpp"
#include "core/platform/folders.hpp"
#include "core/platform/logging.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/runtime.hpp"
#include "core/platform/stop_requests.hpp"
#include "core/protocol/clock.hpp"
#include "core/state/outage_log.hpp"
#include "core/web/app_paths.hpp"
#include "core/web/serve_state.hpp"

namespace parvolo {

void add_bridge_options(CLI::App& cli, BridgeOptions& o) {
  cli.add_option("--control-port", o.control_port,
                 "loopback port of the command endpoint and the main page (default 21080; 0 picks one)")
      ->type_name("N");
  cli.add_option("--ws-port", o.ws_port, "port of the WebSocket bus (default 21000)")->type_name("N");
  cli.add_option("--http-port", o.http_port, "fixed port of the static page server (default 8080)")->type_name("N");
  cli.add_option("--also-list", o.also_list, "offer PATH in the serial port list (repeatable)")
      ->type_name("PATH")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  auto& guard = o.guard;
  cli.add_option("--allow-origin", guard.allow_origins,
                 "let pages from ORIGIN (e.g. https://scores.example) join the bus (repeatable)")
      ->type_name("ORIGIN")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->transform(CLI::Validator(
          [](std::string& value) {
            auto canonical = canonical_origin(value);
            if (!canonical) return "not an origin (scheme://host[:port]): " + value;
            value = *canonical;
            return std::string();
          },
          ""));
  cli.add_flag("--allow-any-origin", guard.allow_any_origin,
               "let pages from any site join the bus (unsafe on a shared network)");
  cli.add_option("--max-clients", guard.max_clients,
                 "bus clients at most (default 1000; never more than the descriptor limit allows)")
      ->type_name("N")
      ->check(CLI::Range(std::size_t{1}, std::size_t{9'999'999}).description(""));
  cli.add_option(
         "--state-dir", guard.state_dir,
         "where the line mapping, allowed origins and outage history are kept (default: state beside the program, or "
         "~/.local/state/com.parvolo.app/state when installed)")
      ->type_name("DIR");
}

namespace {

// Stop requests from outside the main loop reach it while it exists.
struct StopLine {
  std::mutex mutex;
  boost::asio::io_context* loop = nullptr;  // guarded by mutex; none once the loop has ended
  std::function<void(const std::string&)> on_stop;

  void request(const std::string& why) {
    std::lock_guard lock(mutex);
    if (loop) boost::asio::post(*loop, [on_stop = on_stop, why] { on_stop(why); });
  }
  void close() {
    std::lock_guard lock(mutex);
    loop = nullptr;
  }
};

}  // namespace

int run_bridge(std::string_view program, const char* argv0, const BridgeOptions& options, const BridgeHooks& hooks) {
  const auto fail = [&](const std::string& message) {
    std::cerr << program << ": " << message << "\n";
    if (hooks.failed) hooks.failed(message);
    return 1;
  };

  const auto& logs = log_dir();
  if (!logs) return fail("no log folder: " + logs.error());

  // Logging first: a failed bind of the bus belongs in the log file.
  if (auto logging = setup_logging(logs->dir); !logging) {
    return fail("cannot open the log file: " + logging.error());
  }
  // A headless bridge has no button that opens its logs.
  std::cerr << program << ": logs in " << logs->dir.string() << "\n";
  log_main()->info("📁 journaux: {}", logs->dir.string());
  const auto limit = raise_descriptor_limit();
  log_main()->info("📁 descripteurs de fichiers: limite {} (maximum {}); bus: au plus {} clients", limit.soft,
                   limit.hard, std::min(options.guard.max_clients, network_budget()->cap()));

  const auto& guard = options.guard;
  const std::filesystem::path saved_state =
      guard.state_dir.empty() ? state_dir_or_nothing() : std::filesystem::path(guard.state_dir);
  Runtime runtime;
  BackgroundOptions background{
      .ws_port = options.ws_port,
      .state_dir = saved_state,
      .origins = {.allowed = guard.allow_origins, .allow_any = guard.allow_any_origin, .saved_list = {}},
      .max_clients = guard.max_clients};
  if (guard.allow_any_origin) log_main()->warn("⚠️ bus: pages de toute origine acceptées (--allow-any-origin)");
  // A failed bind leaves the rest of the bridge running.
  auto [hub, shared, origins, clients, outages, ws_port] =
      start_background(runtime.bus_executor(), runtime.listeners_executor(), background);

  log_main()->info("✅ {} {} démarré (bus {})", program, PARVOLO_VERSION,
                   ws_port ? fmt::format("ws://0.0.0.0:{}/", *ws_port) : std::string("indisponible"));

  auto app = std::make_shared<Application>();
  app->executable = executable_path().value_or(std::filesystem::path(argv0));
  app->also_list = options.also_list;
  app->http_port = options.http_port;
  app->state_dir = background.state_dir;

  Managed managed = make_managed(hub, shared, app, runtime.executor());
  managed.origins = origins;
  managed.clients = clients;
  managed.outages = outages;

  // The pages for the public from the start, as the window's first page asks
  // for them: a venue box may never open its control page, and scoreboards
  // left open in browsers reconnect to the bus as soon as the bridge is back.
  std::promise<CommandResult> served;
  dispatch(managed, "serve_start", nlohmann::json::object(), [&](CommandResult r) { served.set_value(std::move(r)); });
  const CommandResult page_port = served.get_future().get();
  if (!page_port) log_main()->warn("⚠️ pages publiques indisponibles: {}", page_port.error());

  boost::asio::io_context main_loop(1);
  // The main window's page on the control port: same folder search and file
  // service as the static server.
  std::shared_ptr<const StaticFolder> pages;
  if (auto folder = resolve_base_dir(*app); !folder) {
    log_main()->warn("⚠️ page principale indisponible: {}", folder.error());
  } else if (auto opened = StaticFolder::open(*folder); opened) {
    pages = std::make_shared<const StaticFolder>(std::move(*opened));
  }
  const auto control =
      start_control_server(main_loop, managed, {options.control_port, ws_port.value_or(options.ws_port), pages});
  if (!control) {
    log_main()->error("❌ {}", control.error());
    return fail(control.error());
  }

  origins->add_window_port(*control);

  auto stop_line = std::make_shared<StopLine>();
  stop_line->loop = &main_loop;
  stop_line->on_stop = [&main_loop, name = std::string(program)](const std::string& why) {
    log_main()->info("{} arrêté ({})", name, why);
    main_loop.stop();
  };
  StopRequests stop_requests(main_loop, stop_line->on_stop);

  std::printf("control: http://127.0.0.1:%u/\n", static_cast<unsigned>(*control));
  if (page_port) {
    const bool lan = !managed.serve->fixed_port_failed.load();
    std::printf("pages: http://127.0.0.1:%u/ (%s)\n", page_port->get<unsigned>(),
                lan ? "also on this computer's network addresses"
                    : fmt::format("this computer only: port {} could not be used", options.http_port).c_str());
  }
  std::fflush(stdout);
  if (hooks.ready) hooks.ready(*control, [stop_line](const std::string& why) { stop_line->request(why); });
  main_loop.run();
  stop_line->close();
  // Stopped on purpose: whatever was out ends here, not at the next start.
  outages->finish(utc_clock_ms());
  // The bus's readers end, then the pool stops.
  hub->close();
  runtime.stop();
  stop_requests.finished();
  return 0;
}

}  // namespace parvolo
