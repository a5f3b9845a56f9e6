// What a running tbox-sim leaves in the per-user runtime folder so that the
// port lists of the window and the bridge offer its port: one small file per
// simulator, named after its process, holding its pid and port path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace parvolo {

struct SimAnnouncement {
  long pid = 0;
  std::string port;
};

// "pid 4242\nport /dev/pts/5\n".
std::string format_announcement(const SimAnnouncement& a);
// Nothing unless both lines are there, the pid is positive and the port an
// absolute path on one line.
std::optional<SimAnnouncement> parse_announcement(std::string_view text);

// "tbox-sim-4242"; the pid of a file name of that form.
std::string announcement_file_name(long pid);
std::optional<long> announcement_pid(std::string_view file_name);

// $XDG_RUNTIME_DIR/parvolo when that is set to an absolute path, otherwise
// /tmp/parvolo-<uid> (which its users check to be theirs alone).
std::filesystem::path announcement_dir(const char* xdg_runtime_dir, unsigned uid);

}  // namespace parvolo
