// parvolo-bridge: the back end without a window; commands on a loopback
// control endpoint.
#include <algorithm>
#include <cstdio>
#include <future>
#include <iostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>

#include "bridge/control_server.hpp"
#include "core/bus/hub.hpp"
#include "core/bus/origin_policy.hpp"
#include "core/commands/startup.hpp"
#include "core/platform/command_line.hpp"
#include "core/platform/descriptors.hpp"
#include "core/platform/folders.hpp"
#include "core/platform/logging.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/runtime.hpp"
#include "core/platform/stop_requests.hpp"
#include "core/web/app_paths.hpp"
#include "core/web/serve_state.hpp"

namespace {

using namespace parvolo;

// Who may join the bus, how many, and where state is kept.
struct BusGuardOptions {
  // Filled in canonical form: the option's transform rewrites each value before it is stored.
  std::vector<std::string> allow_origins;
  bool allow_any_origin = false;
  std::size_t max_clients = ws_default_max_clients;
  // Empty means the option was not given; main() then chooses the default folder.
  std::string state_dir;
};

struct Options {
  unsigned short control_port = 21080;
  unsigned short ws_port = ws_default_port;
  unsigned short http_port = 8080;
  std::vector<std::string> also_list;
  BusGuardOptions guard;
};

// Options, or the exit status when the command line was answered (help,
// version) or refused.
std::variant<Options, int> parse_options(int argc, char** argv) {
  // The options below bind to these members by reference, so the values change only when
  // parse_command_line runs. Until then they hold the defaults.
  Options o;
  CLI::App cli(
      "The Parvolo bridge without a window: the WebSocket bus, the static page server and the\n"
      "serial connector, driven from the main page on the loopback control port.",
      "parvolo-bridge");
  add_usual_options(cli);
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
            // CLI11 takes an empty return as acceptance and stores the value as rewritten here;
            // any other text refuses the command line with that message.
            auto canonical = canonical_origin(value);
            if (!canonical) return "not an origin (scheme://host[:port]): " + value;
            value = *canonical;
            return std::string();
          },
          ""));
  cli.add_flag("--allow-any-origin", guard.allow_any_origin,
               "let pages from any site join the bus (unsafe on a shared network)");
  // The range refuses 0. Its blank description keeps the bounds out of the help text.
  cli.add_option("--max-clients", guard.max_clients,
                 "bus clients at most (default 1000; never more than the descriptor limit allows)")
      ->type_name("N")
      ->check(CLI::Range(std::size_t{1}, std::size_t{9'999'999}).description(""));
  cli.add_option("--state-dir", guard.state_dir,
                 "where the line mapping and allowed origins are kept (default: state beside the program, or "
                 "~/.local/state/com.parvolo.app/state when installed)")
      ->type_name("DIR");
  cli.footer("Logs: logs/ beside the program, or ~/.local/state/com.parvolo.app/logs when installed.");
  // A status means the run is over, whether help was printed or an option was refused; main()
  // returns it unchanged.
  if (auto status = parse_command_line(cli, argc, argv)) return *status;
  return o;
}

}  // namespace

