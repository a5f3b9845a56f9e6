// parvolo-bridge: the back end without a window; commands on a loopback
// control endpoint.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <fmt/format.h>

#include "bridge/control_server.hpp"
#include "core/app_paths.hpp"
#include "core/descriptors.hpp"
#include "core/logging.hpp"
#include "core/origin_policy.hpp"
#include "core/paths.hpp"
#include "core/runtime.hpp"
#include "core/startup.hpp"

namespace {

using namespace parvolo;

// Who may join the bus, how many, and where state is kept.
struct BusGuardOptions {
  std::vector<std::string> allow_origins;
  bool allow_any_origin = false;
  std::size_t max_clients = ws_default_max_clients;
  std::string state_dir;
};

struct Options {
  unsigned short control_port = 21080;
  unsigned short ws_port = ws_default_port;
  unsigned short http_port = 8080;
  std::vector<std::string> also_list;
  BusGuardOptions guard;
};

constexpr std::string_view usage =
    "usage: parvolo-bridge [--control-port N] [--ws-port N] [--http-port N] [--also-list PATH]...\n"
    "                      [--allow-origin ORIGIN]... [--allow-any-origin] [--max-clients N] [--state-dir DIR]\n"
    "  --control-port N       loopback port of the command endpoint and the main page (default 21080)\n"
    "  --ws-port N            port of the WebSocket bus (default 21000)\n"
    "  --http-port N          fixed port of the static page server (default 8080)\n"
    "  --also-list PATH       offer PATH in the serial port list (repeatable)\n"
    "  --allow-origin ORIGIN  let pages from ORIGIN (e.g. https://scores.example) join the bus (repeatable)\n"
    "  --allow-any-origin     let pages from any site join the bus (unsafe on a shared network)\n"
    "  --max-clients N        bus clients at most (default 1000; never more than the descriptor limit allows)\n"
    "  --state-dir DIR        where the line mapping and allowed origins are kept (default: state beside the program)\n";

// One option of the bus guard block; false when `arg` is not one of them.
// `value` is read only for the options that take one.
bool parse_guard_option(std::string_view arg, const std::function<std::optional<std::string_view>()>& value,
                        BusGuardOptions& o, bool& ok) {
  ok = true;
  if (arg == "--allow-any-origin") {
    o.allow_any_origin = true;
    return true;
  }
  if (arg != "--allow-origin" && arg != "--max-clients" && arg != "--state-dir") return false;
  const auto v = value();
  if (!v) {
    std::cerr << "parvolo-bridge: " << arg << " needs a value\n" << usage;
    ok = false;
  } else if (arg == "--allow-origin") {
    auto canonical = canonical_origin(*v);
    if (!canonical) std::cerr << "parvolo-bridge: --allow-origin: not an origin (scheme://host[:port]): " << *v << "\n";
    ok = canonical.has_value();
    if (ok) o.allow_origins.push_back(*canonical);
  } else if (arg == "--max-clients") {
    std::size_t n = 0;
    ok = !v->empty() && v->size() <= 7 && v->find_first_not_of("0123456789") == std::string_view::npos;
    for (char c : *v) n = n * 10 + static_cast<std::size_t>(c - '0');
    ok = ok && n > 0;
    if (!ok) std::cerr << "parvolo-bridge: --max-clients: not a positive number up to 9999999: " << *v << "\n";
    o.max_clients = n;
  } else {
    o.state_dir = std::string(*v);
  }
  return true;
}

std::optional<unsigned short> parse_port(std::string_view text) {
  unsigned value = 0;
  if (text.empty() || text.size() > 5) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<unsigned short>(value);
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << usage;
      std::exit(0);
    }
    bool ok = true;
    const auto next_value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    if (parse_guard_option(arg, next_value, o.guard, ok)) {
      if (!ok) return std::nullopt;
      continue;
    }
    if (i + 1 >= argc) {
      std::cerr << "parvolo-bridge: " << arg << " needs a value\n" << usage;
      return std::nullopt;
    }
    const std::string_view value = argv[++i];
    if (arg == "--also-list") {
      o.also_list.emplace_back(value);
      continue;
    }
    auto port = parse_port(value);
    if (!port) {
      std::cerr << "parvolo-bridge: " << arg << ": not a port number: " << value << "\n";
      return std::nullopt;
    }
    if (arg == "--control-port") {
      o.control_port = *port;
    } else if (arg == "--ws-port") {
      o.ws_port = *port;
    } else if (arg == "--http-port") {
      o.http_port = *port;
    } else {
      std::cerr << "parvolo-bridge: unknown option " << arg << "\n" << usage;
      return std::nullopt;
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) return 2;

  // Logging first: a failed bind of the bus belongs in the log file.
  if (auto logging = setup_logging(log_dir_beside_executable()); !logging) {
    std::cerr << "parvolo-bridge: cannot open the log file: " << logging.error() << "\n";
    return 1;
  }
  const auto limit = raise_descriptor_limit();
  log_main()->info("📁 descripteurs de fichiers: limite {} (maximum {}); bus: au plus {} clients", limit.soft,
                   limit.hard, std::min(options->guard.max_clients, network_budget()->cap()));

  Runtime runtime;
  const auto& guard = options->guard;
  BackgroundOptions background{
      .ws_port = options->ws_port,
      .state_dir = guard.state_dir.empty() ? state_dir_beside_executable() : std::filesystem::path(guard.state_dir),
      .origins = {.allowed = guard.allow_origins, .allow_any = guard.allow_any_origin, .saved_list = {}},
      .max_clients = guard.max_clients};
  if (guard.allow_any_origin) log_main()->warn("⚠️ bus: pages de toute origine acceptées (--allow-any-origin)");
  // A failed bind leaves the rest of the bridge running.
  auto [hub, shared, origins, ws_port] = start_background(runtime.executor(), runtime.listeners_executor(), background);

  log_main()->info("✅ parvolo-bridge {} démarré (bus {})", PARVOLO_VERSION,
                   ws_port ? fmt::format("ws://0.0.0.0:{}/", *ws_port) : std::string("indisponible"));

  auto app = std::make_shared<Application>();
  app->executable = executable_path().value_or(std::filesystem::path(argv[0]));
  app->also_list = options->also_list;
  app->http_port = options->http_port;
  app->state_dir = background.state_dir;

  Managed managed = make_managed(hub, shared, app, runtime.executor());
  managed.origins = origins;

  boost::asio::io_context main_loop(1);
  // The main window's page on the control port: same folder search and file
  // service as the static server.
  std::shared_ptr<const StaticFolder> pages;
  if (auto folder = resolve_base_dir(*app); !folder) {
    log_main()->warn("⚠️ page principale indisponible: {}", folder.error());
  } else if (auto opened = StaticFolder::open(*folder); opened) {
    pages = std::make_shared<const StaticFolder>(std::move(*opened));
  }
  const auto control = start_control_server(main_loop, managed,
                                            {options->control_port, ws_port.value_or(options->ws_port), pages});
  if (!control) {
    std::cerr << "parvolo-bridge: " << control.error() << "\n";
    log_main()->error("❌ {}", control.error());
    return 1;
  }

  origins->add_page_port(*control);

  boost::asio::signal_set signals(main_loop, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int sig) {
    log_main()->info("parvolo-bridge arrêté (signal {})", sig);
    main_loop.stop();
  });

  std::printf("control: http://127.0.0.1:%u/\n", static_cast<unsigned>(*control));
  std::fflush(stdout);
  main_loop.run();
  runtime.stop();
  return 0;
}
