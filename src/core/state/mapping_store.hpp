// The line mapping on disk, so that a restarted program (even one without a
// page to send it) maps its first pulse.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/state/shared.hpp"

namespace parvolo {

inline constexpr const char* mapping_file_name = "line_mapping.json";

// Replaces the file atomically with the entries as a JSON list.
std::expected<void, std::string> save_mapping(const std::filesystem::path& file,
                                              const std::vector<MappingEntry>& entries);

// The saved entries; none when the file does not exist.
std::expected<std::vector<MappingEntry>, std::string> load_mapping(const std::filesystem::path& file);

}  // namespace parvolo
