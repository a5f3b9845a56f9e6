// Stable names of serial ports: the links udev keeps under /dev/serial/by-id
// (maker, product and serial number, the same whichever socket or order the
// adapter is plugged in) and /dev/serial/by-path (the socket it sits in).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace parvolo {

// The folder holding by-id/ and by-path/.
inline const std::filesystem::path system_serial_links = "/dev/serial";

struct PortLinks {
  std::optional<std::filesystem::path> by_id;
  std::optional<std::filesystem::path> by_path;
};

// The links under `links_dir` that lead to the device `port` names (the first
// by name when several do). A missing folder or a dangling link is no link.
PortLinks find_port_links(const std::filesystem::path& links_dir, const std::filesystem::path& port);

// The name shown beside a port: its by-id link's own name, else its by-path one.
std::optional<std::string> shown_link(const PortLinks& links);

// The system's part, in port_links_posix.cpp and port_links_windows.cpp.

// The device a link leads to now, or nothing when it dangles. Windows keeps
// no links to its ports: a port's name stands for itself.
std::optional<std::filesystem::path> link_target(const std::filesystem::path& link);

// Whether `a` and `b` lead to the same file, device files included.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace parvolo
