// Small state files replaced whole: a crash leaves the old file or the new
// one, never a torn one.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace parvolo {

// Writes a temporary file beside `path`, syncs it, renames it over `path` and
// syncs the folder (created if missing). Returns the system's error text.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view contents);

// The whole file, or why it cannot be read.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace parvolo
