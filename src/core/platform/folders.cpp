// The program's folders: beside it in a build tree, per user once installed.
#include "core/platform/folders.hpp"

#include <fmt/format.h>

#include "core/platform/logging.hpp"
#include "core/platform/paths.hpp"

namespace parvolo {

namespace fs = std::filesystem;

std::expected<WritableFolder, std::string> choose_folder(const fs::path& executable, std::string_view name) {
  std::error_code ec;
  // Root may write anywhere, so an installed layout decides before the permission.
  const bool installed = fs::is_directory(resource_dir_for(executable), ec);
  const fs::path beside = executable.parent_path() / name;
  if (!installed) {
    fs::create_directories(beside, ec);
    if (!ec && may_write_in(beside)) return WritableFolder{beside, false};
  }
  auto base = app_log_dir();
  if (!base) return std::unexpected(fmt::format("{} is not writable and {}", beside.string(), base.error()));
  const fs::path dir = *base / name;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format("cannot create folder {}: {}", dir.string(), ec.message()));
  return WritableFolder{dir, true};
}

namespace {

std::expected<WritableFolder, std::string> choose_for_this_process(std::string_view name) {
  // Without a known executable path, as if the program ran from the temp directory.
  const auto exe = executable_path();
  return choose_folder(exe ? *exe : fs::temp_directory_path() / "parvolo", name);
}

}  // namespace

const std::expected<WritableFolder, std::string>& log_dir() {
  static const auto chosen = choose_for_this_process("logs");
  return chosen;
}

const std::expected<WritableFolder, std::string>& state_dir() {
  static const auto chosen = choose_for_this_process("state");
  return chosen;
}

fs::path state_dir_or_nothing() {
  const auto& chosen = state_dir();
  if (chosen) return chosen->dir;
  log_main()->warn("⚠️ aucun dossier d'état, rien ne sera sauvegardé: {}", chosen.error());
  return {};
}

}  // namespace parvolo
