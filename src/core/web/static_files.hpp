// The file service of the HTTP servers: maps a request target to a file inside
// one folder (never outside it) and answers GET and HEAD with conditional and
// range requests. Transport-neutral, so the static server and the bridge's
// control endpoint share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/web/page_cache.hpp"

namespace parvolo {

// The static folder, made absolute with its links resolved: the boundary that
// every served file's own resolved path must stay inside. It keeps the files
// it served in memory, checked against the disk on every request.
class StaticFolder {
 public:
  static std::expected<StaticFolder, std::string> open(const std::filesystem::path& folder,
                                                       const PageCacheLimits& limits = {});
  const std::filesystem::path& root() const { return root_; }
  PageCache& cache() const { return *cache_; }
  // Bytes of file content held in memory now.
  std::size_t cached_bytes() const;

 private:
  StaticFolder(std::filesystem::path root, std::shared_ptr<PageCache> cache)
      : root_(std::move(root)), cache_(std::move(cache)) {}
  std::filesystem::path root_;
  std::shared_ptr<PageCache> cache_;
};

// The request fields the file service reads; empty means absent.
struct StaticRequest {
  std::string_view method;
  std::string_view target;
  std::string_view if_none_match;
  std::string_view if_modified_since;
  std::string_view range;
  std::string_view if_range;
  std::string_view if_match;
  std::string_view if_unmodified_since;
};

// Bytes that may be shared with the cache: `view` lies inside what `owner`
// keeps alive, so a cached file goes out without a copy.
struct SharedBytes {
  std::shared_ptr<const std::string> owner;
  std::string_view view;

  static SharedBytes of(std::string text);
};

struct StaticReply {
  unsigned status = 200;
  // Every header but Content-Length.
  std::vector<std::pair<std::string, std::string>> headers;
  // Empty for HEAD, which still announces the GET length below.
  SharedBytes body;
  // Absent for 304, which has no payload headers.
  std::optional<std::uint64_t> content_length;
};

StaticReply serve_static(const StaticFolder& folder, const StaticRequest& request);

}  // namespace parvolo
