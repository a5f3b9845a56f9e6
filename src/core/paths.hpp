// Where the program lives; its log folder is chosen in app_paths.hpp.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace parvolo {

std::expected<std::filesystem::path, std::string> executable_path();

}  // namespace parvolo
