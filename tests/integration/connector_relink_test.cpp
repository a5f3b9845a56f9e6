// A USB adapter pulled and put back under another kernel name: the connector,
// started on the kernel name, holds on to the port's by-id link and reopens
// through it, never through the old kernel name another device may take.
// Without a link it takes back only the same device at the old name: same
// device number and, for USB, the same serial number.
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>

#include "core/device/connector.hpp"
#include "support/bridge_process.hpp"
#include "support/connector_fixture.hpp"
#include "support/log_capture.hpp"

namespace parvolo {
namespace {

using namespace std::chrono_literals;
using test::PtyDevice;
namespace fs = std::filesystem;

class ConnectorRelink : public test::ConnectorFixture {
 protected:
  fs::path by_id_ = use_by_id();
  fs::path link_ = by_id_ / "usb-FDS_T-Box_1234-if00";
  test::LogCapture log_;

  void point_link_at(const std::string& device) { test::point_link(link_, device); }

  std::size_t log_count(const std::string& part) {
    std::size_t n = 0;
    for (const auto& m : log_.messages("parvolo")) n += m.find(part) != std::string::npos;
    return n;
  }

  bool log_has(const std::string& part, std::chrono::milliseconds timeout = 10s) {
    return test::eventually([&] { return log_count(part) > 0; }, timeout);
  }

  // Every bus text until now that is not a runningTime tick.
  std::vector<std::string> events_so_far() {
    std::vector<std::string> out;
    while (auto text = next_event(0ms)) out.push_back(*text);
    return out;
  }

