// The command table and dispatch: name -> (where it runs, handler). Both
// transports (the web view's message handler and the bridge's control
// endpoint) and the tests go through dispatch.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "core/command_args.hpp"
#include "core/shared.hpp"

namespace parvolo {

class WsHub;
class OriginPolicy;
struct SerialState;
struct ServeState;

// What the program knows about itself: where it runs from and where its
// resources are. Stands in for the window framework's application handle.
struct Application {
  std::filesystem::path executable;
  // Extra port labels for list_serial_ports (pseudo-terminals are never enumerated).
  std::vector<std::string> also_list;
  // The static server's fixed port.
  unsigned short http_port = 8080;
  // The application's resource folder; empty: derived from the executable.
  std::filesystem::path resource_dir;
  // Where state that outlives a run is saved (line mapping, allowed origins);
  // empty: nothing is saved.
  std::filesystem::path state_dir;
};

// The managed state handed to commands.
struct Managed {
  std::shared_ptr<WsHub> hub;
  SharedHandle shared;
  std::shared_ptr<SerialState> serial;
  std::shared_ptr<ServeState> serve;
  std::shared_ptr<Application> app;
  // Which pages may join the bus.
  std::shared_ptr<OriginPolicy> origins;
  // Where asynchronous commands run.
  boost::asio::any_io_executor workers;
};

using CommandResult = std::expected<nlohmann::ordered_json, std::string>;
using Reply = std::function<void(CommandResult)>;

enum class RunsOn { main_thread, workers };

struct Command {
  std::string_view name;
  RunsOn runs_on;
  std::function<CommandResult(Managed&, const Args&)> run;
};

const std::vector<Command>& command_table();

// The managed state of a new process: empty serial slot, default serve state,
// an origin policy that saves nothing (programs put theirs in place).
Managed make_managed(std::shared_ptr<WsHub> hub, SharedHandle shared, std::shared_ptr<Application> app,
                     boost::asio::any_io_executor workers);

// Runs one invocation. A main-thread command runs now on the calling thread and
// replies before returning; a workers command replies later from a worker
// thread. `reply` is called exactly once.
void dispatch(Managed& managed, std::string_view name, const nlohmann::json& args, Reply reply);

// The same with the argument object as JSON text (empty means {}).
void dispatch_text(Managed& managed, std::string_view name, std::string_view args_json, Reply reply);

// Text of a reply as the transports send it: the result as compact JSON.
std::string result_text(const nlohmann::ordered_json& result);

}  // namespace parvolo
