// The wire form of a bus text: one unmasked WebSocket text frame, its length
// in the shortest of the three forms of RFC 6455.
#include "core/bus/ws_wire.hpp"

#include <string>

#include <gtest/gtest.h>

namespace parvolo {
namespace {

TEST(WsWire, OneTextFrameWithTheShortestLengthForm) {
  struct Case {
    std::size_t size;
    std::string header;
  };
  const Case cases[] = {
      {0, std::string("\x81\x00", 2)},
      {125, "\x81\x7D"},
      {126, std::string("\x81\x7E\x00\x7E", 4)},
      {65535, "\x81\x7E\xFF\xFF"},
      {65536, std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string text(c.size, 'x');
    EXPECT_EQ(ws_text_frame(text), c.header + text);
  }
}

}  // namespace
}  // namespace parvolo
