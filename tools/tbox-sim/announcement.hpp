// The simulator's announcement: a small file in the per-user runtime folder
// naming its pid and port, so that the window's port list offers it. Written
// whole (a temporary file renamed over it) and removed on exit.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace parvolo {

class Announcement {
 public:
  explicit Announcement(std::filesystem::path dir);
  ~Announcement() { withdraw(); }
  Announcement(const Announcement&) = delete;
  Announcement& operator=(const Announcement&) = delete;

  // Writes (or rewrites) the file for `port`; the file's path, or an error text.
  std::expected<std::filesystem::path, std::string> publish(const std::string& port);
  // Removes the file: the port is gone.
  void withdraw();

 private:
  std::filesystem::path dir_;
  std::filesystem::path file_;
  bool published_ = false;
};

}  // namespace parvolo
