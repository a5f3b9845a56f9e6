// The command table and its dispatcher.
#include "core/commands/commands.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <boost/asio/post.hpp>

#include "core/commands/bodies.hpp"
#include "core/platform/logging.hpp"

namespace parvolo {

using nlohmann::json;

// Looks a command up by name, runs its body on the thread its row asks for and hands the outcome
// to the reply. Control enters at dispatch_text, which parses the text first, or directly at
// dispatch; both threads' paths then meet in run_guarded, which builds the Args and calls the
// body. An unknown name, unreadable JSON, a body's own error and a thrown std::exception all reach
// the reply as error text.
const std::vector<Command>& command_table() {
  // C++ runs this initialisation once even if two threads call first. Nothing changes the rows
  // afterwards, so they are read without a lock.
  static const std::vector<Command> table = {
      {"list_serial_ports", RunsOn::main_thread, list_serial_ports_command},
      {"start_connector", RunsOn::workers, start_connector_command},
      {"stop_connector", RunsOn::main_thread, stop_connector_command},
      {"device_health", RunsOn::main_thread, device_health_command},
      {"serial_write_bytes", RunsOn::main_thread, serial_write_bytes_command},
      {"serial_set_signal", RunsOn::main_thread, serial_set_signal_command},
      {"panel_write_frames", RunsOn::main_thread, panel_write_frames_command},
      {"set_mapping", RunsOn::main_thread, set_mapping_command},
      {"get_mapping", RunsOn::main_thread, get_mapping_command},
      {"get_event_log", RunsOn::main_thread, get_event_log_command},
      {"clear_event_log", RunsOn::main_thread, clear_event_log_command},
      {"push_output", RunsOn::main_thread, push_output_command},
      {"outage_history", RunsOn::main_thread, outage_history_command},
      {"clear_outage_history", RunsOn::main_thread, clear_outage_history_command},
      {"record_outage", RunsOn::main_thread, record_outage_command},
      {"open_in_browser", RunsOn::main_thread, open_in_browser_command},
      {"open_logs_dir", RunsOn::main_thread, open_logs_dir_command},
      {"serve_start", RunsOn::workers, serve_start_command},
      {"bus_refused_origins", RunsOn::main_thread, bus_refused_origins_command},
      {"bus_allow_origin", RunsOn::main_thread, bus_allow_origin_command},
      {"bus_clients", RunsOn::main_thread, bus_clients_command},
      {"allowed_origins", RunsOn::main_thread, allowed_origins_command},
      {"revoke_origin", RunsOn::main_thread, revoke_origin_command},
      {"page_server_addresses", RunsOn::workers, page_server_addresses_command},
  };
  return table;
}

namespace {

// A body that throws still answers: the page's promise must never hang.
CommandResult run_guarded(const Command& command, Managed& managed, const json& args) {
  try {
    // The Args is a temporary that refers to args, so a body must not keep it after returning.
    return command.run(managed, Args(command.name, args));
  } catch (const std::exception& e) {
    log_main()->error("❌ commande {}: {}", command.name, e.what());
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

void dispatch(Managed& managed, std::string_view name, const json& args, Reply reply) {
  const auto& table = command_table();
  // The match is exact and case-sensitive, and the first row wins, so a second row with the same
  // name would never run.
  const auto it = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
  if (it == table.end()) {
    reply(std::unexpected(fmt::format("Command {} not found", name)));
    return;
  }
  const Command& command = *it;
  if (command.runs_on == RunsOn::main_thread) {
    // The reply is called outside the guard's try block, so an exception it throws cannot lead to
    // a second reply.
    reply(run_guarded(command, managed, args));
    return;
  }
  // Both outlive the post: the table is static and Managed lives as long as the process.
  boost::asio::post(managed.workers, [&managed, &command, args, reply = std::move(reply)] {
    // args was captured by copy, since the caller's JSON may be gone by the time a worker gets
    // here.
    reply(run_guarded(command, managed, args));
  });
}

void dispatch_text(Managed& managed, std::string_view name, std::string_view args_json, Reply reply) {
  json args = json::object();
  // Text of blanks alone counts as empty and keeps the {} set above; the parser would reject it.
  if (args_json.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    // The false turns exceptions off: bad text comes back as a discarded value, which the next
    // test catches.
    args = json::parse(args_json, nullptr, false);
    if (args.is_discarded()) {
      reply(std::unexpected(fmt::format("invalid args for command `{}`: the arguments are not JSON", name)));
      return;
    }
  }
  // Valid JSON that is not an object, such as [1], also gets this far; a body that needs a key
  // then reports it as missing.
  dispatch(managed, name, args, std::move(reply));
}

std::string result_text(const nlohmann::ordered_json& result) {
  // Invalid UTF-8 in a result is replaced, not thrown on; this call is not covered by run_guarded.
  return result.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace parvolo
