// The folder search of the static server.
#include "core/web/app_paths.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/platform/application.hpp"
#include "core/platform/logging.hpp"
#include "core/platform/paths.hpp"

namespace parvolo {
namespace {

namespace fs = std::filesystem;

// Finds the folder the static server serves pages from. An executable inside a macOS bundle is
// tried first, then a list of candidates from the resource, executable and working directories, in
// that order. The first folder with index.html or timekeeping.html wins. File checks use the
// error-code forms, so an unreadable path counts as absent and the search goes on.
bool present_at(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool holds_a_page(const fs::path& dir) {
  return present_at(dir / "index.html") || present_at(dir / "timekeeping.html");
}

// Paths that differ only by "." components or a trailing separator are the same candidate.
std::string candidate_key(const fs::path& p) {
  // Works on the text of the path alone: "a/./b/" becomes "a/b", while ".." and symbolic links are
  // left unresolved.
  fs::path key;
  for (const auto& part : p) {
    if (part.empty() || part == ".") continue;
    key /= part;
  }
  return key.string();
}

// ["a.js", "b.css"]
std::string quoted_list(std::vector<std::string> names) {
  // Directory iteration has no fixed order; sorting makes the log line repeatable.
  std::sort(names.begin(), names.end());
  std::string out = "[";
  for (const auto& name : names) {
    // A length above 1 means a name already follows the bracket, so a comma is due.
    if (out.size() > 1) out += ", ";
    out += '"';
    for (char c : name) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

void log_bundle_assets(const fs::path& assets) {
  auto* log = log_serve();
  std::error_code ec;
  fs::directory_iterator it(assets, ec);
  std::vector<std::string> names;
  // Stepping with an error code keeps a failing directory from throwing; the loop stops and the
  // partial list is not logged.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename().string());
  if (ec) {
    log->error("❌ Can't read assets: {}", ec.message());
    return;
  }
  log->info("📁 Assets files: {}", quoted_list(std::move(names)));
}

// Inside a macOS bundle, the pages sit in Contents/Resources/_up_/dist (or _up_).
std::optional<fs::path> bundle_folder(const fs::path& executable) {
  auto* log = log_serve();
  const std::string text = executable.string();
  if (text.find(".app/Contents/MacOS") == std::string::npos) return std::nullopt;
  // The 4 is the length of ".app": "/Applications/Timer.app/Contents/MacOS/timer" gives
  // "/Applications/Timer.app".
  const fs::path bundle = text.substr(0, text.find(".app") + 4);

  const fs::path dist = bundle / "Contents" / "Resources" / "_up_" / "dist";
  log->info("🍎 Test chemin corrigé: {}", dist.string());
  if (present_at(dist)) {
    const bool index = present_at(dist / "index.html");
    const bool timekeeping = present_at(dist / "timekeeping.html");
    log->info("📄 macOS Resources/_up_/dist - index: {}, timekeeping: {}", index, timekeeping);
    // A dist folder without either page is not enough; the search then falls back to _up_ itself.
    if (index || timekeeping) {
      log->info("🎯 Resources/_up_/dist macOS sélectionné");
      const bool assets = present_at(dist / "assets");
      log->info("📁 Assets dans Resources/_up_/dist: {}", assets);
      // Only logged: missing or unreadable assets do not change the choice.
      if (assets) log_bundle_assets(dist / "assets");
      return dist;
    }
  }
  const fs::path up = bundle / "Contents" / "Resources" / "_up_";
  log->info("🍎 Test fallback _up_: {}", up.string());
  if (present_at(up) && holds_a_page(up)) {
    log->info("🎯 Resources/_up_ macOS sélectionné (sans dist)");
    return up;
  }
  // No page in the bundle is no error; resolve_base_dir goes on with the ordinary candidates.
  return std::nullopt;
}

// The order of insertion is the priority. An empty input adds nothing, so the list may be empty.
// Existence is not checked here.
std::vector<fs::path> candidates(const FolderSearch& search) {
  std::vector<fs::path> list;
  if (!search.resource_dir.empty()) {
    const auto& r = search.resource_dir;
    list.insert(list.end(), {r, r / "dist", r / "public"});
  }
  if (!search.executable.empty()) {
    const fs::path dir = search.executable.parent_path();
    const fs::path resources = dir / "resources";
    list.insert(list.end(), {resources, resources / "dist", resources / "public", dir / "_up_" / "dist", dir / "_up_",
                             dir / "dist", dir});
  }
  if (!search.working_dir.empty()) {
    fs::path cwd = search.working_dir;
    // A path with a trailing separator has an empty filename: "/work/app/" must first become
    // "/work/app" for the name test below to work.
    if (cwd.filename().empty()) cwd = cwd.parent_path();
    // The working directory counts only when it is the native code folder; its siblings dist and
    // public are then tried.
    if (cwd.filename() == native_code_folder) {
      list.insert(list.end(), {cwd.parent_path() / "dist", cwd.parent_path() / "public"});
    }
  }
  std::vector<fs::path> unique;
  std::vector<std::string> seen;
  for (auto& p : list) {
    auto key = candidate_key(p);
    // The first occurrence keeps its place, so a resource_dir equal to the executable's resources
    // folder is tried once, at the higher priority. With at most 12 candidates a linear search is
    // enough.
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    unique.push_back(std::move(p));
  }
  return unique;
}

}  // namespace

// Returns the first folder that holds a page, or the fixed no_static_folder text when none does.
// Each rejected candidate is logged at debug level with what was found there.
std::expected<fs::path, std::string> resolve_base_dir(const FolderSearch& search) {
  auto* log = log_serve();
  if (!search.executable.empty()) {
    log->info("🍎 Chemin exe macOS: {}", search.executable.string());
    if (auto bundle = bundle_folder(search.executable)) return *bundle;
  }
  for (const auto& dir : candidates(search)) {
    const bool present = present_at(dir);
    const bool index = present_at(dir / "index.html");
    const bool timekeeping = present_at(dir / "timekeeping.html");
    if (present && (index || timekeeping)) {
      log->info("📦 static dir: {} (index:{}, timekeeping:{})", dir.string(), index, timekeeping);
      return dir;
    }
    log->debug("… ignore {} (exists:{} index:{} timekeeping:{})", dir.string(), present, index, timekeeping);
  }
  return std::unexpected(std::string(no_static_folder));
}

std::expected<fs::path, std::string> resolve_base_dir(const Application& app) {
  FolderSearch search;
  search.executable = app.executable;
  search.resource_dir = app.resource_dir;
  // A resource folder set by the application takes precedence; it is derived from the executable
  // only when empty.
  if (search.resource_dir.empty() && !app.executable.empty()) search.resource_dir = resource_dir_for(app.executable);
  std::error_code ec;
  search.working_dir = fs::current_path(ec);
  // Without a working directory the search still runs on the other inputs, as candidates skips an
  // empty path.
  if (ec) search.working_dir.clear();
  return resolve_base_dir(search);
}

}  // namespace parvolo
