// The command bodies the table names, one file per room they drive
// (device_commands, state_commands, web_commands, bus_commands).
#pragma once

#include "core/commands/commands.hpp"

namespace parvolo {

// The answer of a command that has nothing to say but that it worked.
inline CommandResult no_result() { return nlohmann::ordered_json(nullptr); }

// Device bodies. The raw write and the DTR signal use the port held in m.serial and fail with
// "serial port not open" when there is none; the panel write takes a port name and a baud rate
// instead.
CommandResult list_serial_ports_command(Managed& m, const Args& a);
CommandResult start_connector_command(Managed& m, const Args& a);
CommandResult stop_connector_command(Managed& m, const Args& a);
CommandResult device_health_command(Managed& m, const Args& a);
CommandResult serial_write_bytes_command(Managed& m, const Args& a);
CommandResult serial_set_signal_command(Managed& m, const Args& a);
CommandResult panel_write_frames_command(Managed& m, const Args& a);

// The table runs these on the thread that called dispatch, so a slow body holds up that caller
// until it has answered.
CommandResult set_mapping_command(Managed& m, const Args& a);
CommandResult get_mapping_command(Managed& m, const Args& a);
CommandResult get_event_log_command(Managed& m, const Args& a);
CommandResult clear_event_log_command(Managed& m, const Args& a);
CommandResult push_output_command(Managed& m, const Args& a);
CommandResult outage_history_command(Managed& m, const Args& a);
CommandResult clear_outage_history_command(Managed& m, const Args& a);
CommandResult record_outage_command(Managed& m, const Args& a);

// serve_start and page_server_addresses run on the worker executor and may overlap a main-thread
// command; the two open commands block their caller.
CommandResult open_in_browser_command(Managed& m, const Args& a);
CommandResult open_logs_dir_command(Managed& m, const Args& a);
CommandResult serve_start_command(Managed& m, const Args& a);
CommandResult page_server_addresses_command(Managed& m, const Args& a);

// Refusals and permissions are read from m.origins, live connections from m.clients. Only revoking
// touches both, because it also closes links that are already open.
CommandResult bus_refused_origins_command(Managed& m, const Args& a);
CommandResult bus_allow_origin_command(Managed& m, const Args& a);
CommandResult bus_clients_command(Managed& m, const Args& a);
CommandResult allowed_origins_command(Managed& m, const Args& a);
CommandResult revoke_origin_command(Managed& m, const Args& a);

}  // namespace parvolo
