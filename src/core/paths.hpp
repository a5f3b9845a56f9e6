// Where the program lives and where it writes its logs.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace parvolo {

std::expected<std::filesystem::path, std::string> executable_path();

// "logs" beside the executable, created with its parents (errors ignored).
// Without a known executable path, a "logs" sibling of the temp directory.
std::filesystem::path log_dir_beside_executable();

// "state" beside the executable, the same way (not created here): what
// outlives a run, such as the line mapping.
std::filesystem::path state_dir_beside_executable();

}  // namespace parvolo
