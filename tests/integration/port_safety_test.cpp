// The live timing port is ours alone and nothing done in the window changes
// it: the real parvolo-bridge, with a stand-in enumeration that lists two
// pseudo-terminals, runs the connector on one at 19200 baud while the port
// is listed, written to by panel_write_frames and locked by another process.
#include <csignal>
#include <fstream>
#include <sstream>

#include <sys/file.h>
#include <sys/wait.h>

#include "support/connector_fixture.hpp"
#include "support/http_client.hpp"

namespace parvolo {
namespace {

using namespace std::chrono_literals;
using test::PtyDevice;

class BridgeProcess {
 public:
  BridgeProcess(const std::vector<std::string>& listed, const std::string& ioctl_log) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string exe = std::string(PARVOLO_BIN_DIR) + "/parvolo-bridge";
    std::string ports;
    for (const auto& p : listed) ports += (ports.empty() ? "" : ":") + p;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::setenv("LD_PRELOAD", PARVOLO_FAKE_SERIALPORT, 1);
      ::setenv("PARVOLO_FAKE_PORTS", ports.c_str(), 1);
      ::setenv("PARVOLO_FAKE_IOCTL_LOG", ioctl_log.c_str(), 1);
      ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
      ::execl(exe.c_str(), exe.c_str(), "--control-port", "0", "--ws-port", "0", "--http-port", "0", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    stdout_ = out[0];
    control_port_ = read_control_port();
  }

  ~BridgeProcess() {
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 300 && ::waitpid(pid_, nullptr, WNOHANG) != pid_; ++i) std::this_thread::sleep_for(10ms);
    if (::kill(pid_, 0) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(stdout_);
  }

  bool running() const { return control_port_ != 0; }

  // "ok:<json>" or "error:<text>", as the page sees the answer.
  std::string invoke(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) const {
    const std::string body = args.dump();
    const std::string request = "POST /invoke/" + name +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(control_port_) +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
    const auto reply = test::http_raw(control_port_, request, 10s);
    if (reply.status == 200) return "ok:" + reply.body;
    const auto error = nlohmann::json::parse(reply.body, nullptr, false);
    return "error:" + (error.is_object() && error.contains("error") ? error["error"].get<std::string>() : reply.body);
  }

 private:
  unsigned short read_control_port() const {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
      if (n <= 0) return 0;
      seen.append(buffer, static_cast<std::size_t>(n));
      const auto at = seen.find("control: http://127.0.0.1:");
      if (at != std::string::npos && seen.find('/', at + 26) != std::string::npos) {
        return static_cast<unsigned short>(std::stoul(seen.substr(at + 26)));
      }
    }
    return 0;
  }

  pid_t pid_ = -1;
  int stdout_ = -1;
  unsigned short control_port_ = 0;
};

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
  BridgeProcess bridge({timing.path(), other.path()}, ioctl_log);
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
         BridgeProcess second({}, ioctl_log);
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

  // Stopped, the port is free again.
  ASSERT_EQ(bridge.invoke("stop_connector"), "ok:null");
  ASSERT_TRUE(timing.wait_host(false));
  EXPECT_FALSE(flock_refused(timing.path()));
  EXPECT_EQ(label_of(bridge.invoke("list_serial_ports"), timing.path()), timing.path());
}

// The hold ends with the run: Disconnect then Connect at once finds the port
// free, although the stopped reader lets go of it on its own strand.
class HoldLifetime : public test::ConnectorFixture {};

TEST_F(HoldLifetime, StopThenStartAtOnceReopens) {
  PtyDevice device;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(start(device.path()), "ok:null");
    EXPECT_TRUE(flock_refused(device.path()));
    ASSERT_EQ(call("stop_connector"), "ok:null");
  }
  ASSERT_TRUE(device.wait_host(false));
  EXPECT_FALSE(flock_refused(device.path()));
}

}  // namespace
}  // namespace parvolo
