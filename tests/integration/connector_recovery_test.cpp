// Device loss in the middle of a frame or a line: whatever the reader had of
// it is dropped, so nothing after the replug merges with it. Each cut is
// written, seen through the reader, and only then is the cable pulled.
#include <algorithm>
#include <filesystem>

#include "core/device/connector.hpp"
#include "core/device/serial.hpp"
#include "core/device/serial_state.hpp"
#include "core/protocol/fdsbin.hpp"
#include "core/protocol/hex_dump.hpp"
#include "support/connector_fixture.hpp"

namespace parvolo {
namespace {

using namespace std::chrono_literals;
using test::PtyDevice;

Bytes frame_for(std::uint8_t ch, std::uint16_t bib) {
  TimingEvent e;
  e.secs = 45'296;
  e.day = 9000;
  e.ms = 7;
  e.ch = ch;
  e.in = 1;
  e.seq = 0x0102;
  e.bib = bib;
  e.status = 0x1A;
  return build_frame(0, 0, encode_timing_event(e));
}

// Its payload holds a DLE (the bib), sent doubled.
const Bytes cut_frame = frame_for(2, 0x10);
// What comes after the replug, after a timing line.
const Bytes probe_frame = frame_for(3, 77);

std::string text(const Bytes& b, std::size_t n) { return std::string(b.begin(), b.begin() + n); }

std::size_t first_dle_of_payload() {
  const auto it = std::find(cut_frame.begin() + 4, cut_frame.end(), dle);
  return static_cast<std::size_t>(it - cut_frame.begin());
}

struct Cut {
  const char* name;
  std::string bytes;  // written before the unplug
};

void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }

const Cut cuts[] = {
    {"frame_DLE", text(cut_frame, 1)},
    {"frame_DLE_STX", text(cut_frame, 2)},
    {"frame_header", text(cut_frame, 4)},
    {"frame_payload", text(cut_frame, 7)},
    {"frame_payload_on_a_stuffed_DLE", text(cut_frame, first_dle_of_payload() + 1)},
    {"frame_after_DLE_ETX", text(cut_frame, cut_frame.size() - 2)},
    {"frame_one_check_byte_short", text(cut_frame, cut_frame.size() - 1)},
    {"line_one_byte", "C"},
    {"line_timing_line_without_its_end", " 0001 C2  12:00:01.2345 00"},
    {"line_near_the_cap", std::string(4000, 'x')},
    {"line_oversize_being_dropped", std::string(5000, 'x')},
    {"line_then_frame_start", "C4" + text(cut_frame, 3)},
};

class ConnectorRecovery : public test::ConnectorFixture, public ::testing::WithParamInterface<Cut> {
 protected:
  // Waits until the reader has handled `n` more bytes than `before`.
  bool wait_handled(std::uint64_t before, std::size_t n) {
    return test::eventually([&] { return managed_.serial->bytes_handled.load() >= before + n; });
  }
};

TEST_P(ConnectorRecovery, ACutFrameOrLineNeverMergesWithWhatFollowsTheReplug) {
  const auto link = use_by_id() / "usb-FDS_T-Box_77-if00";
  auto device = std::make_unique<PtyDevice>();
  std::filesystem::create_symlink(device->path(), link);
  ASSERT_EQ(start(link.string()), "ok:null");
  ASSERT_TRUE(device->wait_host(true));

  const std::uint64_t before = managed_.serial->bytes_handled.load();
  device->write(GetParam().bytes);
  ASSERT_TRUE(wait_handled(before, GetParam().bytes.size())) << "the reader never took the cut bytes";
  device->unplug();

  auto back = std::make_unique<PtyDevice>();
  test::point_link(link, back->path());
  ASSERT_TRUE(back->wait_host(true, 10s));
  drain();

  // The first line after the replug is whole: nothing of a cut line is
  // prefixed to it, and no cut frame swallows it.
  back->write(std::string("C1\r"));
  const auto line = next_event_json();
  ASSERT_TRUE(line);
  EXPECT_EQ((*line)["payload"]["ascii"], "C1");
  const auto line_pulse = next_event_json();
  ASSERT_TRUE(line_pulse);
  EXPECT_EQ((*line_pulse)["type"], "pulse");
  EXPECT_EQ((*line_pulse)["payload"]["channel"], 1);

  // Then a frame is whole and valid.
  back->write(probe_frame);
  const nlohmann::json shown = {{"type", "serial"},
                                {"payload",
                                 {{"len", probe_frame.size()},
                                  {"ascii", "[FRAME RX] " + describe_frame(*check_frame(probe_frame))},
                                  {"hex", hex_dump(probe_frame)}}}};
  EXPECT_EQ(next_event_json(), shown);
  const auto frame_pulse = next_event_json();
  ASSERT_TRUE(frame_pulse);
  EXPECT_EQ((*frame_pulse)["type"], "pulse");
  EXPECT_EQ((*frame_pulse)["payload"]["channel"], 3);
  EXPECT_EQ(next_event(100ms), std::nullopt) << "nothing else came out";
}

INSTANTIATE_TEST_SUITE_P(Cuts, ConnectorRecovery, ::testing::ValuesIn(cuts),
                         [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace parvolo
