// The connector against the real tbox-sim process: impulses in each
// protocol, set-up frames that switch it, read-backs it answers, a pulled
// and restored device, and the port it offers to the port list.
#include <algorithm>
#include <csignal>
#include <filesystem>

#include <fmt/format.h>
#include <sys/wait.h>

#include "core/device/serial.hpp"
#include "core/protocol/clock.hpp"
#include "core/protocol/fdsbin.hpp"
#include "core/protocol/hex_dump.hpp"
#include "support/connector_fixture.hpp"
#include "support/contracts.hpp"

namespace parvolo {
namespace {

using namespace std::chrono_literals;

// tbox-sim as a child process: commands on its stdin, its lines from stdout.
class SimProcess {
 public:
  // `runtime_dir` stands for $XDG_RUNTIME_DIR, where it announces its port.
  SimProcess(std::vector<std::string> args, const std::filesystem::path& runtime_dir) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string exe = std::string(PARVOLO_BIN_DIR) + "/tbox-sim";
    args.insert(args.begin(), exe);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }

  ~SimProcess() {
    if (pid_ > 0) {
      send("quit");
      (void)wait_exit(2s);
    }
    if (pid_ > 0) kill(SIGKILL);
    ::close(stdin_);
    ::close(stdout_);
  }

  pid_t pid() const { return pid_; }

