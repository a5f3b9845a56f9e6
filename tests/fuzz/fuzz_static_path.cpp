// Request target -> file path: whatever the bytes, an accepted path is a list
// of plain names that cannot climb out of the folder it is joined to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "core/web/static_path.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  const auto path = parvolo::parse_request_path(target);
  if (!path) return 0;

  const std::filesystem::path root = "/srv/static/root";
  std::filesystem::path joined = root;
  for (const auto& segment : path->segments) {
    require(!segment.empty());
    require(segment.front() != '.');
    require(segment.find('/') == std::string::npos);
    require(segment.find('\\') == std::string::npos);
    require(segment.find('\0') == std::string::npos);
    // Nothing Windows would read as a drive, a stream or a name it trims.
    require(segment.find(':') == std::string::npos);
    require(segment.back() != '.' && segment.back() != ' ');
    joined /= segment;
  }
  // Lexically the result stays under the root.
  const auto relative = joined.lexically_normal().lexically_relative(root);
  require(path->segments.empty() ? relative == "." : !relative.empty() && *relative.begin() != "..");
  require(joined.lexically_normal() == joined);
  // A target without a query never ends in "/" unless it names a folder.
  if (target.find('?') == std::string_view::npos) require(path->trailing_slash == target.ends_with('/'));
  return 0;
}
