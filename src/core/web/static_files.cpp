// Request target to file, and the GET / HEAD answer for it.
#include "core/web/static_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <limits>
#include <list>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "core/protocol/ascii.hpp"
#include "core/web/content_types.hpp"

namespace parvolo {
namespace {

namespace fs = std::filesystem;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // Strict: overlong forms, surrogates and values past U+10FFFF come out negative.
    U8_NEXT(p, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Saturates instead of overflowing: a huge position is still a position.
std::optional<std::uint64_t> parse_digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      value = std::numeric_limits<std::uint64_t>::max();
    } else {
      value = value * 10 + digit;
    }
  }
  return value;
}

// Components of `inner` continue those of `root`, and none of the added ones is hidden.
bool inside(const fs::path& root, const fs::path& inner) {
  auto r = root.begin();
  auto i = inner.begin();
  for (; r != root.end(); ++r, ++i) {
    if (r->empty()) continue;  // a trailing separator
    if (i == inner.end() || *r != *i) return false;
  }
  for (; i != inner.end(); ++i) {
    if (!i->empty() && i->native().front() == '.') return false;
  }
  return true;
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
  int fd = -1;
  struct stat st {};
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Resolves links and checks the result against the root before opening; the
// open itself follows no further link, so a swap after the check cannot lead out.
bool open_inside(const StaticFolder& folder, const fs::path& path, OpenFile& file) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec || !inside(folder.root(), real)) return false;
  file.fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (file.fd < 0) return false;
  return ::fstat(file.fd, &file.st) == 0;
}

