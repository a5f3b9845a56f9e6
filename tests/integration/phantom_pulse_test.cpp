// Every impulse and only impulses, over a real pseudo-terminal: FDS frames
// whose bytes look like timing lines make no pulse of their own, the first
// text lines after FDS traffic all arrive, and a pulse does not wait for the
// read request written after it.
#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

#include "core/bus/listeners.hpp"
#include "core/device/connector.hpp"
#include "core/device/serial.hpp"
#include "core/platform/logging.hpp"
#include "support/connector_fixture.hpp"
#include "support/fds_samples.hpp"

namespace parvolo {
namespace {

using namespace std::chrono_literals;
using test::PtyDevice;

class Impulses : public test::ConnectorFixture {
 protected:
  // Pulses and shown lines (not frames) until `pulses` pulses came, or until
  // the bus stays quiet for `quiet`.
  struct Seen {
    std::vector<nlohmann::json> pulses;
    std::vector<std::string> lines;
  };
  Seen collect(std::size_t pulses, std::chrono::milliseconds quiet = 3s) {
    Seen seen;
    while (seen.pulses.size() < pulses) {
      const auto j = next_event_json(quiet);
      if (!j) break;
      if ((*j)["type"] == "pulse") seen.pulses.push_back((*j)["payload"]);
      if ((*j)["type"] == "serial" && (*j)["payload"]["ascii"].get<std::string>().rfind("[FRAME RX]", 0) != 0) {
        seen.lines.push_back((*j)["payload"]["ascii"]);
      }
    }
    return seen;
  }
};

// Each sample whole, then in two writes cut at every byte. The pty may hand
// the reader both writes at once; the unit tests of DeviceDecoder cut the
// chunks exactly.
TEST_F(Impulses, FdsBytesThatLookLikeLinesMakeNoPulse) {
  PtyDevice device;
  ASSERT_EQ(start(device.path()), "ok:null");
  ASSERT_TRUE(device.wait_host(true));
  const Bytes marker = {'C', '5', '\r'};
  for (const auto& sample : test::phantom_samples()) {
    SCOPED_TRACE(sample.name);
    const Bytes& s = sample.stream;
    for (std::size_t at = 0; at < sample.cut_window(); ++at) {
      SCOPED_TRACE(at == 0 ? "whole" : "cut at " + std::to_string(at));
      if (at == 0) {
        device.write(s);
      } else {
        device.write(Bytes(s.begin(), s.begin() + static_cast<long>(at)));
        device.write(Bytes(s.begin() + static_cast<long>(at), s.end()));
      }
      // A timing line behind the frames closes the round: its pulse is the
      // last one, and nothing from the frames may come between.
      device.write(marker);
      const auto seen = collect(sample.timing_events + 1);
      ASSERT_EQ(seen.pulses.size(), sample.timing_events + 1);
      for (std::size_t i = 0; i < sample.timing_events; ++i) EXPECT_TRUE(seen.pulses[i].contains("input"));
      EXPECT_EQ(seen.pulses.back()["channel"], 5);
      EXPECT_FALSE(seen.pulses.back().contains("input"));
      EXPECT_EQ(seen.lines, std::vector<std::string>{"C5"});
      while (device.has_input()) (void)device.read(4096, 10ms);  // read requests
    }
  }
  EXPECT_EQ(next_event(100ms), std::nullopt);
}

// The device switched from FDS to THCOM08: the three lines after 300 events
// each give their pulse, and the event log holds all 303.
TEST_F(Impulses, NoneLostAtAProtocolSwitch) {
  start_event_recorder(runtime_.executor(), hub_, managed_.shared);
  PtyDevice device;
  ASSERT_EQ(start(device.path()), "ok:null");
  ASSERT_TRUE(device.wait_host(true));
  std::size_t events = 0;
  for (unsigned batch = 0; batch < 15; ++batch) {
    Bytes frames;
    for (unsigned i = 0; i < 20; ++i, ++events) {
      // Event times across the 21:41 minute: many hold CR or LF and a digit.
      const auto e = test::sample_event(static_cast<std::uint8_t>(1 + events % 5),
                                        test::secs_of(21, 41, 0) + static_cast<std::uint32_t>(events / 5),
                                        static_cast<std::uint16_t>(events % 1000));
      const Bytes f = test::event_frame(e);
      frames.insert(frames.end(), f.begin(), f.end());
    }
    device.write(frames);
    const auto seen = collect(20);
    ASSERT_EQ(seen.pulses.size(), 20u);
    EXPECT_TRUE(seen.lines.empty());
    while (device.has_input()) (void)device.read(4096, 10ms);
  }
  device.write(std::string("TN 0001 1 21:42:00.001\r\nTN 0002 2 21:42:00.002\r\nTN 0003 3 21:42:00.003\r\n"));
  const auto seen = collect(3);
  ASSERT_EQ(seen.pulses.size(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(seen.pulses[i]["channel"], i + 1);
    EXPECT_FALSE(seen.pulses[i].contains("input"));
  }
  EXPECT_EQ(seen.lines.size(), 3u);

  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (managed_.shared->lock()->event_log.size() < 303 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  const auto log = managed_.shared->lock()->event_log;
  ASSERT_EQ(log.size(), 303u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto* row = std::get_if<PulseRow>(&log[300 + i]);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->node, std::to_string(i + 1));
  }
}

// When the read request's write gives up on a stalled port, is the pulse of
// its event already on the bus? A log sink asks the moment the write fails.
class WriteFailureWitness : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit WriteFailureWitness(std::unique_ptr<Subscription> bus) : bus_(std::move(bus)) {}

  std::optional<bool> pulse_was_out() {
    std::lock_guard lock(mutex_);
    return answer_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::string_view text(msg.payload.data(), msg.payload.size());
    if (answer_ || text.rfind("READ_PARAM(0x10) write error", 0) != 0) return;
    bool out = false;
    while (auto r = bus_->try_receive()) {
      if (r->text && r->text->rfind(R"({"type":"pulse")", 0) == 0) out = true;
    }
    answer_ = out;
  }
  void flush_() override {}

 private:
  std::unique_ptr<Subscription> bus_;
  std::optional<bool> answer_;  // guarded by the sink's mutex
};

TEST_F(Impulses, ThePulseDoesNotWaitForABlockedReadRequest) {
  PtyDevice device;
  ASSERT_EQ(start(device.path()), "ok:null");
  ASSERT_TRUE(device.wait_host(true));
  // Nobody reads the device side: fill the way to it until writes time out.
  const nlohmann::json fill = {{"data", std::vector<int>(64 * 1024, 0x41)}};
  ASSERT_EQ(call("serial_write_bytes", fill.dump()), "error:Connection timed out");
  drain();

  auto dist = std::dynamic_pointer_cast<spdlog::sinks::dist_sink_mt>(log_serve()->sinks().front());
  ASSERT_TRUE(dist);
  auto witness = std::make_shared<WriteFailureWitness>(hub_->subscribe());
  dist->add_sink(witness);
  device.write(test::event_frame(test::sample_event(2, test::secs_of(12, 0, 0))));

  std::optional<nlohmann::json> pulse;
  while (auto j = next_event_json()) {
    if ((*j)["type"] == "pulse") {
      pulse = j;
      break;
    }
  }
  ASSERT_TRUE(pulse);
  EXPECT_EQ((*pulse)["payload"]["channel"], 2);
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (!witness->pulse_was_out() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  dist->remove_sink(witness);
  ASSERT_TRUE(witness->pulse_was_out()) << "the read request's write did not fail";
  EXPECT_TRUE(*witness->pulse_was_out());
}

}  // namespace
}  // namespace parvolo
