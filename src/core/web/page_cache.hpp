// The static folder's memory: files it served, by request path, each checked
// against the disk before it is used again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/web/static_files_disk.hpp"

namespace parvolo {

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

// One servable file as a request path found it: the answer's metadata and,
// when kept in memory, the whole content. Never changed once made.
struct PageFile {
  // The path the request names, links unresolved, checked again on every hit.
  std::filesystem::path disk_path;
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

// Request path to file, least recently used first out. A hit costs one look at
// the identity of the named path: a file changed, replaced or removed since it
// was read no longer matches and goes through the full resolution again.
class PageCache {
 public:
  explicit PageCache(const PageCacheLimits& limits) : limits_(limits) {}

  const PageCacheLimits& limits() const { return limits_; }

  std::shared_ptr<const PageFile> find(std::string_view key);
  void store(std::string_view key, std::shared_ptr<const PageFile> page);
  std::size_t bytes() const;

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const PageFile> page;
  };
  using Index = std::unordered_map<std::string_view, std::list<Entry>::iterator>;

  void erase(Index::iterator it);

  const PageCacheLimits limits_;
  mutable std::mutex mutex_;
  // Keys of the index view the entries' own keys; list nodes never move.
  std::list<Entry> lru_;
  Index index_;
  std::size_t bytes_ = 0;
};

// The open `file` (with `identity` as it was opened), described for answers;
// its whole content is read when the cache may keep it.
std::shared_ptr<const PageFile> describe_page(const PageCacheLimits& limits, std::filesystem::path disk_path,
                                              std::string_view name, const DiskFile& file,
                                              const FileIdentity& identity);

// Exactly `length` bytes from `offset`; false on an error or a file that
// shrank under us.
bool read_slice(const DiskFile& file, std::uint64_t offset, std::uint64_t length, std::string& out);

}  // namespace parvolo
