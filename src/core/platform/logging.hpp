// The diagnostic log: fichierlog.txt.log in the log directory, one line per
// record as [date][time][target][LEVEL] message, in UTC.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace parvolo {

inline constexpr const char* log_file_name = "fichierlog.txt.log";
inline constexpr std::uintmax_t log_size_limit = 40'000;

// Creates the folder, applies the size rule (a file over the limit at start is
// replaced by an empty one) and opens the file for appending. Records logged
// before this are lost.
std::expected<void, std::string> setup_logging(const std::filesystem::path& dir);

// Target "parvolo": commands, connector, listeners.
spdlog::logger* log_main();
// Target "parvolo::serve": the static HTTP server.
spdlog::logger* log_serve();

}  // namespace parvolo
