// Where the program finds its page folder: the folder search of the static
// server.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace parvolo {

struct Application;

inline constexpr std::string_view no_static_folder = "Aucun dossier statique trouvé (Resources root ni ../dist)";
// A source checkout keeps the native code here and the built pages in ../dist.
inline constexpr std::string_view native_code_folder = "src";

// What the folder search looks from; an empty path is one the platform could not give.
struct FolderSearch {
  std::filesystem::path executable;
  std::filesystem::path resource_dir;
  std::filesystem::path working_dir;
};

// The first folder holding index.html or timekeeping.html: the macOS bundle
// rules, then the candidate list. Logs every step with target "parvolo::serve".
std::expected<std::filesystem::path, std::string> resolve_base_dir(const FolderSearch& search);
// The same from the application (its resource folder defaults to resource_dir_for).
std::expected<std::filesystem::path, std::string> resolve_base_dir(const Application& app);

}  // namespace parvolo
