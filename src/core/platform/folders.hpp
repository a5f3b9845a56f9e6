// Where the program writes what it keeps: its logs (diagnostic log, event
// log) and the state that outlives a run (line mapping, allowed origins).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace parvolo {

// The per-application folder: $XDG_STATE_HOME (or ~/.local/state) joined
// with the identifier; ~/Library/Logs/<identifier> on macOS;
// %LOCALAPPDATA%\<identifier> on Windows. Not created.
// Linux and macOS: folders_posix.cpp; Windows: folders_windows.cpp.
std::expected<std::filesystem::path, std::string> app_log_dir();

// Whether this process may create files in `folder`.
bool may_write_in(const std::filesystem::path& folder);

// A folder the program writes to.
struct WritableFolder {
  std::filesystem::path dir;
  // The per-user folder of an installed program rather than "logs" beside it.
  bool per_user = false;
};

// `name` ("logs", "state") beside the executable, as in a build tree or a copy
// the user owns; `name` in the per-application folder for an installed
// program: one whose pages sit in its resource folder, or whose own folder is
// not writable. Creates the folder it answers.
std::expected<WritableFolder, std::string> choose_folder(const std::filesystem::path& executable,
                                                         std::string_view name);
// choose_folder for this process's logs and state, each decided once.
const std::expected<WritableFolder, std::string>& log_dir();
const std::expected<WritableFolder, std::string>& state_dir();
// state_dir()'s folder, or an empty path (nothing is saved) after a warning in the log.
std::filesystem::path state_dir_or_nothing();

}  // namespace parvolo
