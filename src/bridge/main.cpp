// parvolo-bridge: the back end without a window; commands on a loopback
// control endpoint.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "bridge/control_server.hpp"
#include "core/bus/startup.hpp"
#include "core/platform/logging.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/runtime.hpp"
#include "core/web/app_paths.hpp"

namespace {

using namespace parvolo;

struct Options {
  unsigned short control_port = 21080;
  unsigned short ws_port = ws_default_port;
  unsigned short http_port = 8080;
  std::vector<std::string> also_list;
};

constexpr std::string_view usage =
    "usage: parvolo-bridge [--control-port N] [--ws-port N] [--http-port N] [--also-list PATH]...\n"
    "  --control-port N  loopback port of the command endpoint and the main page (default 21080)\n"
    "  --ws-port N       port of the WebSocket bus (default 21000)\n"
    "  --http-port N     fixed port of the static page server (default 8080)\n"
    "  --also-list PATH  offer PATH in the serial port list (repeatable)\n";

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

  Runtime runtime;
  // A failed bind leaves the rest of the bridge running.
  auto [hub, shared, ws_port] = start_background(runtime.executor(), options->ws_port);

  if (auto logging = setup_logging(log_dir_beside_executable()); !logging) {
    std::cerr << "parvolo-bridge: cannot open the log file: " << logging.error() << "\n";
    return 1;
  }
  log_main()->info("✅ parvolo-bridge {} démarré (bus {})", PARVOLO_VERSION,
                   ws_port ? fmt::format("ws://0.0.0.0:{}/", *ws_port) : std::string("indisponible"));

  auto app = std::make_shared<Application>();
  app->executable = executable_path().value_or(std::filesystem::path(argv[0]));
  app->also_list = options->also_list;
  app->http_port = options->http_port;

  Managed managed = make_managed(hub, shared, app, runtime.executor());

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
      start_control_server(main_loop, managed, {options->control_port, ws_port.value_or(options->ws_port), pages});
  if (!control) {
    std::cerr << "parvolo-bridge: " << control.error() << "\n";
    log_main()->error("❌ {}", control.error());
    return 1;
  }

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
