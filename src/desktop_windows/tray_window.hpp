// The program's hidden top-level window: it owns the icon in the notification
// area and its menu, hears close requests and the end of the session, and is
// how a second start reaches the first.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <windows.h>

namespace parvolo {

// What a second start, or the setup, finds with FindWindowW.
inline constexpr wchar_t tray_window_class[] = L"com.parvolo.app.tray";
// Posted by a second start: show the main window again.
inline constexpr UINT tray_show_message = WM_APP + 2;

// Each runs on the window's thread.
struct TrayActions {
  std::function<void()> open_window;
  std::function<void()> open_logs;
  // Quit in the menu, a close request: the back end shuts down in order and
  // the window goes once it has (post_finished).
  std::function<void(const std::string& why)> quit;
  // The session ends: returns once the back end has shut down, or a few
  // seconds at most; the system ends the process after that.
  std::function<void(const std::string& why)> end_session;
};

class TrayWindow {
 public:
  static std::expected<std::unique_ptr<TrayWindow>, std::string> create(TrayActions actions);
  ~TrayWindow();
  TrayWindow(const TrayWindow&) = delete;
  TrayWindow& operator=(const TrayWindow&) = delete;

  HWND handle() const { return window_; }
  // Whether the icon is in the notification area (a session may have none).
  bool icon_shown() const { return icon_shown_.load(); }
  // Any thread: the back end has ended; the window goes and run() returns.
  void post_finished();
  // The window's message loop, until the window has gone.
  void run();

 private:
  explicit TrayWindow(TrayActions actions);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void add_icon();
  void remove_icon();
  void show_menu();

  TrayActions actions_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  UINT taskbar_created_ = 0;
  std::atomic<bool> icon_shown_{false};
};

}  // namespace parvolo
