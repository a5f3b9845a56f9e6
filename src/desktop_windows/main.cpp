// parvolo.exe: the desktop program on Windows. The back end of parvolo-bridge
// runs behind a hidden window that holds the notification-area icon; the main
// window's page shows in Edge's (or Chrome's) app mode, for want of a web view
// in this build.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <windows.h>

#include "bridge/run_bridge.hpp"
#include "core/platform/command_line.hpp"
#include "core/platform/folders.hpp"
#include "core/platform/logging.hpp"
#include "core/platform/opener.hpp"
#include "desktop_windows/browser_choice.hpp"
#include "desktop_windows/tray_window.hpp"

namespace {

using namespace parvolo;

std::wstring widen(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

std::string narrow(const std::filesystem::path& path) {
  const auto bytes = path.u8string();
  return {bytes.begin(), bytes.end()};
}

// The back end as the window's thread sees it: stop requests before it is
// ready wait for it; the end of the session waits for its shutdown.
class BackEnd {
 public:
  void ready(unsigned short port, StopBridge stop) {
    control_port_ = port;
    std::lock_guard lock(mutex_);
    stop_ = std::move(stop);
    if (pending_stop_) stop_(*pending_stop_);
  }

  unsigned short control_port() const { return control_port_.load(); }

  void request_stop(const std::string& why) {
    std::lock_guard lock(mutex_);
    if (stop_asked_) return;
    stop_asked_ = true;
    if (stop_) {
      stop_(why);
    } else {
      pending_stop_ = why;
    }
  }

  void finished() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }

  // The system ends the process soon after the session's end is answered.
  void wait_finished() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(4500), [&] { return finished_; });
  }

 private:
  std::atomic<unsigned short> control_port_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  StopBridge stop_;                          // guarded by mutex_
  std::optional<std::string> pending_stop_;  // guarded by mutex_
  bool stop_asked_ = false;                  // guarded by mutex_
  bool finished_ = false;                    // guarded by mutex_
};

void open_main_window(unsigned short control_port) {
  // Before the back end is ready there is nothing to show; it opens the window itself then.
  if (control_port == 0) return;
  const auto base = app_log_dir();
  AppWindow window{.address = L"http://127.0.0.1:" + std::to_wstring(control_port) + L"/",
                   .profile = base ? (*base / "browser").wstring() : std::wstring()};
  if (auto opened = open_app_window(window)) {
    log_main()->info("🪟 fenêtre principale: {}", *opened);
  } else {
    log_main()->warn("⚠️ fenêtre principale impossible: {}", opened.error());
  }
}

void open_logs_folder() {
  const auto& logs = log_dir();
  if (!logs) return;
  if (auto opened = open_with_system(narrow(logs->dir)); !opened) {
    log_main()->warn("⚠️ dossier des journaux: {}", opened.error());
  }
}

// Another start holds the session's Parvolo: it shows its window again. It
// may be starting still, so its window is looked for a while.
int show_first_start() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (HWND first = ::FindWindowW(tray_window_class, nullptr)) {
      DWORD process = 0;
      ::GetWindowThreadProcessId(first, &process);
      // The browser window it opens may then come to the front.
      ::AllowSetForegroundWindow(process);
      ::PostMessageW(first, tray_show_message, 0, 0);
      return 0;
    }
    ::Sleep(200);
  }
  std::cerr << "parvolo: already running, but its window cannot be found\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  BridgeOptions options;
  CLI::App cli(
      "Parvolo: the bridge from a timing device to Equipe. Its window is the main page in Microsoft Edge's\n"
      "(or Chrome's) app mode; the icon in the notification area opens it again or quits.",
      "parvolo");
  add_usual_options(cli);
  add_bridge_options(cli, options);
  cli.footer("Logs: %LOCALAPPDATA%\\com.parvolo.app\\logs. Without a window: parvolo-bridge.");
  if (auto status = parse_command_line(cli, argc, argv)) return *status;

  // One Parvolo per session; the handle lives as long as the process.
  const HANDLE single = ::CreateMutexW(nullptr, FALSE, L"Local\\com.parvolo.app");
  if (single && ::GetLastError() == ERROR_ALREADY_EXISTS) return show_first_start();

  BackEnd back_end;
  std::optional<std::string> failure;
  auto tray = TrayWindow::create({
      .open_window = [&] { open_main_window(back_end.control_port()); },
      .open_logs = open_logs_folder,
      .quit = [&](const std::string& why) { back_end.request_stop(why); },
      .end_session =
          [&](const std::string& why) {
            back_end.request_stop(why);
            back_end.wait_finished();
          },
  });
  if (!tray) {
    std::cerr << "parvolo: " << tray.error() << "\n";
    return 1;
  }

  int status = 0;
  std::thread bridge([&] {
    const BridgeHooks hooks{
        .ready =
            [&](unsigned short port, StopBridge stop) {
              back_end.ready(port, std::move(stop));
              if (!(*tray)->icon_shown()) log_main()->warn("⚠️ pas d'icône dans la zone de notification");
              ::PostMessageW((*tray)->handle(), tray_show_message, 0, 0);
            },
        .failed = [&](const std::string& message) { failure = message; },
    };
    status = run_bridge("parvolo", argv[0], options, hooks);
    back_end.finished();
    (*tray)->post_finished();
  });
  (*tray)->run();
  bridge.join();

  if (failure) {
    const std::wstring text = L"Parvolo could not start:\n\n" + widen(*failure);
    ::MessageBoxW(nullptr, text.c_str(), L"Parvolo", MB_OK | MB_ICONERROR);
  }
  return status;
}
