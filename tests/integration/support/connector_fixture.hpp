// Test support for the device path: pseudo-terminal pairs standing for the
// timing device, a hub reader with deadlines, and a dispatcher over the real
// command table.
#pragma once

#include <pty.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/bus/hub.hpp"
#include "core/commands/commands.hpp"
#include "core/platform/runtime.hpp"
#include "support/line_speed.hpp"
#include "support/temp_dir.hpp"

namespace parvolo::test {

using namespace std::chrono_literals;

// The device side of a pseudo-terminal; the connector opens `path`.
class PtyDevice {
 public:
  PtyDevice() {
    int slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    char name[128] = {};
    if (::openpty(&master_, &slave, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
    // Only the connector holds the slave, so its close shows as a hang-up here.
    ::close(slave);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // A bridge started as a child must not keep the device plugged in.
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    path_ = name;
  }
  ~PtyDevice() { unplug(); }
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  const std::string& path() const { return path_; }

  void write(const std::vector<std::uint8_t>& bytes) const { write(std::string(bytes.begin(), bytes.end())); }
  void write(const std::string& bytes) const {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("pty write failed");
    }
  }

  // Exactly `n` bytes from the host, or what came before the deadline.
  std::vector<std::uint8_t> read(std::size_t n, std::chrono::milliseconds timeout = 3s) const {
    std::vector<std::uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < n) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0 || !(p.revents & POLLIN)) {
        if (p.revents & POLLHUP) std::this_thread::sleep_for(2ms);
        continue;
      }
      std::uint8_t buffer[256];
      const ssize_t got = ::read(master_, buffer, std::min(sizeof buffer, n - out.size()));
      if (got > 0) out.insert(out.end(), buffer, buffer + got);
    }
    return out;
  }

  // How many bytes from the host wait in the device's read buffer.
  int unread() const {
    int n = 0;
    ::ioctl(master_, FIONREAD, &n);
    return n;
  }

  // Whether the host has bytes waiting for the device right now.
  bool has_input() const {
    pollfd p{master_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
  }

  // The line speed the host set: a pty's master reports its slave's settings.
  speed_t speed() const {
    termios t{};
    ::tcgetattr(master_, &t);
    return ::cfgetospeed(&t);
  }
  // The same in bits per second, for any rate.
  unsigned rate() const { return line_speed_of(master_); }
  void set_speed(speed_t speed) const {
    termios t{};
    ::tcgetattr(master_, &t);
    ::cfsetspeed(&t, speed);
    ::tcsetattr(master_, TCSANOW, &t);
  }

  // Whether some host holds the port open.
  bool host_open() const {
    pollfd p{master_, 0, 0};
    ::poll(&p, 1, 0);
    return !(p.revents & POLLHUP);
  }

  // Waits until the host has (or has not) the port open.
  bool wait_host(bool open, std::chrono::milliseconds timeout = 5s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (host_open() != open) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  // The cable pulled: the host's reads fail from now on.
  void unplug() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string path_;
};

// Polls `done` until it holds or `timeout` has passed; whether it held.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A new pseudo-terminal at `path` (/dev/pts/N) once the system gives that
// number out again, so the same device number: as an adapter plugged back
// where it was. Nothing if the number stays taken past the deadline.
inline std::unique_ptr<PtyDevice> pty_at(const std::string& path, std::chrono::milliseconds timeout = 20s) {
  const auto number = [](const std::string& p) { return std::stoul(p.substr(p.rfind('/') + 1)); };
  std::unique_ptr<PtyDevice> found;
  eventually(
      [&] {
        // The lowest free number is given out first: hold the lower ones
        // while looking.
        std::vector<std::unique_ptr<PtyDevice>> lower;
        for (;;) {
          auto pty = std::make_unique<PtyDevice>();
          if (pty->path() == path) {
            found = std::move(pty);
            return true;
          }
          if (number(pty->path()) > number(path)) return false;
          lower.push_back(std::move(pty));
        }
      },
      timeout);
  return found;
}

// As udev does it: the new link replaces the old one in one step.
inline void point_link(const std::filesystem::path& link, const std::filesystem::path& target) {
  const auto temp = link.parent_path() / ".new-link";
  std::filesystem::create_symlink(target, temp);
  std::filesystem::rename(temp, link);
}

// The real command table over a real runtime, with a reader of the hub.
class ConnectorFixture : public ::testing::Test {
 protected:
  TempDir dir_;
  Runtime runtime_{2};
  std::shared_ptr<WsHub> hub_ = std::make_shared<WsHub>();
  std::shared_ptr<Application> app_ = std::make_shared<Application>();
  Managed managed_ = make_managed(hub_, make_shared_state(dir_.path() / "event_log.jsonl"), app_, runtime_.executor());
  std::unique_ptr<Subscription> bus_ = hub_->subscribe();

  void TearDown() override { call("stop_connector"); }

  // "ok:<json>" or "error:<text>"; waits for asynchronous commands.
  std::string call(std::string_view name, std::string_view args = "{}") {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto done = answer->get_future();
    dispatch_text(managed_, name, args,
                  [answer](CommandResult r) { answer->set_value(r ? "ok:" + result_text(*r) : "error:" + r.error()); });
    if (done.wait_for(10s) != std::future_status::ready) return "<no reply>";
    return done.get();
  }

  std::string start(const std::string& port, std::string_view extra = "") {
    return call("start_connector", nlohmann::json{{"port", port}}.dump().insert(1, std::string(extra)));
  }

  // The next bus text, whatever it is.
  std::optional<std::string> next_text(std::chrono::milliseconds timeout = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto r = bus_->try_receive()) {
        if (r->text) return *r->text;
        if (r->closed) return std::nullopt;
        continue;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(1ms);
    }
  }

  // The next bus text that is not a runningTime tick.
  std::optional<std::string> next_event(std::chrono::milliseconds timeout = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (auto text = next_text(
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()))) {
      if (text->find(R"({"type":"runningTime")") != 0) return text;
    }
    return std::nullopt;
  }

  std::optional<nlohmann::json> next_event_json(std::chrono::milliseconds timeout = 3s) {
    auto text = next_event(timeout);
    if (!text) return std::nullopt;
    return nlohmann::json::parse(*text);
  }

  nlohmann::json health() {
    const std::string answer = call("device_health", "{}");
    EXPECT_TRUE(answer.starts_with("ok:")) << answer;
    return nlohmann::json::parse(answer.substr(3));
  }

  // Waits until device_health says `state` ("connected", "reconnecting").
  bool wait_state(std::string_view state, std::chrono::milliseconds timeout = 10s) {
    return eventually([&] { return health()["state"] == state; }, timeout);
  }

  // A by-id folder of the test's own, where the connector looks for the
  // stable names udev keeps under /dev/serial/by-id.
  std::filesystem::path use_by_id() {
    const auto links = dir_.path() / "serial";
    std::filesystem::create_directories(links / "by-id");
    app_->serial_links = links;
    return links / "by-id";
  }

  // Everything already on the bus is skipped.
  void drain() {
    while (bus_->try_receive()) {
    }
  }
};

}  // namespace parvolo::test
