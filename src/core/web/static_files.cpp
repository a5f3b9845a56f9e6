// Request target to file, and the GET / HEAD answer for it.
#include "core/web/static_files.hpp"

#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "core/protocol/ascii.hpp"
#include "core/web/byte_ranges.hpp"
#include "core/web/etag.hpp"
#include "core/web/http_date.hpp"
#include "core/web/http_text.hpp"
#include "core/web/static_files_disk.hpp"
#include "core/web/static_path.hpp"

namespace parvolo {
namespace {

namespace fs = std::filesystem;

// A checked request segment as a path. Said to be UTF-8, or Windows would read
// its bytes one character each.
fs::path segment_path(const std::string& segment) {
  return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(segment.data()), segment.size()));
}

StaticReply plain(unsigned status, std::string_view text) {
  StaticReply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  r.body = SharedBytes::of(fmt::format("{}\n", text));
  r.content_length = r.body.view.size();
  return r;
}

StaticReply not_found() { return plain(404, "Not Found"); }

struct OpenFile {
  DiskFile file;
  FileIdentity identity;
};

// Resolves links and checks the result against the root before opening; the
// open itself follows no further link, so a swap after the check cannot lead out.
std::optional<OpenFile> open_inside(const StaticFolder& folder, const fs::path& path) {
  std::error_code ec;
  const fs::path real = resolved_path(path, ec);
  if (ec || !path_inside(folder.root(), real)) return std::nullopt;
  auto file = DiskFile::open_regular(real);
  if (!file) return std::nullopt;
  auto identity = file->identity();
  if (!identity) return std::nullopt;
  return OpenFile{std::move(*file), *identity};
}

// Strong comparison, as If-Range requires.
bool if_range_holds(std::string_view if_range, std::string_view etag, std::time_t mtime) {
  if_range = trim_ows(if_range);
  if (if_range.starts_with('"')) return if_range == etag;
  if (if_range.starts_with("W/")) return false;
  const auto date = parse_http_date(if_range);
  return date && *date == mtime;
}

}  // namespace

SharedBytes SharedBytes::of(std::string text) {
  auto owner = std::make_shared<const std::string>(std::move(text));
  const std::string_view view(*owner);
  return {std::move(owner), view};
}

std::expected<StaticFolder, std::string> StaticFolder::open(const fs::path& folder, const PageCacheLimits& limits) {
  std::error_code ec;
  fs::path root = resolved_path(folder, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", folder.string(), ec.message()));
  if (!fs::is_directory(root, ec)) return std::unexpected(fmt::format("{}: not a folder", folder.string()));
  return StaticFolder(std::move(root), std::make_shared<PageCache>(limits));
}

std::size_t StaticFolder::cached_bytes() const { return cache_->bytes(); }

StaticReply serve_static(const StaticFolder& folder, const StaticRequest& request) {
  const bool head = request.method == "HEAD";
  if (!head && request.method != "GET") {
    StaticReply r = plain(405, "Method Not Allowed");
    r.headers.emplace_back("Allow", "GET, HEAD");
    return r;
  }

  // The raw path is the key: a request path found a file once, so it passed
  // every check below, and the same bytes pass them again.
  const std::string_view key = target_path(request.target);
  std::shared_ptr<const PageFile> page = folder.cache().find(key);
  std::optional<OpenFile> file;
  if (!page) {
    const auto path = parse_request_path(request.target);
    if (!path) return plain(400, "Bad Request");

    fs::path full = folder.root();
    for (const auto& s : path->segments) full /= segment_path(s);
    // Checked again on every cache hit: the name as asked, links unresolved.
    fs::path named = full;
    // The type follows the name asked for, not a link's target.
    std::string_view name = path->segments.empty() ? std::string_view() : std::string_view(path->segments.back());

    // Where the request leads once every link is followed; nothing outside the
    // folder is even told apart from a missing file.
    std::error_code ec;
    full = resolved_path(full, ec);
    if (ec || !path_inside(folder.root(), full)) return not_found();
    const auto status = fs::status(full, ec);
    if (ec) return not_found();
    if (fs::is_directory(status)) {
      if (!path->trailing_slash) {
        StaticReply r = plain(302, "Found");
        r.headers.emplace_back("Location", fmt::format("{}/", key));
        return r;
      }
      full /= "index.html";
      named /= "index.html";
      name = "index.html";
    } else if (path->trailing_slash) {
      return not_found();
    }

    file = open_inside(folder, full);
    if (!file) return not_found();
    page = describe_page(folder.cache().limits(), std::move(named), name, file->file, file->identity);
    folder.cache().store(key, page);
  }

  const std::uint64_t size = page->size;
  StaticReply r;
  // What a 304 repeats of the 200 it stands for.
  auto validators = [&] {
    r.headers.emplace_back("ETag", page->etag);
    r.headers.emplace_back("Last-Modified", page->last_modified);
    if (page->cache_control) r.headers.emplace_back("Cache-Control", *page->cache_control);
  };

  // Preconditions in the order of RFC 9110 13.2.2: If-Match, else
  // If-Unmodified-Since; then If-None-Match, else If-Modified-Since.
  bool failed = false;
  if (!request.if_match.empty()) {
    failed = !etag_listed_strongly(request.if_match, page->etag);
  } else if (!request.if_unmodified_since.empty()) {
    const auto since = parse_http_date(request.if_unmodified_since);
    failed = since && page->mtime > *since;
  }
  if (failed) return plain(412, "Precondition Failed");
  bool not_modified = false;
  if (!request.if_none_match.empty()) {
    not_modified = etag_listed(request.if_none_match, page->etag);
  } else if (!request.if_modified_since.empty()) {
    const auto since = parse_http_date(request.if_modified_since);
    not_modified = since && page->mtime <= *since;
  }
  if (not_modified) {
    r.status = 304;
    validators();
    return r;
  }

  r.headers.emplace_back("Content-Type", page->content_type);
  validators();
  r.headers.emplace_back("Accept-Ranges", "bytes");

  // Ranges are defined for GET only.
  ByteRange range;
  if (!head && !request.range.empty() &&
      (request.if_range.empty() || if_range_holds(request.if_range, page->etag, page->mtime))) {
    range = parse_byte_range(request.range, size);
  }
  switch (range.kind) {
    case ByteRange::Kind::unsatisfiable:
      r.status = 416;
      r.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
      r.content_length = 0;
      return r;
    case ByteRange::Kind::partial:
      r.status = 206;
      r.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", range.first, range.last, size));
      break;
    case ByteRange::Kind::whole:
      range.first = 0;
      range.last = size == 0 ? 0 : size - 1;
      break;
  }
  const std::uint64_t length = size == 0 ? 0 : range.last - range.first + 1;
  r.content_length = length;
  if (head) return r;
  if (page->content) {
    r.body.owner = std::shared_ptr<const std::string>(page, &*page->content);
    r.body.view = std::string_view(*page->content).substr(range.first, length);
    return r;
  }
  std::string slice;
  if (!file || !read_slice(file->file, range.first, length, slice)) return plain(500, "Internal Server Error");
  r.body = SharedBytes::of(std::move(slice));
  return r;
}

}  // namespace parvolo
