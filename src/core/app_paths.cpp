// The folder search and the per-application log folder.
#include "core/app_paths.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "core/commands.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"

namespace parvolo {
namespace {

namespace fs = std::filesystem;

// The error_code overload keeps a failed lookup, such as a parent folder that may not be read,
// from throwing; it counts as absent.
bool present_at(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool holds_a_page(const fs::path& dir) { return present_at(dir / "index.html") || present_at(dir / "timekeeping.html"); }

// Paths that differ only by "." components or a trailing separator are the same candidate.
std::string candidate_key(const fs::path& p) {
  // Rebuilt one component at a time, "/a/./dist/" and "/a/dist" both give "/a/dist". A ".." is
  // kept as it stands, so paths that differ by one remain separate candidates.
  fs::path key;
  for (const auto& part : p) {
    if (part.empty() || part == ".") continue;
    key /= part;
  }
  return key.string();
}

// ["a.js", "b.css"]
std::string quoted_list(std::vector<std::string> names) {
  // Directory order is unspecified, so sorting gives the same log line for the same files.
  std::sort(names.begin(), names.end());
  std::string out = "[";
  for (const auto& name : names) {
    // A size above 1 means a name already follows the bracket. The quotes make this hold even
    // after an empty name.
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
  // Stepping with increment(ec) reports an error where ++ would throw. The test of ec also covers
  // a folder that could not be opened, and after an error the names gathered so far are dropped.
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
  // Outside a bundle the choice is left to the candidate list. Past this test, the search for
  // ".app" below cannot come back empty.
  if (text.find(".app/Contents/MacOS") == std::string::npos) return std::nullopt;
  const fs::path bundle = text.substr(0, text.find(".app") + 4);

  const fs::path dist = bundle / "Contents" / "Resources" / "_up_" / "dist";
  log->info("🍎 Test chemin corrigé: {}", dist.string());
  if (present_at(dist)) {
    const bool index = present_at(dist / "index.html");
    const bool timekeeping = present_at(dist / "timekeeping.html");
    log->info("📄 macOS Resources/_up_/dist - index: {}, timekeeping: {}", index, timekeeping);
    // A dist folder with neither page does not end the search: control falls through to _up_
    // itself. A missing assets folder is logged but does not rule dist out.
    if (index || timekeeping) {
      log->info("🎯 Resources/_up_/dist macOS sélectionné");
      const bool assets = present_at(dist / "assets");
      log->info("📁 Assets dans Resources/_up_/dist: {}", assets);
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
  return std::nullopt;
}

// Order is priority, since resolve_base_dir takes the first entry that holds a page. Each empty
// input simply adds nothing.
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
    // "/w/src/" has an empty last component, so its parent, "/w/src", is the path whose name gets
    // compared.
    if (cwd.filename().empty()) cwd = cwd.parent_path();
    if (cwd.filename() == native_code_folder) {
      list.insert(list.end(), {cwd.parent_path() / "dist", cwd.parent_path() / "public"});
    }
  }
  // The first occurrence stays in place, so removing duplicates never changes priority. They are
  // common: a resource_dir equal to the executable's "resources" folder yields the same three
  // paths twice. With at most 12 entries a linear search is enough.
  std::vector<fs::path> unique;
  std::vector<std::string> seen;
  for (auto& p : list) {
    auto key = candidate_key(p);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    unique.push_back(std::move(p));
  }
  return unique;
}

}  // namespace

fs::path resource_dir_for(const fs::path& executable) {
  const fs::path dir = executable.parent_path();
#ifdef __APPLE__
  return (dir / ".." / "Resources").lexically_normal();
#else
  // The ".." is resolved on the text alone, without touching the disk: "/opt/p/bin/x" gives
  // "/opt/p/share/parvolo", whether or not that folder exists.
  return (dir / ".." / "share" / "parvolo").lexically_normal();
#endif
}

std::expected<fs::path, std::string> resolve_base_dir(const FolderSearch& search) {
  auto* log = log_serve();
  if (!search.executable.empty()) {
    log->info("🍎 Chemin exe macOS: {}", search.executable.string());
    // A bundle match returns here, so it wins even over a resource_dir the caller has set.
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
  if (search.resource_dir.empty() && !app.executable.empty()) search.resource_dir = resource_dir_for(app.executable);
  std::error_code ec;
  search.working_dir = fs::current_path(ec);
  // An empty path makes candidates() skip the checkout folders, so losing the working directory
  // narrows the search without failing it.
  if (ec) search.working_dir.clear();
  return resolve_base_dir(search);
}

std::expected<fs::path, std::string> app_log_dir() {
  const char* home = std::getenv("HOME");
#ifdef __APPLE__
  // An empty HOME is refused like a missing one; joined as it is, it would give a path relative to
  // the working directory.
  if (!home || !*home) return std::unexpected("no home directory (HOME is not set)");
  return fs::path(home) / "Library" / "Logs" / app_identifier;
#else
  // Relative values are invalid and to be ignored.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && fs::path(state).is_absolute()) {
    return fs::path(state) / app_identifier;
  }
  // HOME is needed only from here on: an absolute XDG_STATE_HOME has already returned without it.
  if (!home || !*home) return std::unexpected("no home directory (HOME is not set)");
  return fs::path(home) / ".local" / "state" / app_identifier;
#endif
}

std::expected<LogFolder, std::string> choose_log_dir(const fs::path& executable) {
  std::error_code ec;
  // Root may write anywhere, so an installed layout decides before the permission.
  const bool installed = fs::is_directory(resource_dir_for(executable), ec);
  const fs::path beside = executable.parent_path() / "logs";
  if (!installed) {
    fs::create_directories(beside, ec);
    // Creating a folder that already exists is no error, even if this process can't write there,
    // hence the separate access check. Either failure moves on to the per-user folder.
    if (!ec && ::access(beside.c_str(), W_OK) == 0) return LogFolder{beside, false};
  }
  auto base = app_log_dir();
  if (!base) return std::unexpected(fmt::format("{} is not writable and {}", beside.string(), base.error()));
  const fs::path dir = *base / "logs";
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format("cannot create log folder {}: {}", dir.string(), ec.message()));
  return LogFolder{dir, true};
}

const std::expected<LogFolder, std::string>& log_dir() {
  // Initialisation of a local static runs once even when threads race to it. A failure is kept
  // too, so later calls get the same error without another try.
  static const std::expected<LogFolder, std::string> chosen = [] {
    // Without a known executable path, a "logs" sibling of the temp directory.
    const auto exe = executable_path();
    // The made-up name only supplies a parent: with a temp directory of /tmp it is "/tmp/parvolo",
    // and the folder tried beside it is /tmp/logs.
    return choose_log_dir(exe ? *exe : fs::temp_directory_path() / "parvolo");
  }();
  return chosen;
}

}  // namespace parvolo
