// parvolo-bridge: the back end without a window; commands on a loopback
// control endpoint.
#include "bridge/run_bridge.hpp"
#include "core/platform/command_line.hpp"

int main(int argc, char** argv) {
  using namespace parvolo;
  BridgeOptions options;
  CLI::App cli(
      "The Parvolo bridge without a window: the WebSocket bus, the static page server and the\n"
      "serial connector, driven from the main page on the loopback control port.",
      "parvolo-bridge");
  add_usual_options(cli);
  add_bridge_options(cli, options);
  cli.footer("Logs: logs/ beside the program, or ~/.local/state/com.parvolo.app/logs when installed.");
  if (auto status = parse_command_line(cli, argc, argv)) return *status;
  return run_bridge("parvolo-bridge", argv[0], options);
}
