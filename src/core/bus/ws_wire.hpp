// A bus text as it goes on the wire: one WebSocket text frame, unmasked as a
// server's frames are, so every client gets the same bytes.
#pragma once

#include <string>
#include <string_view>

namespace parvolo {

std::string ws_text_frame(std::string_view text);

}  // namespace parvolo
