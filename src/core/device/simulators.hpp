// The ports of running tbox-sim simulators, from their announcements in the
// per-user runtime folder: libserialport never lists pseudo-terminals, and
// the window offers them this way for rehearsals.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/protocol/sim_announcement.hpp"

namespace parvolo {

// This user's announcement folder ($XDG_RUNTIME_DIR/parvolo); empty on
// Windows, where no simulator runs.
std::filesystem::path user_simulators_dir();

// The announcements of live simulators in `dir`, oldest pid first. Files of
// processes that are gone are removed; a folder that is not this user's
// alone, or a file that is not a small regular file of this user, is ignored.
std::vector<SimAnnouncement> live_simulators(const std::filesystem::path& dir);

// "/dev/pts/5 · tbox-sim simulator (pid 4242)", " [BUSY]" after the path when
// held: the port path first, so the window and the output panel read it as
// they read any label.
std::string simulator_label(const SimAnnouncement& sim, bool busy);

// The system's part, in simulators_posix.cpp and simulators_windows.cpp (which
// trusts no folder).

// Whether `dir` is a folder of this user's that no one else may write in.
bool folder_ours_alone(const std::filesystem::path& dir);
// Whether `file` is a regular file (not a link) of this user's, of at most
// `max_size` bytes.
bool small_file_ours(const std::filesystem::path& file, std::size_t max_size);
// Whether the process `pid` runs and, where the system tells its name, is a
// tbox-sim: a pid taken over by another program after the simulator died
// does not count.
bool simulator_alive(long pid);

}  // namespace parvolo
