// How device bytes are shown in `serial` messages: the hex dump and the
// echo of transmitted bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace parvolo {

// "10 02 AB": two upper-case digits per byte, single spaces.
std::string hex_dump(std::span<const std::uint8_t> bytes);

// "[TX] " and one character per written byte by the echo table.
std::string tx_echo(std::span<const std::uint8_t> bytes);

}  // namespace parvolo
