// Starting, driving and stopping the bridge process.
#include "support/bridge_process.hpp"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/http_client.hpp"

namespace parvolo::test {

using namespace std::chrono_literals;

// Launches the bridge as a child process, learns its control port from its standard output and
// sends it commands over HTTP. Construction forks, execs and then blocks until the port is
// announced or the wait fails; `invoke` needs that port, so `running()` should be checked first.
// Destruction ends and reaps the child. `fake_serial` only prepares the environment that the
// constructor applies in the child.
BridgeOptions fake_serial(const std::vector<std::string>& listed,
                          std::vector<std::pair<std::string, std::string>> env) {
  std::string ports;
  // {"/dev/a", "/dev/b"} becomes "/dev/a:/dev/b"; an empty list gives an empty string.
  for (const auto& p : listed) ports += (ports.empty() ? "" : ":") + p;
  env.emplace_back("LD_PRELOAD", PARVOLO_FAKE_SERIALPORT);
  env.emplace_back("PARVOLO_FAKE_PORTS", ports);
  return {.args = {}, .env = std::move(env)};
}

BridgeProcess::BridgeProcess(const BridgeOptions& options) {
  int out[2];
  // Close-on-exec drops both original ends in the child; the copy dup2 puts on stdout survives.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string exe = std::string(PARVOLO_BIN_DIR) + "/parvolo-bridge";
  std::vector<std::string> args = {exe, "--control-port", "0", "--ws-port", "0", "--http-port", "0"};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // These pointers reach into `args`, which must not change before execv.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // With the parent's write end closed, a child that exits early shows as end of file.
  stdout_ = out[0];
  control_port_ = read_control_port();
}

BridgeProcess::~BridgeProcess() {
  ::kill(pid_, SIGTERM);
  // Up to 300 waits of 10 ms, about 3 s, for a clean exit.
  for (int i = 0; i < 300 && ::waitpid(pid_, nullptr, WNOHANG) != pid_; ++i) std::this_thread::sleep_for(10ms);
  // Fails once the loop has reaped the child, so only a survivor is killed.
  if (::kill(pid_, 0) == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(stdout_);
}

std::string BridgeProcess::invoke(const std::string& name, const nlohmann::json& args) const {
  const std::string body = args.dump();
  const std::string request = "POST /invoke/" + name + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(control_port_) +
                              "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body;
  const auto reply = http_raw(control_port_, request, 10s);
  if (reply.status == 200) return "ok:" + reply.body;
  // Without exceptions, a reply that is not JSON is passed on as raw text.
  const auto error = nlohmann::json::parse(reply.body, nullptr, false);
  return "error:" + (error.is_object() && error.contains("error") ? error["error"].get<std::string>() : reply.body);
}

unsigned short BridgeProcess::read_control_port() const {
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
    // The prefix is 26 characters long. Waiting for the slash after the digits keeps a port split
    // across two reads from being cut short.
    if (at != std::string::npos && seen.find('/', at + 26) != std::string::npos) {
      return static_cast<unsigned short>(std::stoul(seen.substr(at + 26)));
    }
  }
  return 0;
}

}  // namespace parvolo::test