  // A timing line from `device` comes out as its own line and pulse, and
  // nothing else came before them.
  void expect_pulse_on(const PtyDevice& device, int channel) {
    const std::string line = "C" + std::to_string(channel);
    device.write(line + "\r");
    const auto shown = next_event_json();
    ASSERT_TRUE(shown);
    EXPECT_EQ((*shown)["payload"]["ascii"], line);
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
  EXPECT_EQ(health()["cameBackAs"], nullptr);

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
  EXPECT_EQ(health()["cameBackAs"], back->path()) << "the window is told too";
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

// Our adapter is pulled, another device takes its old kernel name and talks
// at once, ours comes back under a new name: the other one is never opened
// and nothing it sends reaches the bus.
TEST_F(ConnectorRelink, AnotherDeviceOnTheOldKernelNameIsNeverRead) {
  // Kernel names of the test's own; the by-id link leads through one, as
  // udev's relative links do.
  const fs::path dev = dir_.path() / "dev";
  fs::create_directories(dev);
  auto ours = std::make_unique<PtyDevice>();
  fs::create_symlink(ours->path(), dev / "ttyUSB0");
  point_link_at("../../dev/ttyUSB0");
  ASSERT_EQ(start((dev / "ttyUSB0").string()), "ok:null");
  ASSERT_TRUE(ours->wait_host(true));
  expect_pulse_on(*ours, 1);

  // Pulled: its link goes with it.
  fs::remove(link_);
  ours->unplug();
  ASSERT_TRUE(wait_state("reconnecting"));
  PtyDevice other;
  other.write(std::string("C9\r"));
  test::point_link(dev / "ttyUSB0", other.path());
  EXPECT_FALSE(other.wait_host(true, 1500ms)) << "the old kernel name was opened";  // three 500 ms rounds
  auto back = std::make_unique<PtyDevice>();
  test::point_link(dev / "ttyUSB1", back->path());
  point_link_at("../../dev/ttyUSB1");

  ASSERT_TRUE(back->wait_host(true));
  expect_pulse_on(*back, 2);
  EXPECT_FALSE(other.host_open()) << "the old kernel name was opened";
  for (const auto& e : events_so_far()) EXPECT_EQ(e.find("C9"), std::string::npos) << e;
}

// With no by-id link, another device at the started path (another device
// number) is left closed, said once; ours, back at its device number, is
// taken again.
TEST_F(ConnectorRelink, WithoutALinkOnlyTheSameDeviceIsTakenBackAtTheStartedPath) {
  const fs::path name = dir_.path() / "ttyACM0";
  // Made first, so that it never gets the number ours gives back.
  PtyDevice other;
  auto ours = std::make_unique<PtyDevice>();
  const std::string ours_path = ours->path();
  fs::create_symlink(ours_path, name);
  ASSERT_EQ(start(name.string()), "ok:null");
  ASSERT_TRUE(ours->wait_host(true));
  expect_pulse_on(*ours, 1);

  ours->unplug();
  ASSERT_TRUE(wait_state("reconnecting"));
  other.write(std::string("C9\r"));
  test::point_link(name, other.path());
  const std::string refused = "un autre périphérique est sur " + name.string();
  ASSERT_TRUE(log_has(refused));
  EXPECT_NE(health()["lastError"].get<std::string>().find("another device on " + name.string()), std::string::npos);
  EXPECT_FALSE(test::eventually([&] { return log_count(refused) > 1; }, 1500ms)) << "said again on a later round";
  EXPECT_FALSE(other.host_open());

  auto back = test::pty_at(ours_path);
  ASSERT_TRUE(back) << ours_path << " stayed taken";
  test::point_link(name, ours_path);
  ASSERT_TRUE(back->wait_host(true));
  expect_pulse_on(*back, 2);
  EXPECT_FALSE(other.host_open());
  for (const auto& e : events_so_far()) EXPECT_EQ(e.find("C9"), std::string::npos) << e;
}

// A USB adapter with no by-id link (the bridge finds none for a
// pseudo-terminal) is taken back at its old name only with its own serial
// number: the stand-in serial library says which adapter sits there.
TEST(ConnectorRelinkUsb, AnotherAdapterAtTheSameDeviceNumberIsLeftClosed) {
  test::TempDir dir;
  const fs::path usb = dir.path() / "usb";
  const auto adapter_at = [&](const std::string& path, const std::string& serial) {
    std::ofstream(dir.path() / "usb.new") << path << " " << serial << "\n";
    fs::rename(dir.path() / "usb.new", usb);
  };
  auto ours = std::make_unique<PtyDevice>();
  const std::string path = ours->path();
  adapter_at(path, "FT1234");
  test::BridgeProcess bridge(test::fake_serial({path}, {{"PARVOLO_FAKE_USB", usb.string()}}));
  ASSERT_TRUE(bridge.running());
  const auto health = [&] {
    const std::string answer = bridge.invoke("device_health");
    EXPECT_TRUE(answer.starts_with("ok:")) << answer;
    return nlohmann::json::parse(answer.substr(3));
  };
  ASSERT_EQ(bridge.invoke("start_connector", {{"port", path}}), "ok:null");
  ASSERT_TRUE(ours->wait_host(true));
  ours->unplug();
  ASSERT_TRUE(test::eventually([&] { return health()["state"] == "reconnecting"; })) << health().dump();

  // Another adapter of the same make, at the same name and device number.
  adapter_at(path, "FT9999");
  auto other = test::pty_at(path);
  ASSERT_TRUE(other) << path << " stayed taken";
  std::string error;
  ASSERT_TRUE(test::eventually([&] {
    const auto s = health();
    error = s["lastError"].is_string() ? s["lastError"].get<std::string>() : "";
    return error.find("another device on") != std::string::npos;
  })) << error;
  EXPECT_NE(error.find("serial FT9999"), std::string::npos) << error;
  EXPECT_NE(error.find("serial FT1234"), std::string::npos) << error;
  EXPECT_FALSE(other->host_open());

  // Ours after all: taken.
  adapter_at(path, "FT1234");
  EXPECT_TRUE(other->wait_host(true, 10s));
  EXPECT_EQ(health()["state"], "connected");
}

}  // namespace
}  // namespace parvolo
