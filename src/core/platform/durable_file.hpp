// Files written for keeps: the event log's appends and the saved state's
// replacements, synced to the disk and told apart from a file put in their place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace parvolo {

// One file open for writing; closing is dropping it. POSIX: durable_file_posix.cpp,
// Windows: durable_file_windows.cpp.
class DurableFile {
 public:
  enum class Mode { append, truncate };

  DurableFile() = default;
  // Creates `path` when missing. Not inherited by programs this one starts.
  static DurableFile open(const std::filesystem::path& path, Mode mode, std::error_code& ec);
  ~DurableFile() { close(); }
  DurableFile(DurableFile&& other) noexcept : handle_(std::exchange(other.handle_, closed)) {}
  DurableFile& operator=(DurableFile&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, closed);
    }
    return *this;
  }
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;

  bool is_open() const { return handle_ != closed; }
  // Writes all of `bytes`; answers how many were written before a failure, which `ec` tells.
  std::size_t write(std::string_view bytes, std::error_code& ec);
  // Waits until the written data is on the disk.
  std::error_code sync();
  // Whether the file at `path` is still this one (not removed, renamed away or replaced).
  bool still_at(const std::filesystem::path& path) const;
  // Reports what closing reports: a late write error of the system.
  std::error_code close();

 private:
  static constexpr std::intptr_t closed = -1;
  explicit DurableFile(std::intptr_t handle) : handle_(handle) {}
  // A descriptor (POSIX) or a HANDLE (Windows).
  std::intptr_t handle_ = closed;
};

// Renames `from` over `to` in one step: `to` is then the old file or the new
// one, never neither.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes a rename inside `folder` survive a power cut, where the system needs it.
void sync_folder(const std::filesystem::path& folder);

// This process's number, to tell temporary files of two processes apart.
unsigned long process_number();

}  // namespace parvolo
