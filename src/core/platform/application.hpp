// Application: what the program knows about itself (where it runs from,
// where its resources are); the stand-in for a window framework's handle.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace parvolo {

struct Application {
  std::filesystem::path executable;
  // Extra port labels for list_serial_ports (pseudo-terminals are never enumerated).
  std::vector<std::string> also_list;
  // Where the system keeps stable port names (by-id/, by-path/); empty: /dev/serial.
  std::filesystem::path serial_links;
  // Where running simulators announce their ports; empty: the per-user
  // runtime folder.
  std::filesystem::path simulators_dir;
  // The static server's fixed port.
  unsigned short http_port = 8080;
  // The application's resource folder; empty: derived from the executable.
  std::filesystem::path resource_dir;
  // Where state that outlives a run is saved (line mapping, allowed origins);
  // empty: nothing is saved.
  std::filesystem::path state_dir;
};

}  // namespace parvolo
