// Where the program lives: its executable and its resource folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace parvolo {

inline constexpr std::string_view app_identifier = "com.parvolo.app";

std::expected<std::filesystem::path, std::string> executable_path();

// The application's resource folder for an executable: <exe folder>/../share/parvolo
// (inside a macOS bundle, Contents/Resources; on Windows the exe folder itself).
// Linux and macOS: paths_posix.cpp; Windows: paths_windows.cpp.
std::filesystem::path resource_dir_for(const std::filesystem::path& executable);

}  // namespace parvolo
