// The command table, its dispatcher and the bodies of the state commands.
#include "core/commands.hpp"

#include <algorithm>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "core/app_paths.hpp"
#include "core/connector.hpp"
#include "core/hub.hpp"
#include "core/logging.hpp"
#include "core/mapping_store.hpp"
#include "core/opener.hpp"
#include "core/origin_policy.hpp"
#include "core/serve.hpp"
#include "core/serial.hpp"
#include "core/serial_state.hpp"
#include "core/serve_state.hpp"

namespace parvolo {
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

// The answer of a command that succeeds with no value: JSON null, which result_text turns into the
// text null.
CommandResult nothing() { return ordered(nullptr); }

CommandResult set_mapping_command(Managed& m, const Args& a) {
  auto entries = a.get<std::vector<MappingEntry>>("entries");
  if (!entries) return std::unexpected(entries.error());
  std::vector<MappingEntry> stored;
  {
    // Storing and reading back happen under one lock, so the entries saved below are those the
    // state held right after this call, with no other change in between.
    auto s = m.shared->lock();
    s->set_mapping(*entries);
    stored = s->mapping_entries();
  }
  // Saved outside the lock (the disk may be slow; impulses take that lock);
  // commands that run here run one at a time, so saves keep their order.
  if (!m.app->state_dir.empty()) {
    // A failed save is only logged: the command still succeeds and the new mapping stays in the
    // shared state. With an empty state_dir no save is tried.
    if (auto saved = save_mapping(m.app->state_dir / mapping_file_name, stored); !saved) {
      log_main()->warn("⚠️ correspondance des lignes non sauvegardée: {}", saved.error());
    }
  }
  return nothing();
}

CommandResult get_mapping_command(Managed& m, const Args&) {
  ordered out = ordered::array();
  for (const auto& e : m.shared->lock()->mapping_entries()) out.push_back(to_json(e));
  return out;
}

CommandResult get_event_log_command(Managed& m, const Args&) {
  std::vector<LogEntry> copy;
  {
    // The lock is held just for the copy; turning a long log into JSON happens after its release,
    // so other users of the shared state do not wait for it.
    auto s = m.shared->lock();
    copy = s->event_log;
  }
  ordered out = ordered::array();
  for (const auto& e : copy) out.push_back(to_json(e));
  return out;
}

CommandResult clear_event_log_command(Managed& m, const Args&) {
  auto done = clear_event_log(*m.shared);
  if (!done) return std::unexpected(done.error());
  return nothing();
}

// Wraps any JSON payload in an output message and sends it on the bus. A payload of {"a":1} leaves
// as {"payload":{"a":1},"type":"output"}, since members are sorted by name.
CommandResult push_output_command(Managed& m, const Args& a) {
  auto payload = a.get<json>("payload");
  if (!payload) return std::unexpected(payload.error());
  // nlohmann::json keeps object members in ascending byte order at every level.
  const json message = {{"type", "output"}, {"payload", std::move(*payload)}};
  // The replace handler puts U+FFFD in place of invalid UTF-8; the default handler would throw and
  // the message would not be sent.
  m.hub->send(message.dump(-1, ' ', false, json::error_handler_t::replace));
  return nothing();
}

CommandResult open_in_browser_command(Managed&, const Args& a) {
  auto url = a.get<std::string>("url");
  if (!url) return std::unexpected(url.error());
  log_main()->info("🔗 Tentative ouverture URL: {}", *url);
  if (auto opened = open_with_system(*url); !opened) {
    log_main()->error("❌ Échec ouverture URL {}: {}", *url, opened.error());
    return std::unexpected("Failed to open URL: " + opened.error());
  }
  log_main()->info("✅ URL ouverte avec succès: {}", *url);
  return nothing();
}

CommandResult open_logs_dir_command(Managed&, const Args&) {
  const auto dir = app_log_dir();
  if (!dir) return std::unexpected("app_log_dir error: " + dir.error());
  log_main()->info("open_logs_dir → {}", dir->string());
  if (auto opened = open_with_system(dir->string()); !opened) {
    return std::unexpected("open_logs_dir failed: " + opened.error());
  }
  return nothing();
}

CommandResult serve_start_command(Managed& m, const Args&) {
  // Runs on the workers, as the table says, so the caller of dispatch does not wait for it. On
  // failure the error is returned before any port is added to origins.
  const auto port = serve_start(*m.app, *m.serve, m.workers);
  if (!port) return std::unexpected(port.error());
  // Its pages join the bus as this computer's own.
  m.origins->add_page_port(*port);
  return ordered(*port);
}

CommandResult bus_refused_origins_command(Managed& m, const Args&) {
  // Made an array up front, so that with no refused origin the page gets [] rather than null.
  ordered out = ordered::array();
  for (const auto& r : m.origins->refused()) {
    out.push_back({{"origin", r.origin}, {"count", r.count}, {"lastTicks", r.last_ticks}});
  }
  return out;
}

CommandResult bus_allow_origin_command(Managed& m, const Args& a) {
  auto origin = a.get<std::string>("origin");
  if (!origin) return std::unexpected(origin.error());
  if (auto allowed = m.origins->allow(*origin); !allowed) return std::unexpected(allowed.error());
  log_main()->info("✅ bus: origine autorisée par l'opérateur: {}", *origin);
  return nothing();
}

}  // namespace