  bool wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (::waitpid(pid_, nullptr, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    pid_ = -1;
    return true;
  }

  void kill(int signal) {
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  void send(const std::string& command) {
    const std::string line = command + "\n";
    (void)!::write(stdin_, line.data(), line.size());
  }

  // The next line that starts with `prefix`, skipping others.
  std::optional<std::string> line_starting(std::string_view prefix, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (auto nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n')) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (line.rfind(prefix, 0) == 0) return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
};

class TboxSim : public test::ConnectorFixture {
 protected:
  std::filesystem::path link_ = dir_.path() / "tbox";
  SimProcess sim_{{"--link", link_.string()}, dir_.path()};
  std::string port_;

  void SetUp() override {
    // Where the simulator announces its port, as the bridge and it share
    // $XDG_RUNTIME_DIR.
    app_->simulators_dir = dir_.path() / "parvolo";
    const auto port = sim_.line_starting("port ");
    ASSERT_TRUE(port);
    port_ = port->substr(5);
    ASSERT_EQ(sim_.line_starting("link "), "link " + link_.string());
    // The run follows a simulator it knows of when it starts.
    ASSERT_TRUE(sim_.line_starting("announced "));
    ASSERT_EQ(start(link_.string()), "ok:null");
    drain();
  }

  // The pulse after the serial message of the next impulse.
  std::optional<nlohmann::json> impulse_pulse(const std::string& command) {
    sim_.send(command);
    for (int i = 0; i < 4; ++i) {
      auto j = next_event_json();
      if (!j) return std::nullopt;
      if ((*j)["type"] == "pulse") return (*j)["payload"];
    }
    return std::nullopt;
  }
};

TEST_F(TboxSim, ImpulsesInEachProtocolBecomePulses) {
  const std::uint64_t before = local_clock_ms() - 1000;
  auto fds = impulse_pulse("impulse 3 2");
  ASSERT_TRUE(fds);
  EXPECT_EQ((*fds)["node"], "3");
  EXPECT_EQ((*fds)["channel"], 3);
  EXPECT_EQ((*fds)["input"], 2);
  EXPECT_EQ((*fds)["resends"], "1");
  // The device clock is local wall time: the event time is "now".
  EXPECT_GE((*fds)["timeTicks"].get<std::uint64_t>(), before);
  EXPECT_LE((*fds)["timeTicks"].get<std::uint64_t>(), local_clock_ms() + 1000);
  // The connector's read request reached the device.
  EXPECT_TRUE(sim_.line_starting("rx " + hex_dump(read_request_frame(2))));

  // First ALGE set-up frame of a page: protocol 3.
  ASSERT_EQ(call("serial_write_bytes", R"({"data":[16,2,1,0,2,60,0,3,16,3,197,66]})"), "ok:null");
  EXPECT_TRUE(sim_.line_starting("rx 10 02 01 00 02 3C 00 03 10 03 C5 42"));
  EXPECT_TRUE(sim_.line_starting("protocol alge"));
  auto alge = impulse_pulse("impulse 1");
  ASSERT_TRUE(alge);
  EXPECT_EQ((*alge)["node"], "3");
  EXPECT_EQ((*alge)["channel"], 1);
  EXPECT_FALSE(alge->contains("input"));

  sim_.send("protocol thcom08");
  auto thcom = impulse_pulse("impulse 4");
  ASSERT_TRUE(thcom);
  EXPECT_EQ((*thcom)["node"], "4");
  EXPECT_EQ((*thcom)["channel"], 4);
}

TEST_F(TboxSim, AnswersReadBackFrames) {
  // Read-back of parameter 16, index 0, as the window sends it on connect.
  const auto rows = test::contract("fds_frames.json").at("frames");
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [](const auto& r) { return r.at("what") == "read-back of parameter 16 index 0"; });
  ASSERT_NE(row, rows.end());
  const std::string bytes = row->at("bytes");
  const nlohmann::json data = {{"data", test::hex_bytes(bytes)}};
  ASSERT_EQ(call("serial_write_bytes", data.dump()), "ok:null");
  EXPECT_TRUE(sim_.line_starting("rx " + bytes));
  std::optional<nlohmann::json> answer;
  for (int i = 0;
       i < 4 && !(answer && (*answer)["payload"]["ascii"].get<std::string>().find("ParamResp") != std::string::npos);
       ++i) {
    answer = next_event_json();
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["payload"]["ascii"], "[FRAME RX] [FDS] ParamResp id=16 data=[00, 01, 00, 4F]");
}

TEST_F(TboxSim, RecoversWhenTheDeviceIsUnpluggedAndReplugged) {
  ASSERT_TRUE(impulse_pulse("impulse 2"));
  sim_.send("unplug");
  ASSERT_TRUE(sim_.line_starting("unplugged"));
  // Another pseudo-terminal takes the old number: the simulator comes back
  // under a new one, and the connector finds it through its announcement.
  ASSERT_TRUE(wait_state("reconnecting"));
  const auto taken = test::pty_at(port_);
  ASSERT_TRUE(taken) << port_ << " stayed taken";
  sim_.send("replug");
  ASSERT_TRUE(sim_.line_starting("port "));
  // The sim drops what it would send while no host holds the port; once the
  // connector has followed the simulator to its new port, impulses arrive
  // again.
  std::optional<nlohmann::json> pulse;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!pulse && std::chrono::steady_clock::now() < deadline) {
    sim_.send("impulse 2");
    const auto sent = sim_.line_starting("", 2s);
    if (sent && sent->rfind("tx ", 0) == 0) {
      pulse = impulse_pulse("impulse 2");
    } else {
      std::this_thread::sleep_for(50ms);
    }
  }
  ASSERT_TRUE(pulse);
  EXPECT_EQ((*pulse)["channel"], 2);
  EXPECT_GE(std::stoi((*pulse)["resends"].get<std::string>()), 2);
}

// A running simulator offers its port to list_serial_ports, after the system's
// ports and before the --also-list paths; a simulator that quit or was killed
// is no longer offered.
class SimAnnouncements : public test::ConnectorFixture {
 protected:
  std::filesystem::path announced_ = dir_.path() / "parvolo";

  void SetUp() override {
    app_->simulators_dir = announced_;
    app_->also_list = {"/tmp/also"};
  }

  std::vector<std::string> listed() {
    const auto answer = call("list_serial_ports");
    EXPECT_EQ(answer.rfind("ok:", 0), 0u) << answer;
    return nlohmann::json::parse(answer.substr(3)).get<std::vector<std::string>>();
  }

  static std::string port_of(SimProcess& sim) {
    const auto line = sim.line_starting("port ");
    EXPECT_TRUE(line);
    EXPECT_TRUE(sim.line_starting("announced "));
    return line ? line->substr(5) : "";
  }

  static std::size_t files_in(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().filename().string()[0] != '.';
    return n;
  }
};

TEST_F(SimAnnouncements, LiveSimulatorsAreListedAndGoneOnesAreNot) {
  auto a = std::make_unique<SimProcess>(std::vector<std::string>{}, dir_.path());
  auto b = std::make_unique<SimProcess>(std::vector<std::string>{"--protocol", "alge"}, dir_.path());
  const std::string port_a = port_of(*a), port_b = port_of(*b);
  const std::string label_a = fmt::format("{} · tbox-sim simulator (pid {})", port_a, a->pid());
  const std::string label_b = fmt::format("{} · tbox-sim simulator (pid {})", port_b, b->pid());
  const bool a_first = a->pid() < b->pid();

  auto ports = listed();
  ASSERT_GE(ports.size(), 3u);
  EXPECT_EQ(ports.back(), "/tmp/also");
  EXPECT_EQ(ports[ports.size() - 3], a_first ? label_a : label_b);
  EXPECT_EQ(ports[ports.size() - 2], a_first ? label_b : label_a);

  // Connecting to it as the window would (the path before the first blank).
  ASSERT_EQ(start(label_a.substr(0, label_a.find(' '))), "ok:null");
  a->send("impulse 5");
  std::optional<nlohmann::json> pulse;
  for (int i = 0; i < 3 && !(pulse && (*pulse)["type"] == "pulse"); ++i) pulse = next_event_json();
  ASSERT_TRUE(pulse);
  EXPECT_EQ((*pulse)["payload"]["channel"], 5);
  ports = listed();
  EXPECT_NE(std::find(ports.begin(), ports.end(), port_a + " [BUSY]" + label_a.substr(port_a.size())), ports.end());
  call("stop_connector");

  // One quits (its file goes with it), the other is killed (its file stays,
  // and the next listing drops it).
  a->send("quit");
  ASSERT_TRUE(a->wait_exit(5s));
  EXPECT_EQ(files_in(announced_), 1u);
  b->kill(SIGKILL);
  EXPECT_EQ(files_in(announced_), 1u);
  ports = listed();
  EXPECT_EQ(std::find(ports.begin(), ports.end(), label_a), ports.end());
  EXPECT_EQ(std::find(ports.begin(), ports.end(), label_b), ports.end());
  EXPECT_EQ(ports.back(), "/tmp/also");
  EXPECT_EQ(files_in(announced_), 0u) << "the stale announcement was left behind";
}

// An unplugged simulator offers nothing; its replug offers the new port.
TEST_F(SimAnnouncements, FollowsUnplugAndReplug) {
  SimProcess sim({}, dir_.path());
  (void)port_of(sim);
  sim.send("unplug");
  ASSERT_TRUE(sim.line_starting("unplugged"));
  EXPECT_EQ(files_in(announced_), 0u);
  sim.send("replug");
  const std::string second = port_of(sim);
  const auto ports = listed();
  EXPECT_EQ(ports[ports.size() - 2], fmt::format("{} · tbox-sim simulator (pid {})", second, sim.pid()));
}

}  // namespace
}  // namespace parvolo