bool read_slice(int fd, std::uint64_t offset, std::uint64_t length, std::string& out) {
  out.resize(length);
  std::uint64_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // an error, or the file shrank under us
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

constexpr std::array<std::string_view, 7> day_names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::optional<int> month_of(std::string_view name) {
  for (std::size_t m = 0; m < month_names.size(); ++m) {
    if (month_names[m] == name) return static_cast<int>(m);
  }
  return std::nullopt;
}

std::optional<int> number(std::string_view s) {
  s = trim(s);
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::time_t> make_time(int year, int month, int day, std::string_view clock) {
  // "HH:MM:SS"
  if (clock.size() != 8 || clock[2] != ':' || clock[5] != ':') return std::nullopt;
  const auto h = number(clock.substr(0, 2));
  const auto mi = number(clock.substr(3, 2));
  const auto s = number(clock.substr(6, 2));
  if (!h || !mi || !s || *h > 23 || *mi > 59 || *s > 60 || day < 1 || day > 31) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = *h;
  tm.tm_min = *mi;
  tm.tm_sec = *s;
  return ::timegm(&tm);
}

std::vector<std::string_view> split_spaces(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::string entity_tag(const struct stat& st) {
  const auto mtime_ns =
      static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return fmt::format("\"{:x}-{:x}\"", mtime_ns, static_cast<std::uint64_t>(st.st_size));
}

// Strong comparison, as If-Range requires.
bool if_range_holds(std::string_view if_range, std::string_view etag, std::time_t mtime) {
  if_range = trim(if_range);
  if (if_range.starts_with('"')) return if_range == etag;
  if (if_range.starts_with("W/")) return false;
  const auto date = parse_http_date(if_range);
  return date && *date == mtime;
}

// What tells one version of a file from another without reading it. Any change
// to the file, its name or its links moves the change time.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::int64_t nanoseconds(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

FileIdentity identity_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

}  // namespace

// One servable file as a request path found it: the answer's metadata and,
// when kept in memory, the whole content. Never changed once made.
struct PageFile {
  // The path the request names, links unresolved, checked again on every hit.
  std::string disk_path;
  FileIdentity identity;
  std::uint64_t size = 0;
  std::time_t mtime = 0;
  std::string etag;
  std::string last_modified;
  std::string content_type;
  // Pages are checked with the server before each use, so a new version of
  // the main page is seen at once; assets keep the browser's own heuristics.
  std::optional<std::string> cache_control;
  std::optional<std::string> content;
};

// Request path to file, least recently used first out. A hit costs one stat()
// of the named path: a file changed, replaced or removed since it was read no
// longer matches and goes through the full resolution again.
class PageCache {
 public:
  explicit PageCache(const PageCacheLimits& limits) : limits_(limits) {}

  const PageCacheLimits& limits() const { return limits_; }

  std::shared_ptr<const PageFile> find(std::string_view key) {
    std::shared_ptr<const PageFile> page;
    {
      std::lock_guard lock(mutex_);
      const auto it = index_.find(key);
      if (it == index_.end()) return nullptr;
      lru_.splice(lru_.begin(), lru_, it->second);
      page = it->second->page;
    }
    struct stat st {};
    if (::stat(page->disk_path.c_str(), &st) == 0 && identity_of(st) == page->identity) return page;
    std::lock_guard lock(mutex_);
    if (const auto it = index_.find(key); it != index_.end() && it->second->page == page) erase(it);
    return nullptr;
  }

  void store(std::string_view key, std::shared_ptr<const PageFile> page) {
    const std::size_t size = page->content ? page->content->size() : 0;
    if (!page->content || size > limits_.max_bytes || limits_.max_entries == 0) return;
    std::lock_guard lock(mutex_);
    if (const auto it = index_.find(key); it != index_.end()) erase(it);
    while (!lru_.empty() && (bytes_ + size > limits_.max_bytes || lru_.size() >= limits_.max_entries)) {
      erase(index_.find(std::string_view(lru_.back().key)));
    }
    lru_.push_front(Entry{std::string(key), std::move(page)});
    index_.emplace(std::string_view(lru_.front().key), lru_.begin());
    bytes_ += size;
  }

  std::size_t bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const PageFile> page;
  };
  using Index = std::unordered_map<std::string_view, std::list<Entry>::iterator>;

  void erase(Index::iterator it) {
    const auto entry = it->second;
    bytes_ -= entry->page->content->size();
    index_.erase(it);
    lru_.erase(entry);
  }

  const PageCacheLimits limits_;
  mutable std::mutex mutex_;
  // Keys of the index view the entries' own keys; list nodes never move.
  std::list<Entry> lru_;
  Index index_;
  std::size_t bytes_ = 0;
};

namespace {

// The file behind `file`, described for answers; its whole content is read
// when the cache may keep it.
std::shared_ptr<const PageFile> describe(const PageCacheLimits& limits, std::string disk_path, std::string_view name,
                                         const OpenFile& file) {
  auto page = std::make_shared<PageFile>();
  page->disk_path = std::move(disk_path);
  page->identity = identity_of(file.st);
  page->size = static_cast<std::uint64_t>(file.st.st_size);
  page->mtime = file.st.st_mtim.tv_sec;
  page->etag = entity_tag(file.st);
  page->last_modified = http_date(page->mtime);
  page->content_type = served_content_type(name);
  if (page->content_type.starts_with("text/html")) page->cache_control = "no-cache";

  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const bool settled = nanoseconds(now) - page->identity.changed_ns >= limits.settle.count();
  if (settled && page->size <= limits.max_file_bytes) {
    std::string content;
    struct stat after {};
    // Kept only if the file did not change while it was read.
    if (read_slice(file.fd, 0, page->size, content) && ::fstat(file.fd, &after) == 0 &&
        identity_of(after) == page->identity) {
      page->content = std::move(content);
    }
  }
  return page;
}

}  // namespace

SharedBytes SharedBytes::of(std::string text) {
  auto owner = std::make_shared<const std::string>(std::move(text));
  const std::string_view view(*owner);
  return {std::move(owner), view};
}

std::expected<RequestPath, std::string_view> parse_request_path(std::string_view target) {
  const std::string_view raw = target_path(target);
  if (!raw.starts_with('/')) return std::unexpected("target is not an absolute path");

  RequestPath out;
  std::string segment;
  auto finish_segment = [&]() -> std::expected<void, std::string_view> {
    if (segment.empty()) return std::unexpected("empty segment");
    if (segment.front() == '.') return std::unexpected("segment begins with a dot");
    if (!valid_utf8(segment)) return std::unexpected("not UTF-8");
    out.segments.push_back(std::move(segment));
    segment.clear();
    return {};
  };

  for (std::size_t i = 1; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '/') {
      if (auto done = finish_segment(); !done) return std::unexpected(done.error());
      continue;
    }
    if (c == '%') {
      if (i + 2 >= raw.size()) return std::unexpected("truncated escape");
      const int hi = hex_value(raw[i + 1]);
      const int lo = hex_value(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::unexpected("malformed escape");
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
      if (c == '/') return std::unexpected("encoded slash");
    }
    if (c == '\0') return std::unexpected("NUL byte");
    if (c == '\\') return std::unexpected("backslash");
    segment.push_back(c);
  }
  if (segment.empty()) {
    out.trailing_slash = true;
  } else if (auto done = finish_segment(); !done) {
    return std::unexpected(done.error());
  }
  return out;
}

std::expected<StaticFolder, std::string> StaticFolder::open(const fs::path& folder, const PageCacheLimits& limits) {
  std::error_code ec;
  fs::path root = fs::canonical(folder, ec);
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
  OpenFile file;
  if (!page) {
    const auto path = parse_request_path(request.target);
    if (!path) return plain(400, "Bad Request");

    fs::path full = folder.root();
    for (const auto& s : path->segments) full /= s;
    // Checked again on every cache hit: the name as asked, links unresolved.
    fs::path named = full;
    // The type follows the name asked for, not a link's target.
    std::string_view name = path->segments.empty() ? std::string_view() : std::string_view(path->segments.back());

    // Where the request leads once every link is followed; nothing outside the
    // folder is even told apart from a missing file.
    std::error_code ec;
    full = fs::canonical(full, ec);
    if (ec || !inside(folder.root(), full)) return not_found();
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

    if (!open_inside(folder, full, file) || !S_ISREG(file.st.st_mode)) return not_found();
    page = describe(folder.cache().limits(), named.native(), name, file);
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
  if (!read_slice(file.fd, range.first, length, slice)) return plain(500, "Internal Server Error");
  r.body = SharedBytes::of(std::move(slice));
  return r;
}

ByteRange parse_byte_range(std::string_view header, std::uint64_t size) {
  header = trim(header);
  const auto eq = header.find('=');
  if (eq == std::string_view::npos || !ascii_iequals(trim(header.substr(0, eq)), "bytes")) return {};
  const std::string_view spec = trim(header.substr(eq + 1));
  if (spec.find(',') != std::string_view::npos) return {};
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view first_text = trim(spec.substr(0, dash));
  const std::string_view last_text = trim(spec.substr(dash + 1));

  ByteRange r;
  if (first_text.empty()) {
    // Suffix: the last N bytes.
    const auto n = parse_digits(last_text);
    if (!n) return {};
    if (*n == 0 || size == 0) return {ByteRange::Kind::unsatisfiable};
    r.first = *n >= size ? 0 : size - *n;
    r.last = size - 1;
  } else {
    const auto first = parse_digits(first_text);
    if (!first) return {};
    std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    if (!last_text.empty()) {
      const auto parsed = parse_digits(last_text);
      if (!parsed || *parsed < *first) return {};
      last = *parsed;
    }
    if (*first >= size) return {ByteRange::Kind::unsatisfiable};
    r.first = *first;
    r.last = std::min(last, size - 1);
  }
  r.kind = ByteRange::Kind::partial;
  return r;
}

std::string http_date(std::time_t t) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", day_names[static_cast<std::size_t>(tm.tm_wday)],
                     tm.tm_mday, month_names[static_cast<std::size_t>(tm.tm_mon)], tm.tm_year + 1900, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

std::optional<std::time_t> parse_http_date(std::string_view text) {
  const auto words = split_spaces(trim(text));
  // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
  if (words.size() == 6 && words[0].size() == 4 && words[0].back() == ',' && words[5] == "GMT") {
    const auto day = number(words[1]);
    const auto month = month_of(words[2]);
    const auto year = number(words[3]);
    if (!day || !month || !year || words[3].size() != 4) return std::nullopt;
    return make_time(*year, *month, *day, words[4]);
  }
  // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
  if (words.size() == 4 && words[0].back() == ',' && words[3] == "GMT" && words[1].size() == 9 && words[1][2] == '-' &&
      words[1][6] == '-') {
    const auto day = number(words[1].substr(0, 2));
    const auto month = month_of(words[1].substr(3, 3));
    const auto yy = number(words[1].substr(7, 2));
    if (!day || !month || !yy) return std::nullopt;
    // Two-digit years: the nearer century, as recipients are told to read them.
    return make_time(*yy < 70 ? 2000 + *yy : 1900 + *yy, *month, *day, words[2]);
  }
  // asctime: Sun Nov  6 08:49:37 1994
  if (words.size() == 5) {
    const auto month = month_of(words[1]);
    const auto day = number(words[2]);
    const auto year = number(words[4]);
    if (!month || !day || !year || words[4].size() != 4) return std::nullopt;
    return make_time(*year, *month, *day, words[3]);
  }
  return std::nullopt;
}

namespace {

enum class Comparison { weak, strong };

bool listed(std::string_view list, std::string_view etag, Comparison how) {
  // Weak comparison drops the weakness marks; strong comparison finds no
  // match for a weak tag, which then keeps its "W/" and equals no strong one.
  auto opaque = [how](std::string_view tag) {
    tag = trim(tag);
    if (how == Comparison::weak && tag.starts_with("W/")) tag.remove_prefix(2);
    return tag;
  };
  if (trim(list) == "*") return true;
  const std::string_view mine = opaque(etag);
  if (mine.starts_with("W/")) return false;
  std::size_t start = 0;
  while (start <= list.size()) {
    const auto comma = list.find(',', start);
    const auto item = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (!opaque(item).empty() && opaque(item) == mine) return true;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return false;
}

}  // namespace

bool etag_listed(std::string_view if_none_match, std::string_view etag) {
  return listed(if_none_match, etag, Comparison::weak);
}

bool etag_listed_strongly(std::string_view if_match, std::string_view etag) {
  return listed(if_match, etag, Comparison::strong);
}

std::string served_content_type(std::string_view name) {
  const std::string_view type = content_type_for(name);
  const bool text = type.starts_with("text/") || type == "application/json" || type == "image/svg+xml" ||
                    type == "application/manifest+json";
  return text ? fmt::format("{}; charset=utf-8", type) : std::string(type);
}

}  // namespace parvolo
