// The live timing port is ours alone and nothing done in the window changes
// it: the real parvolo-bridge, with a stand-in enumeration that lists two
// pseudo-terminals, runs the connector on one at 19200 baud while the port
// is listed, written to by panel_write_frames and locked by another process.
#include <fstream>
#include <sstream>

#include <sys/file.h>

#include "support/bridge_process.hpp"
#include "support/connector_fixture.hpp"

namespace parvolo {
namespace {

using namespace std::chrono_literals;
using test::PtyDevice;

// Whether an exclusive flock on `path` is refused, tried as any careful
// program would (and given back at once when granted).
bool flock_refused(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EBUSY;  // TIOCEXCL, for a program that is not root
  const bool refused = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return refused;
}

std::size_t modem_requests(const std::string& log, const std::string& path) {
  std::ifstream in(log);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(path + " ", 0) == 0) ++n;
  }
  return n;
}

std::string label_of(const std::string& list_answer, const std::string& path) {
  const auto labels = nlohmann::json::parse(list_answer.substr(3));
  for (const auto& l : labels) {
    const std::string label = l;
    if (label == path || label.rfind(path + " ", 0) == 0) return label;
  }
  return "<not listed>";
}

TEST(PortSafety, NothingDoneInTheWindowChangesTheLiveTimingPort) {
  PtyDevice timing;  // the connector's
  PtyDevice other;   // a free port beside it
  other.set_speed(B4800);
  test::TempDir dir;
  const std::string ioctl_log = (dir.path() / "ioctl.log").string();
  test::BridgeProcess bridge(test::fake_serial({timing.path(), other.path()}, {{"PARVOLO_FAKE_IOCTL_LOG", ioctl_log}}));
  ASSERT_TRUE(bridge.running());

  // Listing before the connector runs: nothing busy, nothing touched.
  auto listed = bridge.invoke("list_serial_ports");
  ASSERT_EQ(listed.rfind("ok:", 0), 0u) << listed;
  EXPECT_EQ(label_of(listed, timing.path()), timing.path());
  EXPECT_EQ(label_of(listed, other.path()), other.path());
  EXPECT_EQ(other.speed(), B4800);
  EXPECT_EQ(modem_requests(ioctl_log, other.path()), 0u);

  ASSERT_EQ(bridge.invoke("start_connector", {{"port", timing.path()}, {"dtrOnConnect", false}}), "ok:null");
  ASSERT_TRUE(timing.wait_host(true));
  EXPECT_EQ(timing.speed(), B19200);
  const std::size_t at_start = modem_requests(ioctl_log, timing.path());  // DTR set at open, then off

  struct Case {
    const char* name;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"list the ports",
       [&] {
         const auto answer = bridge.invoke("list_serial_ports");
         ASSERT_EQ(answer.rfind("ok:", 0), 0u) << answer;
         EXPECT_EQ(label_of(answer, timing.path()), timing.path() + " [BUSY]");
         EXPECT_EQ(label_of(answer, other.path()), other.path());
       }},
      {"panel_write_frames on it at 38400",
       [&] {
         const nlohmann::json args = {{"portName", timing.path()}, {"baud", 38400}, {"data", "PANEL"}};
         EXPECT_EQ(bridge.invoke("panel_write_frames", args), "error:Device or resource busy");
       }},
      {"an exclusive flock from another process", [&] { EXPECT_TRUE(flock_refused(timing.path())); }},
      {"a second bridge connects to it",
       [&] {
         test::BridgeProcess second(test::fake_serial({}, {{"PARVOLO_FAKE_IOCTL_LOG", ioctl_log}}));
         ASSERT_TRUE(second.running());
         EXPECT_EQ(second.invoke("start_connector", {{"port", timing.path()}}),
                   "error:Serial open error on " + timing.path() + ": Device or resource busy");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_EQ(timing.speed(), B19200);
    EXPECT_EQ(modem_requests(ioctl_log, timing.path()), at_start) << "DTR touched";
    EXPECT_TRUE(flock_refused(timing.path()));
    EXPECT_TRUE(timing.host_open());
    EXPECT_FALSE(timing.has_input()) << "bytes written to the timing port";
  }
  EXPECT_EQ(other.speed(), B4800);
  EXPECT_EQ(modem_requests(ioctl_log, other.path()), 0u);

  // A free port is the panel's to set up: the same call changes it.
  const nlohmann::json panel = {{"portName", other.path()}, {"baud", 38400}, {"data", "PANEL"}};
  EXPECT_EQ(bridge.invoke("panel_write_frames", panel), "ok:null");
  EXPECT_EQ(other.speed(), B38400);

  // Stopped, the port is free again at once: listed without the busy mark
  // right after the stop's answer, before anything else is waited for.
  ASSERT_EQ(bridge.invoke("stop_connector"), "ok:null");
  EXPECT_EQ(label_of(bridge.invoke("list_serial_ports"), timing.path()), timing.path());
  EXPECT_FALSE(flock_refused(timing.path()));
  EXPECT_FALSE(timing.host_open());
}

// The hold ends with the run: once Disconnect has answered, the port is free
// (although the stopped reader lets go of it on its own strand), so Connect
// at once reopens it.
class HoldLifetime : public test::ConnectorFixture {};

TEST_F(HoldLifetime, StopThenStartAtOnceReopens) {
  PtyDevice device;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(start(device.path()), "ok:null");
    EXPECT_TRUE(flock_refused(device.path()));
    ASSERT_EQ(call("stop_connector"), "ok:null");
    EXPECT_FALSE(flock_refused(device.path()));
    EXPECT_FALSE(device.host_open());
  }
}

}  // namespace
}  // namespace parvolo
