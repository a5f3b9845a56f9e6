// The page folder on Windows: handles, their file information and their final
// path names, which see through junctions and symbolic links.
#include <windows.h>

#include <string>
#include <string_view>

#include "core/web/static_files_disk.hpp"

namespace parvolo {
namespace {

// A file being replaced (written beside, renamed over) can still be served.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// A missing file is told as on POSIX, where a message shows it.
std::error_code last_error() {
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  }
  return {static_cast<int>(error), std::system_category()};
}

// FILETIME counts 100 ns from 1601.
std::int64_t unix_nanoseconds(std::int64_t ticks) { return (ticks - 116'444'736'000'000'000) * 100; }

std::int64_t ticks_of(const FILETIME& t) {
  return static_cast<std::int64_t>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
}

std::optional<FileIdentity> identity_of(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  // Only the basic information has the change time.
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandle(h, &info) ||
      !::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    return std::nullopt;
  }
  return FileIdentity{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                      (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                      unix_nanoseconds(ticks_of(info.ftLastWriteTime)), unix_nanoseconds(basic.ChangeTime.QuadPart)};
}

// Where the open file really is, as "C:\dir\name" or "\\host\share\name";
// empty when the system cannot name it (a device).
std::wstring final_path(HANDLE h) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    // Too small: n is the size needed, its NUL included.
    const bool fits = n < name.size();
    name.resize(n);
    if (fits) break;
  }
  constexpr std::wstring_view unc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view local = L"\\\\?\\";
  if (name.starts_with(unc)) return L"\\\\" + name.substr(unc.size());
  if (name.starts_with(local)) return name.substr(local.size());
  return name;
}

}  // namespace

std::optional<DiskFile> DiskFile::open_regular(const std::filesystem::path& path) {
  // The last step's link itself is opened, never its target, and then refused.
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  DiskFile file(reinterpret_cast<std::intptr_t>(h));
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return std::nullopt;
  }
  // A folder on the way swapped for a junction since `path` was resolved
  // would have led the open somewhere else.
  if (final_path(h) != path.native()) return std::nullopt;
  return file;
}

DiskFile::~DiskFile() {
  if (handle_ != closed) ::CloseHandle(native(handle_));
}

std::optional<FileIdentity> DiskFile::identity() const { return identity_of(native(handle_)); }

std::int64_t DiskFile::read_at(std::uint64_t offset, char* data, std::size_t size) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  constexpr std::size_t most = std::size_t{1} << 30;
  DWORD n = 0;
  if (!::ReadFile(native(handle_), data, static_cast<DWORD>(size < most ? size : most), &n, &at)) {
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return static_cast<std::int64_t>(n);
}

std::optional<FileIdentity> identity_at(const std::filesystem::path& path) {
  const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto identity = identity_of(h);
  ::CloseHandle(h);
  return identity;
}

std::filesystem::path resolved_path(const std::filesystem::path& path, std::error_code& ec) {
  // Backup semantics, or a folder would not open.
  const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return {};
  }
  std::wstring name = final_path(h);
  ec = name.empty() ? last_error() : std::error_code();
  ::CloseHandle(h);
  return name;
}

NameCase system_name_case() { return NameCase::folded; }

bool same_name_folded(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto& x = a.native();
  const auto& y = b.native();
  return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace parvolo
