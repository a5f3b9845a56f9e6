// ws_text_frame: the frame header of RFC 6455 section 5.2, then the text.
#include "core/bus/ws_wire.hpp"

#include <cstdint>

namespace parvolo {

std::string ws_text_frame(std::string_view text) {
  const std::uint64_t size = text.size();
  std::string frame;
  frame.reserve(10 + text.size());
  frame += '\x81';  // FIN, text
  int length_bytes = 0;
  if (size < 126) {
    frame += static_cast<char>(size);
  } else if (size <= 0xFFFF) {
    frame += '\x7E';
    length_bytes = 2;
  } else {
    frame += '\x7F';
    length_bytes = 8;
  }
  for (int i = length_bytes - 1; i >= 0; --i) frame += static_cast<char>((size >> (8 * i)) & 0xFF);
  frame += text;
  return frame;
}

}  // namespace parvolo
