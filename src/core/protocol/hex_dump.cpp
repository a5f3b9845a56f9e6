// Hex dumps and the transmit echo of the serial journal.
#include "core/protocol/hex_dump.hpp"

namespace parvolo {

// Renders device bytes as readable text, either as spaced hex pairs or as an echo with one visible
// character per byte.
std::string hex_dump(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (std::uint8_t b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

std::string tx_echo(std::span<const std::uint8_t> bytes) {
  std::string out = "[TX] ";
  for (std::uint8_t b : bytes) {
    // Bytes from 0x80 up fall through to the dot, so the result stays valid UTF-8: C3 A9 shows as
    // two dots.
    if (b >= 0x20 && b <= 0x7E) {
      out.push_back(static_cast<char>(b));
    } else if (b == 0x09) {
      out += "\u21E5";
    } else if (b == 0x0A) {
      out += "\u240A";
    } else if (b == 0x0D) {
      out += "\u240D";
    } else {
      out.push_back('.');
    }
  }
  return out;
}

}  // namespace parvolo
