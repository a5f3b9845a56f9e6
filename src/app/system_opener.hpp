// Hands an address to the desktop's default opener.
#pragma once

#include <expected>
#include <string>

namespace parvolo {

// Starts xdg-open with the address as its single argument (no shell) and does
// not wait for it.
std::expected<void, std::string> open_with_system(const std::string& url);

}  // namespace parvolo
