// The folder boundary, the same on every system but for how names compare.
#include "core/web/static_files_disk.hpp"

namespace parvolo {

bool same_name(const std::filesystem::path& a, const std::filesystem::path& b, NameCase rule) {
  return rule == NameCase::exact ? a.native() == b.native() : same_name_folded(a, b);
}

bool path_inside(const std::filesystem::path& root, const std::filesystem::path& inner, NameCase rule) {
  auto i = inner.begin();
  for (const auto& r : root) {
    if (r.empty()) continue;  // a trailing separator
    if (i == inner.end() || !same_name(r, *i, rule)) return false;
    ++i;
  }
  for (; i != inner.end(); ++i) {
    if (!i->empty() && i->native().front() == '.') return false;
  }
  return true;
}

}  // namespace parvolo
