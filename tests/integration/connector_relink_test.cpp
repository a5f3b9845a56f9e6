// A USB adapter pulled and put back under another kernel name: the connector,
// started on the kernel name, holds on to the port's by-id link and reopens
// through it, never through the old kernel name another device may take.
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>

#include "core/device/connector.hpp"
#include "support/connector_fixture.hpp"
#include "support/log_capture.hpp"

namespace parvolo {
namespace {

using namespace std::chrono_literals;
using test::PtyDevice;
namespace fs = std::filesystem;

class ConnectorRelink : public test::ConnectorFixture {
 protected:
  fs::path by_id_ = dir_.path() / "serial" / "by-id";
  fs::path link_ = by_id_ / "usb-FDS_T-Box_1234-if00";
  test::LogCapture log_;

  void SetUp() override {
    fs::create_directories(by_id_);
    app_->serial_links = dir_.path() / "serial";
  }

  // As udev does it: the new link replaces the old one in one step.
  void point_link_at(const std::string& device) {
    const auto temp = by_id_ / ".new";
    fs::create_symlink(device, temp);
    fs::rename(temp, link_);
  }

  bool log_has(const std::string& part, std::chrono::milliseconds timeout = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      for (const auto& m : log_.messages("parvolo")) {
        if (m.find(part) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(2ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  nlohmann::json status() {
    const std::string answer = call("connector_status", "{}");
    EXPECT_TRUE(answer.starts_with("ok:")) << answer;
    return nlohmann::json::parse(answer.substr(3));
  }

  void expect_pulse_on(const PtyDevice& device, int channel) {
    device.write(std::string("C") + std::to_string(channel) + "\r");
    ASSERT_TRUE(next_event());  // the serial echo
    const auto pulse = next_event_json();
    ASSERT_TRUE(pulse);
    EXPECT_EQ((*pulse)["type"], "pulse");
    EXPECT_EQ((*pulse)["payload"]["channel"], channel);
  }
};

TEST_F(ConnectorRelink, ADeviceBackUnderAnotherKernelNameIsFoundThroughItsLink) {
  auto device = std::make_unique<PtyDevice>();
  const std::string old_name = device->path();
  point_link_at(old_name);
  ASSERT_EQ(start(old_name), "ok:null");
  ASSERT_TRUE(device->wait_host(true));
  EXPECT_TRUE(log_has(link_.string())) << "the start names the link it holds";
  expect_pulse_on(*device, 1);
  EXPECT_EQ(status()["cameBackAs"], nullptr);

  // The adapter comes back while its old name is still held: it gets a new
  // kernel name, and the link follows it.
  auto back = std::make_unique<PtyDevice>();
  ASSERT_NE(back->path(), old_name);
  point_link_at(back->path());
  device->unplug();
  // Another device takes the freed kernel name: it must be left alone.
  PtyDevice intruder;

  ASSERT_TRUE(back->wait_host(true, 5s)) << "never reopened through the link; log: "
                                         << fmt::format("{}", fmt::join(log_.messages("parvolo"), " | "));
  EXPECT_TRUE(log_has("revenu sous " + back->path())) << "the log names the new kernel name";
  EXPECT_EQ(status()["cameBackAs"], back->path()) << "the window is told too";
  drain();
  expect_pulse_on(*back, 2);
  EXPECT_FALSE(intruder.host_open()) << "the old kernel name was reopened (" << intruder.path() << ")";

  // Writes from the window go to the new one too.
  EXPECT_EQ(call("serial_write_bytes", R"({"data":[65]})"), "ok:null");
  EXPECT_EQ(back->read(1), (std::vector<std::uint8_t>{65}));
}

// Without a by-id link the run reopens what it was started on, as before.
TEST_F(ConnectorRelink, WithoutALinkTheStartedPathIsReopened) {
  auto device = std::make_unique<PtyDevice>();
  const auto other = by_id_ / "usb-Other_9";
  PtyDevice unrelated;
  fs::create_symlink(unrelated.path(), other);
  ASSERT_EQ(start(device->path()), "ok:null");
  ASSERT_TRUE(device->wait_host(true));
  device->unplug();
  ASSERT_TRUE(log_has("périphérique perdu sur " + device->path()));
  EXPECT_FALSE(log_has(" par ", 100ms)) << "no link was held";
  EXPECT_FALSE(unrelated.host_open());
}

}  // namespace
}  // namespace parvolo
