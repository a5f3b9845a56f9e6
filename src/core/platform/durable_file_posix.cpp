// Durable files on POSIX: descriptors, fdatasync, rename and the folder's fsync.
#include "core/platform/durable_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parvolo {
namespace {

// Turns POSIX calls on one descriptor into error codes, reading errno straight after the call that
// failed. A file is opened for appending or emptied, written in a loop until all bytes are taken,
// then synced on request. Replacing a file is a rename, which lasts through a power cut once its
// folder is synced too.
std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

DurableFile DurableFile::open(const std::filesystem::path& path, Mode mode, std::error_code& ec) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::append ? O_APPEND : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0666);
  ec = fd < 0 ? last_error() : std::error_code();
  // A failed open gives -1, the same value as `closed`, so the object then answers false to
  // is_open().
  return DurableFile(fd);
}

std::size_t DurableFile::write(std::string_view bytes, std::error_code& ec) {
  ec.clear();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal came before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      ec = last_error();
      return done;
    }
    // Taken as an error, because retrying without progress could loop forever.
    if (n == 0) {
      ec = std::make_error_code(std::errc::io_error);
      return done;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::error_code DurableFile::sync() {
  if (::fdatasync(static_cast<int>(handle_)) != 0) return last_error();
  return {};
}

bool DurableFile::still_at(const std::filesystem::path& path) const {
  struct stat at_path {
  }, open{};
  if (::stat(path.c_str(), &at_path) != 0 || ::fstat(static_cast<int>(handle_), &open) != 0) return false;
  // An inode number is unique only within its device, so both must match.
  return at_path.st_dev == open.st_dev && at_path.st_ino == open.st_ino;
}

std::error_code DurableFile::close() {
  if (handle_ == closed) return {};
  // Cleared before closing, so that a later close() or the destructor cannot close the same number
  // after the system has given it to another file.
  const int fd = static_cast<int>(std::exchange(handle_, closed));
  if (::close(fd) != 0) return last_error();
  return {};
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

void sync_folder(const std::filesystem::path& folder) {
  // The renamed entry belongs to the folder, so the folder itself is opened and synced; failures
  // are not reported.
  if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

unsigned long process_number() { return static_cast<unsigned long>(::getpid()); }

}  // namespace parvolo
