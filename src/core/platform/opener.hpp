// Hands an address or a path to the system's default opener.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace parvolo {

// Opens `target` (a web address or a folder) with what the system chooses:
// xdg-open (found on PATH) on Linux, /usr/bin/open on macOS, the shell on
// Windows. Fails when the opener cannot start or reports failure; the text
// says which. Linux and macOS: opener_posix.cpp; Windows: opener_windows.cpp.
std::expected<void, std::string> open_with_system(std::string_view target);

}  // namespace parvolo
