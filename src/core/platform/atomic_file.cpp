// write, fsync, rename, fsync of the folder.
#include "core/platform/atomic_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/platform/durable_file.hpp"

namespace parvolo {
namespace {

// Replaces a file by filling a temporary copy and renaming it over the target, and reads whole
// files back. After a failed step the later ones are skipped, but the temporary file is still
// closed and removed.
std::string failure(std::string_view what, const std::filesystem::path& path, const std::string& why) {
  return std::string(what) + " " + path.string() + ": " + why;
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
  // A bare file name has an empty parent, which create_directories could not create.
  const auto dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected("cannot create " + dir.string() + ": " + ec.message());

  auto temp = path;
  // Staying in the target's folder keeps the rename within one filesystem.
  temp += ".tmp" + std::to_string(process_number());
  auto file = DurableFile::open(temp, DurableFile::Mode::truncate, ec);
  if (ec) return std::unexpected(failure("cannot create", temp, ec.message()));
  file.write(contents, ec);
  // Syncing comes before the rename, or a crash could leave the final name on incomplete data.
  if (!ec) ec = file.sync();
  // Close runs even after a failure, and its error counts only when no earlier one is held.
  if (const auto closed = file.close(); !ec) ec = closed;
  if (!ec) ec = replace_file(temp, path);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return std::unexpected(failure("cannot write", path, ec.message()));
  }
  // The rename itself must survive a power cut too.
  sync_folder(dir);
  return {};
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A failed open need not set errno, hence the ENOENT fallback.
  if (!in) return std::unexpected(failure("cannot read", path, std::strerror(errno ? errno : ENOENT)));
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace parvolo
