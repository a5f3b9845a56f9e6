// Durable files on Windows: handles that others may still rename or delete
// (as a rotating tool would on POSIX), FlushFileBuffers, MoveFileExW.
#include "core/platform/durable_file.hpp"

#include <algorithm>

#include <windows.h>

namespace parvolo {
namespace {

// Does the durable file's work with Win32 handles and turns GetLastError into error codes, read
// right after the failing call. Handles are kept as integers in the object and cast back for each
// call. Whether a path still names the open file is settled by comparing file identities, not
// names.
std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The volume's serial number and the two halves of the file's index; the index alone can repeat on
// another volume.
struct FileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
};

bool file_id(HANDLE h, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return false;
  id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

}  // namespace

DurableFile DurableFile::open(const std::filesystem::path& path, Mode mode, std::error_code& ec) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end.
  const DWORD access = mode == Mode::append ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE;
  // Sharing delete access lets others rename or remove the file while it is open, which is the
  // change still_at() detects. The null security attributes make the handle one that child
  // processes do not inherit.
  const HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 mode == Mode::append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null; the default object returned
  // then counts as closed.
  if (h == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return DurableFile();
  }
  ec.clear();
  return DurableFile(reinterpret_cast<std::intptr_t>(h));
}

std::size_t DurableFile::write(std::string_view bytes, std::error_code& ec) {
  ec.clear();
  std::size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a 32-bit length, so large data goes in pieces of at most 1 GiB: 2.5 GiB is
    // written as 1, 1 and 0.5.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(native(handle_), bytes.data() + done, chunk, &n, nullptr)) {
      ec = last_error();
      return done;
    }
    // Success with nothing written would repeat forever, so it ends as an I/O error.
    if (n == 0) {
      ec = std::make_error_code(std::errc::io_error);
      return done;
    }
    done += n;
  }
  return done;
}

std::error_code DurableFile::sync() {
  if (!::FlushFileBuffers(native(handle_))) return last_error();
  return {};
}

bool DurableFile::still_at(const std::filesystem::path& path) const {
  // No access asked: only the file's identity is read.
  const HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FileId at_path, open;
  // Both handles are open during the comparison, so neither file's index can be passed on to a new
  // file meanwhile. Failing to read either identity counts as not the same.
  const bool same = file_id(h, at_path) && file_id(native(handle_), open) && at_path.volume == open.volume &&
                    at_path.high == open.high && at_path.low == open.low;
  ::CloseHandle(h);
  return same;
}

std::error_code DurableFile::close() {
  if (handle_ == closed) return {};
  // The member is marked closed before the call, so even a failed close is not tried again by the
  // destructor.
  if (!::CloseHandle(native(std::exchange(handle_, closed)))) return last_error();
  return {};
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move would fail whenever `to` already exists.
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return last_error();
  }
  return {};
}

// MOVEFILE_WRITE_THROUGH already waited for the rename.
void sync_folder(const std::filesystem::path&) {}

unsigned long process_number() { return ::GetCurrentProcessId(); }

}  // namespace parvolo
