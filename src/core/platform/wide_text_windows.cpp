// UTF-8 and UTF-16 through MultiByteToWideChar and WideCharToMultiByte.
#include "core/platform/wide_text.hpp"

#include <windows.h>

namespace parvolo {

// Each conversion calls the system twice: first without a buffer to learn the size, then to fill a
// string of exactly that size. Lengths are explicit, so no terminator is needed or counted.
std::wstring wide_text(std::string_view utf8) {
  const int length = static_cast<int>(utf8.size());
  // Malformed bytes are rejected here, before anything is allocated.
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), size);
  return out;
}

std::string utf8_text(std::wstring_view wide) {
  const int length = static_cast<int>(wide.size());
  // With no flags set, an unpaired surrogate becomes a replacement character instead of failing.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace parvolo
