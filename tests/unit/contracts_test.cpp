// The fixtures shared with the window hold for the back end: each port label
// is what it writes from the row's fields, each FDS frame what it builds and
// how it reads it.
#include <gtest/gtest.h>

#include "core/device/serial.hpp"
#include "core/device/simulators.hpp"
#include "core/protocol/fdsbin.hpp"
#include "core/protocol/hex_dump.hpp"
#include "support/contracts.hpp"

namespace parvolo {
namespace {

std::optional<std::string> text_or_none(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

TEST(PortLabelContract, EachLabelFromItsFields) {
  const auto rows = test::contract("port_labels.json").at("ports");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    const std::string label = row.at("label");
    SCOPED_TRACE(label);
    const std::string path = row.at("path");
    const bool busy = row.at("busy");
    if (const auto& pid = row.at("simulatorPid"); !pid.is_null()) {
      EXPECT_EQ(simulator_label({pid.get<long>(), path}, busy), label);
    } else {
      const auto product = text_or_none(row.at("product"));
      const PortInfo port{.name = path,
                          .busy = busy,
                          .usb = product.has_value(),
                          .usb_product = product,
                          .link = text_or_none(row.at("link"))};
      EXPECT_EQ(port_label(port), label);
    }
    // What the window sends back for the port is its path, as it stands.
    EXPECT_EQ(sanitize_port_arg(path), path);
  }
}

// Set-up frames (flag 0) go out as they are, checked over sequence, flag and
// payload; read-back frames (flag 2) are built here, payload stuffed and
// checked alone, and read back by the frame check.
TEST(FdsFrameContract, BytesChecksAndPayloads) {
  const auto rows = test::contract("fds_frames.json").at("frames");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.at("what").get<std::string>());
    const auto sequence = row.at("seq").get<std::uint8_t>();
    const auto flag = row.at("flag").get<std::uint8_t>();
    const Bytes payload = test::hex_bytes(row.at("payload").get<std::string>());
    const Bytes bytes = test::hex_bytes(row.at("bytes").get<std::string>());
    const std::size_t n = bytes.size();
    ASSERT_GE(n, 8u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{dle, stx, sequence, flag}));
    EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end() - 2), (Bytes{dle, etx}));
    const ByteView body = ByteView(bytes).subspan(4, n - 8);
    const Lrc lrc = lrc_of(flag == 2 ? body : ByteView(bytes).subspan(2, n - 6));
    EXPECT_EQ(bytes[n - 2], lrc.lrc2);
    EXPECT_EQ(bytes[n - 1], lrc.lrc1);
    if (flag == 2) {
      EXPECT_EQ(hex_dump(build_frame(sequence, flag, payload)), row.at("bytes").get<std::string>());
      EXPECT_EQ(unstuff(body), payload);
      EXPECT_EQ(check_frame(bytes), payload);
    } else {
      EXPECT_EQ(Bytes(body.begin(), body.end()), payload);
    }
    // A DLE in the header or an unstuffed payload does not cut it apart.
    Framer framer;
    std::vector<Bytes> frames;
    framer.feed(bytes, frames);
    EXPECT_EQ(frames, std::vector<Bytes>{bytes});
  }
}

}  // namespace
}  // namespace parvolo
