// The page folder on disk, where systems differ: where a path really leads,
// how names compare, and files opened without following a link, with what
// tells one version of a file from another.
// POSIX: static_files_disk_posix.cpp; Windows: static_files_disk_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace parvolo {

// What tells one version of a file from another without reading it. Any change
// to the file, its name or its links moves the change time. Times count
// nanoseconds from 1970.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A regular file of the folder open for reading, closed with the object.
class DiskFile {
 public:
  // The regular file `path` names, opened through no link at its last step.
  // On Windows no step may be a link or junction: the file opened must sit
  // at `path` itself. Nothing for a device, a folder or a link.
  static std::optional<DiskFile> open_regular(const std::filesystem::path& path);

  DiskFile(DiskFile&& other) noexcept : handle_(std::exchange(other.handle_, closed)) {}
  // The handle given up is closed with `other`.
  DiskFile& operator=(DiskFile&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~DiskFile();

  std::optional<FileIdentity> identity() const;
  // Up to `size` bytes at `offset`: the count read, 0 past the end, -1 on an error.
  std::int64_t read_at(std::uint64_t offset, char* data, std::size_t size) const;

 private:
  static constexpr std::intptr_t closed = -1;
  explicit DiskFile(std::intptr_t handle) : handle_(handle) {}
  // A descriptor, or a Windows HANDLE.
  std::intptr_t handle_ = closed;
};

// The identity of the file `path` names, links followed; nothing when it
// cannot be read.
std::optional<FileIdentity> identity_at(const std::filesystem::path& path);

// `path` made absolute with every link resolved (on Windows junctions too,
// and short names made long); sets `ec` when it cannot be resolved.
std::filesystem::path resolved_path(const std::filesystem::path& path, std::error_code& ec);

// How a file system compares names: byte for byte, or ignoring case.
enum class NameCase { exact, folded };
// Byte for byte on POSIX, ignoring case on Windows.
NameCase system_name_case();
// `folded` ignores the case of ASCII letters everywhere, and of every letter
// on Windows, folded as the system folds file names.
bool same_name(const std::filesystem::path& a, const std::filesystem::path& b, NameCase rule);
// same_name's `folded`, by the system's own rule.
bool same_name_folded(const std::filesystem::path& a, const std::filesystem::path& b);

// Components of `inner` continue those of `root`, compared by `rule`, and
// none of the added ones is hidden (begins with a dot).
bool path_inside(const std::filesystem::path& root, const std::filesystem::path& inner,
                 NameCase rule = system_name_case());

}  // namespace parvolo