// Built once, on the first call, and never changed afterwards. dispatch relies on this: it hands a
// reference to an entry to the workers, which may use it after dispatch has returned.
const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      {"list_serial_ports", RunsOn::main_thread, list_serial_ports_command},
      {"start_connector", RunsOn::workers, start_connector_command},
      {"stop_connector", RunsOn::main_thread, stop_connector_command},
      {"serial_write_bytes", RunsOn::main_thread, serial_write_bytes_command},
      {"serial_set_signal", RunsOn::main_thread, serial_set_signal_command},
      {"panel_write_frames", RunsOn::main_thread, panel_write_frames_command},
      {"set_mapping", RunsOn::main_thread, set_mapping_command},
      {"get_mapping", RunsOn::main_thread, get_mapping_command},
      {"get_event_log", RunsOn::main_thread, get_event_log_command},
      {"clear_event_log", RunsOn::main_thread, clear_event_log_command},
      {"push_output", RunsOn::main_thread, push_output_command},
      {"open_in_browser", RunsOn::main_thread, open_in_browser_command},
      {"open_logs_dir", RunsOn::main_thread, open_logs_dir_command},
      {"serve_start", RunsOn::workers, serve_start_command},
      {"bus_refused_origins", RunsOn::main_thread, bus_refused_origins_command},
      {"bus_allow_origin", RunsOn::main_thread, bus_allow_origin_command},
  };
  return table;
}

// Serial, serve and origin state are created anew on each call, while hub, shared and app come
// from the caller. Commands that must see the same connector or origins therefore need the same
// Managed.
Managed make_managed(std::shared_ptr<WsHub> hub, SharedHandle shared, std::shared_ptr<Application> app,
                     boost::asio::any_io_executor workers) {
  return Managed{.hub = std::move(hub),
                 .shared = std::move(shared),
                 .serial = std::make_shared<SerialState>(),
                 .serve = std::make_shared<ServeState>(),
                 .app = std::move(app),
                 .origins = std::make_shared<OriginPolicy>(),
                 .workers = std::move(workers)};
}

namespace {

// A body that throws still answers: the page's promise must never hang.
CommandResult run_guarded(const Command& command, Managed& managed, const json& args) {
  try {
    // Args is built inside the try too, so an exception thrown while the arguments are wrapped or
    // read becomes an error reply like one from the body.
    return command.run(managed, Args(command.name, args));
  } catch (const std::exception& e) {
    log_main()->error("❌ commande {}: {}", command.name, e.what());
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

// A main_thread command runs right here, on the calling thread, and its reply is called before
// dispatch returns. Nothing checks the thread, so the caller must already be on the main one. A
// workers command replies later, from a worker thread.
void dispatch(Managed& managed, std::string_view name, const json& args, Reply reply) {
  const auto& table = command_table();
  const auto it = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
  if (it == table.end()) {
    reply(std::unexpected(fmt::format("Command {} not found", name)));
    return;
  }
  const Command& command = *it;
  if (command.runs_on == RunsOn::main_thread) {
    reply(run_guarded(command, managed, args));
    return;
  }
  // args is copied because the caller's object may be gone when the work runs; dispatch_text, for
  // one, passes a local. managed is captured by reference, so it must outlive all posted work.
  boost::asio::post(managed.workers, [&managed, &command, args, reply = std::move(reply)] {
    reply(run_guarded(command, managed, args));
  });
}

void dispatch_text(Managed& managed, std::string_view name, std::string_view args_json, Reply reply) {
  json args = json::object();
  // Blank text counts as no arguments and becomes {}.
  if (args_json.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    // With exceptions off, bad JSON gives a discarded value, answered here without reaching the
    // command. Valid JSON that is not an object, such as 3, goes on to dispatch.
    args = json::parse(args_json, nullptr, false);
    if (args.is_discarded()) {
      reply(std::unexpected(fmt::format("invalid args for command `{}`: the arguments are not JSON", name)));
      return;
    }
  }
  dispatch(managed, name, args, std::move(reply));
}

// Compact, on one line, with members in the order they were inserted. Invalid UTF-8, possible in
// an error-free result too, is replaced instead of throwing, which matters because this runs
// outside run_guarded.
std::string result_text(const nlohmann::ordered_json& result) {
  return result.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace parvolo
