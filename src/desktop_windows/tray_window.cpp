// The hidden window, its notification-area icon and menu.
#include "desktop_windows/tray_window.hpp"

#include <cwchar>
#include <system_error>

#include <shellapi.h>

namespace parvolo {

namespace {

// WM_APP + 2 is tray_show_message in the header; handle_message switches on all three, so they
// must stay distinct.
constexpr UINT icon_message = WM_APP + 1;
constexpr UINT finished_message = WM_APP + 3;
// Together with the window handle this identifies the icon, so add_icon and remove_icon must use
// the same value.
constexpr UINT icon_id = 1;
// The icon resource of parvolo.rc.
constexpr int app_icon_resource = 1;

enum MenuCommand : UINT { open_window_command = 1, open_logs_command, quit_command };

struct MenuTexts {
  const wchar_t* open_window;
  const wchar_t* open_logs;
  const wchar_t* quit;
};

// The user's display language; English for the others.
MenuTexts menu_texts() {
  switch (PRIMARYLANGID(::GetUserDefaultUILanguage())) {
    case LANG_FRENCH:
      return {L"Ouvrir la fenêtre", L"Ouvrir le dossier des journaux", L"Quitter"};
    case LANG_DUTCH:
      return {L"Venster openen", L"Logmap openen", L"Afsluiten"};
    default:
      return {L"Open window", L"Open logs folder", L"Quit"};
  }
}

// Call it straight after the failing function, before another system call can replace the error.
std::string last_error_text() { return std::system_category().message(static_cast<int>(::GetLastError())); }

}  // namespace

TrayWindow::TrayWindow(TrayActions actions) : actions_(std::move(actions)) {}

// Call this on the thread that will call run(), as a window's messages go to the thread that
// created it. The object lives on the heap because the window keeps its raw address.
std::expected<std::unique_ptr<TrayWindow>, std::string> TrayWindow::create(TrayActions actions) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  std::unique_ptr<TrayWindow> tray(new TrayWindow(std::move(actions)));
  tray->icon_ = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(app_icon_resource), IMAGE_ICON,
                                                ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                                                LR_DEFAULTCOLOR));
  // Without the program's own icon the system's stock one is used.
  if (!tray->icon_) tray->icon_ = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hIcon = tray->icon_;
  window_class.lpszClassName = tray_window_class;
  if (!::RegisterClassExW(&window_class)) return std::unexpected("cannot register its window: " + last_error_text());
  // Top-level, never shown: a message-only window would own no icon and hear
  // neither the session's end nor taskkill.
  if (!::CreateWindowExW(0, tray_window_class, L"Parvolo", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance,
                         tray.get())) {
    return std::unexpected("cannot create its window: " + last_error_text());
  }
  // Explorer broadcasts this registered message when its taskbar is created. Until this line the
  // field is 0, which is also WM_NULL, hence the test against 0 in handle_message.
  tray->taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  tray->add_icon();
  return tray;
}

// If the window still exists, WM_DESTROY runs inside this call and removes the icon while the
// members are still alive.
TrayWindow::~TrayWindow() {
  if (window_) ::DestroyWindow(window_);
}

// Posting only queues the message, and run() then destroys the window on its own thread, as
// DestroyWindow requires.
void TrayWindow::post_finished() { ::PostMessageW(window_, finished_message, 0, 0); }

void TrayWindow::run() {
  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 on an error; both end the loop.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

LRESULT CALLBACK TrayWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // CreateWindowExW passes the object along in this message. Setting window_ here makes it usable
  // in handle_message before the creating call has returned.
  if (message == WM_NCCREATE) {
    auto* tray = static_cast<TrayWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    tray->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray));
  }
  auto* tray = reinterpret_cast<TrayWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages that come before WM_NCCREATE find no object yet and get the default handling.
  return tray ? tray->handle_message(message, wparam, lparam) : ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT TrayWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case icon_message:
      // No newer icon version is requested in add_icon, so lparam is the plain mouse message.
      if (lparam == WM_LBUTTONUP) actions_.open_window();
      if (lparam == WM_RBUTTONUP) show_menu();
      return 0;
    case tray_show_message:
      actions_.open_window();
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case open_window_command:
          actions_.open_window();
          break;
        case open_logs_command:
          actions_.open_logs();
          break;
        case quit_command:
          actions_.quit("Quit in the notification area");
          break;
        default:
          break;
      }
      return 0;
    // taskkill without /f, the setup before it replaces the program.
    case WM_CLOSE:
      // Default handling would destroy the window at once. It stays until finished_message, so the
      // back end can shut down first.
      actions_.quit("close request");
      return 0;
    case WM_QUERYENDSESSION:
      // Agrees without stopping anything, since the session's end can still be cancelled;
      // WM_ENDSESSION settles it.
      return TRUE;
    case WM_ENDSESSION:
      // A zero wparam means the session goes on. Otherwise this call blocks the window's thread on
      // purpose, as the process may be ended once it returns.
      if (wparam) actions_.end_session((lparam & ENDSESSION_LOGOFF) ? "log-off" : "shutdown");
      return 0;
    case finished_message:
      ::DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      // The icon goes first, because remove_icon needs window_ to name it; the null then keeps the
      // destructor from destroying the window twice.
      remove_icon();
      window_ = nullptr;
      ::PostQuitMessage(0);
      return 0;
    default:
      // Explorer started again: its notification area is new and empty.
      if (message == taskbar_created_ && taskbar_created_ != 0) {
        add_icon();
        return 0;
      }
      return ::DefWindowProcW(window_, message, wparam, lparam);
  }
}

void TrayWindow::add_icon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = icon_id;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = icon_message;
  data.hIcon = icon_;
  // The structure starts zeroed and the last character is left alone, so the tip stays terminated.
  std::wcsncpy(data.szTip, L"Parvolo", std::size(data.szTip) - 1);
  icon_shown_ = ::Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

void TrayWindow::remove_icon() {
  // The exchange makes a second call, or one after a failed add, do nothing.
  if (!icon_shown_.exchange(false)) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = icon_id;
  ::Shell_NotifyIconW(NIM_DELETE, &data);
}

// TrackPopupMenu returns once the menu has closed; the choice reaches handle_message as
// WM_COMMAND. The WM_NULL posted afterwards makes the window's thread switch tasks, without which
// the next menu could vanish as soon as it opens.
void TrayWindow::show_menu() {
  const MenuTexts texts = menu_texts();
  HMENU menu = ::CreatePopupMenu();
  ::AppendMenuW(menu, MF_STRING, open_window_command, texts.open_window);
  ::AppendMenuW(menu, MF_STRING, open_logs_command, texts.open_logs);
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu, MF_STRING, quit_command, texts.quit);
  ::SetMenuDefaultItem(menu, open_window_command, FALSE);
  POINT at{};
  ::GetCursorPos(&at);
  // Without the foreground the menu would not close on a click elsewhere.
  ::SetForegroundWindow(window_);
  ::TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, window_, nullptr);
  ::PostMessageW(window_, WM_NULL, 0, 0);
  ::DestroyMenu(menu);
}

}  // namespace parvolo
