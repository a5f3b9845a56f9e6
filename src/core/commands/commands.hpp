// The command table and dispatch: name -> (where it runs, handler). Both
// transports (the web view's message handler and the bridge's control
// endpoint) and the tests go through dispatch.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "core/commands/command_args.hpp"
#include "core/commands/managed.hpp"

namespace parvolo {

using CommandResult = std::expected<nlohmann::ordered_json, std::string>;
using Reply = std::function<void(CommandResult)>;

enum class RunsOn { main_thread, workers };

struct Command {
  std::string_view name;
  RunsOn runs_on;
  std::function<CommandResult(Managed&, const Args&)> run;
};

const std::vector<Command>& command_table();

// Runs one invocation. A main-thread command runs now on the calling thread and
// replies before returning; a workers command replies later from a worker
// thread. `reply` is called exactly once.
void dispatch(Managed& managed, std::string_view name, const nlohmann::json& args, Reply reply);

// The same with the argument object as JSON text (empty means {}).
void dispatch_text(Managed& managed, std::string_view name, std::string_view args_json, Reply reply);

// Text of a reply as the transports send it: the result as compact JSON.
std::string result_text(const nlohmann::ordered_json& result);

}  // namespace parvolo
