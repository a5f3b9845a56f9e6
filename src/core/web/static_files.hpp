// The file service of the HTTP servers: maps a request target to a file inside
// one folder (never outside it) and answers GET and HEAD with conditional and
// range requests. Transport-neutral, so the static server and the bridge's
// control endpoint share it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvolo {

// A request path that passed every check: decoded segments, none empty and
// none beginning with a dot, free of NUL, backslash and "/", valid UTF-8.
struct RequestPath {
  std::vector<std::string> segments;
  // "/" and "/assets/" name folders as folders.
  bool trailing_slash = false;
};

// Takes the path of an origin-form target (query dropped), percent-decodes it
// once and checks it. The error says why the request is refused (400).
std::expected<RequestPath, std::string_view> parse_request_path(std::string_view target);

// How much of the folder is kept in memory between requests.
struct PageCacheLimits {
  std::size_t max_bytes = std::size_t{32} * 1024 * 1024;
  // A larger file is read from disk on every request.
  std::size_t max_file_bytes = std::size_t{4} * 1024 * 1024;
  std::size_t max_entries = 1024;
  // A file changed more recently than this is read from disk on every
  // request: a second change within the file system's timestamp tick could
  // leave its size and times as they were.
  std::chrono::nanoseconds settle = std::chrono::seconds(1);
};

class PageCache;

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

// --- the pieces, for tests ---------------------------------------------------

struct ByteRange {
  enum class Kind { whole, partial, unsatisfiable };
  Kind kind = Kind::whole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// One "bytes=" range against a representation of `size` bytes. A header that
// is malformed, names another unit or asks for several ranges is ignored
// (whole), as HTTP allows.
ByteRange parse_byte_range(std::string_view header, std::uint64_t size);

// IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT", independent of the locale.
std::string http_date(std::time_t t);
// Accepts the three date forms HTTP recipients must read.
std::optional<std::time_t> parse_http_date(std::string_view text);

// If-None-Match against an entity tag, by weak comparison; "*" matches any.
bool etag_listed(std::string_view if_none_match, std::string_view etag);
// If-Match against an entity tag, by strong comparison: a weak tag never
// matches; "*" matches any.
bool etag_listed_strongly(std::string_view if_match, std::string_view etag);

// The content type of a file name, with the UTF-8 charset for text.
std::string served_content_type(std::string_view name);

}  // namespace parvolo
