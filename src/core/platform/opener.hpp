// Hands an address or a path to the system's default opener.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace parvolo {

// xdg-open (found on PATH) on Linux, /usr/bin/open on macOS.
std::string_view system_opener();

// Runs `program` with `target` as its single argument (never through a
// shell), standard input and output on /dev/null, and waits for it. Fails
// when it cannot start or exits other than 0; the text says which.
std::expected<void, std::string> run_opener(std::string_view program, std::string_view target);

inline std::expected<void, std::string> open_with_system(std::string_view target) {
  return run_opener(system_opener(), target);
}

}  // namespace parvolo
