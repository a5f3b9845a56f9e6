// The native serial operations on Windows, on handles. A COM port opens for
// one user at a time by nature, and overlapped, as Asio's serial_port needs.
#include "core/device/serial_platform.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>

// Asio's headers (through com_ports.hpp) bring <winsock2.h> before <windows.h>.
#include "core/device/com_ports.hpp"
#include "core/platform/wide_text.hpp"

#include <windows.h>

namespace parvolo {
namespace {

using boost::system::error_code;

error_code system_error(DWORD code) { return error_code(static_cast<int>(code), boost::system::system_category()); }

error_code last_error() { return system_error(::GetLastError()); }

HANDLE open_alone(const std::string& path, DWORD flags) {
  return ::CreateFileW(wide_text(windows_device_path(path)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

// The port held by someone else answers ERROR_BUSY, which is_busy_error
// reads as busy whatever the system's language, as EBUSY on POSIX.
error_code open_error() {
  const DWORD code = ::GetLastError();
  if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) return system_error(ERROR_BUSY);
  return system_error(code);
}

// The settings Asio's own open applies, speed and framing aside: bytes pass
// as they come (NULs, errors), DSR is ignored; a read answers as soon as
// bytes are there, a write once all have gone.
error_code make_raw(HANDLE port) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(port, &dcb)) return last_error();
  dcb.fBinary = TRUE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  dcb.fDsrSensitivity = FALSE;
  if (!::SetCommState(port, &dcb)) return last_error();
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = 1;
  if (!::SetCommTimeouts(port, &timeouts)) return last_error();
  return {};
}

std::expected<DCB, error_code> comm_state(HANDLE port) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(port, &dcb)) return std::unexpected(last_error());
  return dcb;
}

// Windows removes a port's name with its device.
bool present(const std::string& name) {
  wchar_t target[MAX_PATH];
  return ::QueryDosDeviceW(wide_text(name).c_str(), target, MAX_PATH) != 0 ||
         ::GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

// A claim on a port's name that every Parvolo program honours, as the flock
// on POSIX: the system's refusal of a second open is not there everywhere
// (Wine opens a COM port twice). The claim is a named mutex, which the
// system removes with its last handle, also when a program crashes.
std::wstring claim_name(const std::string& path) {
  return L"Local\\com.parvolo.app.port." + wide_text(windows_port_name(path));
}

std::mutex claims_mutex;
std::map<HANDLE, HANDLE> claims;  // port → its claim; guarded by claims_mutex

HANDLE claim(const std::string& path) {
  const HANDLE named = ::CreateMutexW(nullptr, FALSE, claim_name(path).c_str());
  if (named && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(named);
    return nullptr;
  }
  return named;
}

bool claimed(const std::string& path) {
  const HANDLE named = ::OpenMutexW(SYNCHRONIZE, FALSE, claim_name(path).c_str());
  if (!named) return false;
  ::CloseHandle(named);
  return true;
}

}  // namespace

std::expected<PortHandle, error_code> open_exclusive(const std::string& path) {
  const HANDLE named = claim(path);
  if (!named) return std::unexpected(system_error(ERROR_BUSY));
  const HANDLE port = open_alone(path, FILE_FLAG_OVERLAPPED);
  if (port == INVALID_HANDLE_VALUE) {
    const auto ec = open_error();
    ::CloseHandle(named);
    return std::unexpected(ec);
  }
  if (auto ec = make_raw(port)) {
    ::CloseHandle(port);
    ::CloseHandle(named);
    return std::unexpected(ec);
  }
  std::lock_guard lock(claims_mutex);
  claims[port] = named;
  return port;
}

void release_exclusive(PortHandle handle) {
  std::lock_guard lock(claims_mutex);
  if (const auto it = claims.find(handle); it != claims.end()) {
    ::CloseHandle(it->second);
    claims.erase(it);
  }
}

void close_handle(PortHandle handle) { ::CloseHandle(handle); }

error_code probe_port(const std::string& path) {
  if (claimed(path)) return system_error(ERROR_BUSY);
  const HANDLE port = open_alone(path, 0);
  if (port == INVALID_HANDLE_VALUE) return open_error();
  ::CloseHandle(port);
  return {};
}

bool same_device(PortHandle, const std::string& opened, const std::string& path) {
  return windows_port_name(opened) == windows_port_name(path);
}

std::optional<std::uint64_t> device_number(const std::string& path) {
  const auto number = com_number(path);
  if (!number || !present(windows_port_name(path))) return std::nullopt;
  return *number;
}

std::optional<std::uint64_t> device_number(PortHandle, const std::string& opened) { return com_number(opened); }

std::string device_number_text(std::uint64_t number) { return "COM" + std::to_string(number); }

std::expected<unsigned, error_code> set_line_speed(PortHandle handle, unsigned baud) {
  auto dcb = comm_state(handle);
  if (!dcb) return std::unexpected(dcb.error());
  dcb->BaudRate = baud;
  if (!::SetCommState(handle, &*dcb)) return std::unexpected(last_error());
  return line_speed(handle);
}

std::expected<unsigned, error_code> line_speed(PortHandle handle) {
  auto dcb = comm_state(handle);
  if (!dcb) return std::unexpected(dcb.error());
  return static_cast<unsigned>(dcb->BaudRate);
}

error_code set_dtr_line(PortHandle handle, bool on) {
  if (!::EscapeCommFunction(handle, on ? SETDTR : CLRDTR)) return last_error();
  return {};
}

std::expected<PortHandle, error_code> duplicate_handle(PortHandle handle) {
  HANDLE copy = nullptr;
  const HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, handle, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return std::unexpected(last_error());
  }
  return copy;
}

error_code write_all_handle(PortHandle handle, std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + timeout;
  const HANDLE done_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (done_event == nullptr) return last_error();
  error_code ec;
  std::size_t done = 0;
  while (!ec && done < bytes.size()) {
    OVERLAPPED write{};
    // The low bit keeps the completion from Asio's completion port, which
    // the port belongs to and which would take it for one of its own: a
    // tagged handle is the documented way.
    write.hEvent = reinterpret_cast<HANDLE>(  // NOLINT(performance-no-int-to-ptr)
        reinterpret_cast<std::uintptr_t>(done_event) | 1);
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, MAXDWORD));
    if (!::WriteFile(handle, bytes.data() + done, size, nullptr, &write) && ::GetLastError() != ERROR_IO_PENDING) {
      ec = last_error();
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    const auto wait = static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    if (::WaitForSingleObject(done_event, wait) != WAIT_OBJECT_0) {
      ::CancelIoEx(handle, &write);
      // `write` must outlive the cancelled write.
      ::WaitForSingleObject(done_event, INFINITE);
      ec = system_error(ERROR_TIMEOUT);
    }
    DWORD written = 0;
    if (!::GetOverlappedResult(handle, &write, &written, FALSE) && !ec) ec = last_error();
    done += written;
    ::ResetEvent(done_event);
  }
  ::CloseHandle(done_event);
  return ec;
}

error_code drain_output(PortHandle handle) {
  if (!::FlushFileBuffers(handle)) return last_error();
  return {};
}

}  // namespace parvolo