// Starts things in order of dependence: logging, descriptor limit, bus, public pages, control
// endpoint. It then blocks in the main loop until a stop request. Trouble with the logs or the
// control port ends the program with 1, while a failed bus or page server is only logged.
int main(int argc, char** argv) {
  const auto parsed = parse_options(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  // Points into parsed, which lives until main returns.
  const Options* options = &std::get<Options>(parsed);

  const auto& logs = log_dir();
  if (!logs) {
    // Goes to stderr because there is no log file yet.
    std::cerr << "parvolo-bridge: no log folder: " << logs.error() << "\n";
    return 1;
  }

  // Logging first: a failed bind of the bus belongs in the log file.
  if (auto logging = setup_logging(logs->dir); !logging) {
    std::cerr << "parvolo-bridge: cannot open the log file: " << logging.error() << "\n";
    return 1;
  }
  // A headless bridge has no button that opens its logs.
  std::cerr << "parvolo-bridge: logs in " << logs->dir.string() << "\n";
  log_main()->info("📁 journaux: {}", logs->dir.string());
  // Raised before the runtime and its sockets exist. The logged client count is the smaller of the
  // request and the network budget: 1000 asked with a cap of 400 logs 400.
  const auto limit = raise_descriptor_limit();
  log_main()->info("📁 descripteurs de fichiers: limite {} (maximum {}); bus: au plus {} clients", limit.soft,
                   limit.hard, std::min(options->guard.max_clients, network_budget()->cap()));

  const auto& guard = options->guard;
  const std::filesystem::path saved_state =
      guard.state_dir.empty() ? state_dir_or_nothing() : std::filesystem::path(guard.state_dir);
  // Declared before the hub, the commands and the main loop, so it is destroyed after them on
  // every return path.
  Runtime runtime;
  BackgroundOptions background{
      .ws_port = options->ws_port,
      .state_dir = saved_state,
      .origins = {.allowed = guard.allow_origins, .allow_any = guard.allow_any_origin, .saved_list = {}},
      .max_clients = guard.max_clients};
  if (guard.allow_any_origin) log_main()->warn("⚠️ bus: pages de toute origine acceptées (--allow-any-origin)");
  // A failed bind leaves the rest of the bridge running.
  auto [hub, shared, origins, ws_port] =
      start_background(runtime.bus_executor(), runtime.listeners_executor(), background);

  // ws_port is empty when the bus could not bind, and the line then says so instead of giving an
  // address.
  log_main()->info("✅ parvolo-bridge {} démarré (bus {})", PARVOLO_VERSION,
                   ws_port ? fmt::format("ws://0.0.0.0:{}/", *ws_port) : std::string("indisponible"));

  auto app = std::make_shared<Application>();
  // argv[0] is only the fallback; it may be a bare name or a relative path.
  app->executable = executable_path().value_or(std::filesystem::path(argv[0]));
  app->also_list = options->also_list;
  app->http_port = options->http_port;
  app->state_dir = background.state_dir;

  Managed managed = make_managed(hub, shared, app, runtime.executor());
  // The same origins object the bus was started with, so the port added further down changes the
  // policy in use.
  managed.origins = origins;

  // The pages for the public from the start, as the window's first page asks
  // for them: a venue box may never open its control page, and scoreboards
  // left open in browsers reconnect to the bus as soon as the bridge is back.
  std::promise<CommandResult> served;
  // The reply may come from a pool thread, hence the promise. It must be called exactly once, as a
  // second set_value would throw.
  dispatch(managed, "serve_start", nlohmann::json::object(), [&](CommandResult r) { served.set_value(std::move(r)); });
  // Blocks the main thread. The main loop does not exist yet, so serve_start cannot depend on it
  // for its answer.
  const CommandResult page_port = served.get_future().get();
  if (!page_port) log_main()->warn("⚠️ pages publiques indisponibles: {}", page_port.error());

  boost::asio::io_context main_loop(1);
  // The main window's page on the control port: same folder search and file
  // service as the static server.
  std::shared_ptr<const StaticFolder> pages;
  // Without a folder, or if it cannot be opened, pages stays null: the control endpoint still runs
  // commands and answers page requests with 404.
  if (auto folder = resolve_base_dir(*app); !folder) {
    log_main()->warn("⚠️ page principale indisponible: {}", folder.error());
  } else if (auto opened = StaticFolder::open(*folder); opened) {
    pages = std::make_shared<const StaticFolder>(std::move(*opened));
  }
  // The braces fill ControlOptions by position: control port, bus port, pages. The first two have
  // the same type, so swapping them would still compile. If the bus is down, the requested port is
  // announced.
  const auto control =
      start_control_server(main_loop, managed, {options->control_port, ws_port.value_or(options->ws_port), pages});
  if (!control) {
    std::cerr << "parvolo-bridge: " << control.error() << "\n";
    log_main()->error("❌ {}", control.error());
    return 1;
  }

  // The bound port, not the requested one: with --control-port 0 they differ, and a browser puts
  // the real one in the page's Origin.
  origins->add_page_port(*control);

  // Stopping the loop is what lets run() below return and the shutdown begin. Declared after
  // main_loop, so it is destroyed before the loop it refers to.
  StopRequests stop_requests(main_loop, [&](const std::string& why) {
    log_main()->info("parvolo-bridge arrêté ({})", why);
    main_loop.stop();
  });

  std::printf("control: http://127.0.0.1:%u/\n", static_cast<unsigned>(*control));
  if (page_port) {
    // True when the page server got its fixed port. Otherwise the printed port is the one
    // serve_start reported, and the text names the configured port that failed, 8080 by default.
    const bool lan = !managed.serve->fixed_port_failed.load();
    std::printf("pages: http://127.0.0.1:%u/ (%s)\n", page_port->get<unsigned>(),
                lan ? "also on this computer's network addresses"
                    : fmt::format("this computer only: port {} could not be used", options->http_port).c_str());
  }
  // Stdout is fully buffered when it goes to a pipe, and run() blocks next, so a supervising
  // program would otherwise not see these lines until exit.
  std::fflush(stdout);
  // Accepting and all control sessions happen on this thread, inside this call.
  main_loop.run();
  // The bus's readers end, then the pool stops.
  hub->close();
  // main_loop is stopped but still in scope, so a command that answers late can post to it; the
  // handler simply never runs.
  runtime.stop();
  stop_requests.finished();
  return 0;
}
