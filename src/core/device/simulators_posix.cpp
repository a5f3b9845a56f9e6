// Simulator folders, files and processes on POSIX.
#include "core/device/simulators.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parvolo {

namespace fs = std::filesystem;

// Answers whether folders and files belong to this user and whether a simulator still runs, using
// POSIX calls; a failed lstat counts as no.
fs::path user_simulators_dir() { return announcement_dir(std::getenv("XDG_RUNTIME_DIR"), ::getuid()); }

bool folder_ours_alone(const fs::path& dir) {
  struct stat st {};
  // lstat does not follow links, so a symlink to a folder fails S_ISDIR.
  if (::lstat(dir.c_str(), &st) != 0) return false;
  // Mode 0755 passes; 0775 fails on the group write bit.
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool small_file_ours(const fs::path& file, std::size_t max_size) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
         static_cast<std::size_t>(st.st_size) <= max_size;
}

// Where /proc tells the program's name, it must be tbox-sim's.
bool simulator_alive(long pid) {
  // Signal 0 delivers nothing and only probes; EPERM means the process exists but belongs to
  // another user.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  std::ifstream comm(fmt::format("/proc/{}/comm", pid));
  std::string name;
  if (!comm || !std::getline(comm, name)) return true;
  return name == "tbox-sim";
}

}  // namespace parvolo
