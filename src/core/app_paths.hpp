// Where the program finds its page folder (the folder search of the static
// server) and where it writes its logs.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace parvolo {

struct Application;

inline constexpr std::string_view app_identifier = "com.parvolo.app";
inline constexpr std::string_view no_static_folder = "Aucun dossier statique trouvé (Resources root ni ../dist)";
// A source checkout keeps the native code here and the built pages in ../dist.
inline constexpr std::string_view native_code_folder = "src";

// What the folder search looks from; an empty path is one the platform could not give.
struct FolderSearch {
  std::filesystem::path executable;
  std::filesystem::path resource_dir;
  std::filesystem::path working_dir;
};

// The application's resource folder for an executable: <exe folder>/../share/parvolo
// (inside a macOS bundle, Contents/Resources).
std::filesystem::path resource_dir_for(const std::filesystem::path& executable);

// The first folder holding index.html or timekeeping.html: the macOS bundle
// rules, then the candidate list. Logs every step with target "parvolo::serve".
std::expected<std::filesystem::path, std::string> resolve_base_dir(const FolderSearch& search);
// The same from the application (its resource folder defaults to resource_dir_for).
std::expected<std::filesystem::path, std::string> resolve_base_dir(const Application& app);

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
