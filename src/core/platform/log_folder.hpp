// Where the program writes its diagnostic log and its event log.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace parvolo {

// The per-application log folder: $XDG_STATE_HOME (or ~/.local/state) joined
// with the identifier; ~/Library/Logs/<identifier> on macOS. Not created.
std::expected<std::filesystem::path, std::string> app_log_dir();

// The folder of the diagnostic log and the event log.
struct LogFolder {
  std::filesystem::path dir;
  // The per-user folder of an installed program rather than "logs" beside it.
  bool per_user = false;
};

// "logs" beside the executable, as in a build tree or a copy the user owns;
// "logs" in the per-application log folder for an installed program: one whose
// pages sit in its resource folder, or whose own folder is not writable.
// Creates the folder it answers.
std::expected<LogFolder, std::string> choose_log_dir(const std::filesystem::path& executable);
// choose_log_dir for this process, decided once.
const std::expected<LogFolder, std::string>& log_dir();

}  // namespace parvolo
