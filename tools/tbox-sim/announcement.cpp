// The simulator's announcement file.
#include "announcement.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/protocol/sim_announcement.hpp"

namespace parvolo {
namespace {

// The folder is made ours alone; one that exists must already be so (under
// /tmp anyone could have made it first, or put a link there).
std::string prepare_dir(const std::filesystem::path& dir) {
  // EEXIST is no error here: a folder from an earlier run is reused, once it passes the checks
  // below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fmt::format("cannot create {}: {}", dir.string(), std::strerror(errno));
  }
  struct stat st {};
  // lstat and not stat: a link reports itself, so S_ISDIR fails even when it points to a folder.
  if (::lstat(dir.c_str(), &st) != 0) return fmt::format("{}: {}", dir.string(), std::strerror(errno));
  // Write permission for group or others refuses the folder, read permission does not: 0755
  // passes, 0775 fails.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return fmt::format("{} is not a folder of this user alone", dir.string());
  }
  return {};
}

}  // namespace

// The argument is moved into dir_, so file_ must be built from dir_, which is declared first and
// so is ready by then.
Announcement::Announcement(std::filesystem::path dir)
    : dir_(std::move(dir)), file_(dir_ / announcement_file_name(::getpid())) {}

std::expected<std::filesystem::path, std::string> Announcement::publish(const std::string& port) {
  if (auto error = prepare_dir(dir_); !error.empty()) return std::unexpected(error);
  const std::string text = format_announcement({::getpid(), port});
  const auto temp = file_.string() + ".new";
  // O_NOFOLLOW refuses a link planted under the temporary name.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(fmt::format("{}: {}", temp, std::strerror(errno)));
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  // A short write counts as a failure, so a partial text is not renamed into place.
  if (!written || ::rename(temp.c_str(), file_.c_str()) != 0) {
    const std::string error = fmt::format("{}: {}", file_.string(), std::strerror(errno));
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  // Set after the rename, so withdraw() does not unlink a file this object has not published.
  published_ = true;
  return file_;
}

void Announcement::withdraw() {
  if (published_) ::unlink(file_.c_str());
  published_ = false;
}

}  // namespace parvolo
