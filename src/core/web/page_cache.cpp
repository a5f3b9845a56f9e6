// The page cache and the file reads behind it.
#include "core/web/page_cache.hpp"

#include <chrono>
#include <utility>

#include "core/web/content_types.hpp"
#include "core/web/etag.hpp"
#include "core/web/http_date.hpp"

namespace parvolo {

// Keeps served files in a list ordered by last use, with an index from request path to list node,
// both under one mutex. A lookup moves its entry to the front, then compares the file's identity
// on disk with the stored one and drops the entry if they differ. New entries come from
// describe_page, which reads content only for small files that have settled.
std::shared_ptr<const PageFile> PageCache::find(std::string_view key) {
  std::shared_ptr<const PageFile> page;
  {
    std::lock_guard lock(mutex_);
    const auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    lru_.splice(lru_.begin(), lru_, it->second);
    page = it->second->page;
  }
  // Done without the mutex, so a slow disk does not hold up other requests.
  if (identity_at(page->disk_path) == page->identity) return page;
  std::lock_guard lock(mutex_);
  // Another thread may have replaced the entry meanwhile; only the page found stale is dropped.
  if (const auto it = index_.find(key); it != index_.end() && it->second->page == page) erase(it);
  return nullptr;
}

void PageCache::store(std::string_view key, std::shared_ptr<const PageFile> page) {
  const std::size_t size = page->content ? page->content->size() : 0;
  if (!page->content || size > limits_.max_bytes || limits_.max_entries == 0) return;
  std::lock_guard lock(mutex_);
  if (const auto it = index_.find(key); it != index_.end()) erase(it);
  // With 30 MiB held and a limit of 32, a 4 MiB page evicts from the back until at most 28 remain.
  // An emptied list always has room, as larger pages were turned away above.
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
  // The index key views the string in this node, so the node goes last.
  const auto entry = it->second;
  bytes_ -= entry->page->content->size();
  index_.erase(it);
  lru_.erase(entry);
}

std::shared_ptr<const PageFile> describe_page(const PageCacheLimits& limits, std::filesystem::path disk_path,
                                              std::string_view name, const DiskFile& file,
                                              const FileIdentity& identity) {
  using namespace std::chrono;
  auto page = std::make_shared<PageFile>();
  page->disk_path = std::move(disk_path);
  page->identity = identity;
  page->size = identity.size;
  // Rounds down even before 1970: -1 ns gives -1 s, not 0.
  page->mtime = floor<seconds>(nanoseconds(identity.modified_ns)).count();
  page->etag = entity_tag(identity.modified_ns, identity.size);
  page->last_modified = http_date(page->mtime);
  page->content_type = served_content_type(name);
  if (page->content_type.starts_with("text/html")) page->cache_control = "no-cache";

  const auto now = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
  // A change time in the future gives a negative age, which counts as unsettled.
  const bool settled = now.count() - page->identity.changed_ns >= limits.settle.count();
  if (settled && page->size <= limits.max_file_bytes) {
    std::string content;
    // Kept only if the file did not change while it was read.
    if (read_slice(file, 0, page->size, content) && file.identity() == page->identity) {
      page->content = std::move(content);
    }
  }
  return page;
}

bool read_slice(const DiskFile& file, std::uint64_t offset, std::uint64_t length, std::string& out) {
  out.resize(length);
  std::uint64_t done = 0;
  while (done < length) {
    // A read may return less than asked, so each pass continues where the last one ended.
    const std::int64_t n = file.read_at(offset + done, out.data() + done, length - done);
    if (n <= 0) return false;  // an error, or the file shrank under us
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace parvolo
