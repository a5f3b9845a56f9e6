// The page folder on POSIX systems: descriptors, stat() and realpath.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/protocol/ascii.hpp"
#include "core/web/static_files_disk.hpp"

namespace parvolo {
namespace {

// Widened to 64 bits before multiplying, so a 32-bit time_t cannot overflow: 2 s and 5 ns give
// 2000000005.
std::int64_t nanoseconds(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

}  // namespace

std::optional<DiskFile> DiskFile::open_regular(const std::filesystem::path& path) {
  // Nonblocking and without a controlling terminal, in case a FIFO or a
  // device took the file's place.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  // Owns the descriptor from here on, so the early return below closes it.
  DiskFile file(fd);
  struct stat st {};
  // Asks the descriptor, not the path, so a rename in between cannot change which file is judged.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return file;
}

DiskFile::~DiskFile() {
  // A moved-from object holds the closed mark, so a descriptor handed on is not closed twice.
  if (handle_ != closed) ::close(static_cast<int>(handle_));
}

std::optional<FileIdentity> DiskFile::identity() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return std::nullopt;
  return identity_of(st);
}

std::int64_t DiskFile::read_at(std::uint64_t offset, char* data, std::size_t size) const {
  for (;;) {
    // pread leaves the descriptor's own position alone, so reads at different offsets do not
    // disturb each other.
    const ssize_t n = ::pread(static_cast<int>(handle_), data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

std::optional<FileIdentity> identity_at(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identity_of(st);
}

std::filesystem::path resolved_path(const std::filesystem::path& path, std::error_code& ec) {
  // canonical needs the path to exist; a missing one sets ec.
  return std::filesystem::canonical(path, ec);
}

NameCase system_name_case() { return NameCase::exact; }

// same_name gets here only when its rule is folded, which is not the default on POSIX.
bool same_name_folded(const std::filesystem::path& a, const std::filesystem::path& b) {
  return ascii_iequals(a.native(), b.native());
}

}  // namespace parvolo
