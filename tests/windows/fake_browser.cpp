// Stands in for msedge.exe in the desktop test: notes the arguments it was
// started with, one line per start (tab-separated, UTF-8) in calls.txt beside
// itself, and exits.
#include <string>

#include <windows.h>

#include <shellapi.h>

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::wstring line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += L'\t';
    line += argv[i];
  }
  line += L'\n';
  std::string utf8(static_cast<std::size_t>(::WideCharToMultiByte(
                       CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr)),
                   '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(),
                        static_cast<int>(utf8.size()), nullptr, nullptr);

  std::wstring record(MAX_PATH, L'\0');
  record.resize(::GetModuleFileNameW(nullptr, record.data(), static_cast<DWORD>(record.size())));
  record.replace(record.find_last_of(L'\\') + 1, std::wstring::npos, L"calls.txt");
  // One write per start: the test reads whole lines.
  HANDLE file = ::CreateFileW(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  ::CloseHandle(file);
  return ok && written == utf8.size() ? 0 : 1;
}
