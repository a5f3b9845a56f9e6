// Lookup in the compiled-in files.
#include "core/web/embedded_files.hpp"

#include <algorithm>
#include <string>

#include "core/platform/logging.hpp"

namespace parvolo {

// Exact, case-sensitive match by linear search. The result points into the caller's array, so it
// is valid only as long as that array; of duplicate paths the first wins.
const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> files, std::string_view path) {
  const auto it = std::find_if(files.begin(), files.end(), [&](const EmbeddedFile& f) { return f.path == path; });
  return it == files.end() ? nullptr : &*it;
}

const EmbeddedFile* resolve_page_file(std::span<const EmbeddedFile> files, std::string_view request_path) {
  std::string_view path = request_path;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // A request for "/" ends here, without a fallback log line.
  if (path.empty()) return find_embedded(files, "index.html");

  // Stored paths have no leading slash, hence the trimming above. "/settings/" looks for
  // "settings", then "settings.html", "settings/index.html" and finally "index.html".
  if (const auto* exact = find_embedded(files, path)) return exact;
  const std::string base(path);
  for (const std::string& candidate : {base + ".html", base + "/index.html", std::string("index.html")}) {
    if (const auto* found = find_embedded(files, candidate)) {
      log_main()->debug("🔍 fichier absent {}, servi {}", request_path, candidate);
      return found;
    }
  }
  log_main()->debug("🔍 fichier absent {}, pas d'index.html", request_path);
  return nullptr;
}

}  // namespace parvolo
