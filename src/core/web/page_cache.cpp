// The page cache and the file reads behind it.
#include "core/web/page_cache.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/web/content_types.hpp"
#include "core/web/etag.hpp"
#include "core/web/http_date.hpp"

namespace parvolo {
namespace {

std::int64_t nanoseconds(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

FileIdentity identity_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

}  // namespace

std::shared_ptr<const PageFile> PageCache::find(std::string_view key) {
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

void PageCache::store(std::string_view key, std::shared_ptr<const PageFile> page) {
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

std::size_t PageCache::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

void PageCache::erase(Index::iterator it) {
  const auto entry = it->second;
  bytes_ -= entry->page->content->size();
  index_.erase(it);
  lru_.erase(entry);
}

std::shared_ptr<const PageFile> describe_page(const PageCacheLimits& limits, std::string disk_path,
                                              std::string_view name, int fd, const struct stat& st) {
  auto page = std::make_shared<PageFile>();
  page->disk_path = std::move(disk_path);
  page->identity = identity_of(st);
  page->size = static_cast<std::uint64_t>(st.st_size);
  page->mtime = st.st_mtim.tv_sec;
  page->etag = entity_tag(st);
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
    if (read_slice(fd, 0, page->size, content) && ::fstat(fd, &after) == 0 && identity_of(after) == page->identity) {
      page->content = std::move(content);
    }
  }
  return page;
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

}  // namespace parvolo
