// Saving and restoring the line mapping.
#include "core/state/mapping_store.hpp"

#include <system_error>

#include "core/platform/atomic_file.hpp"

namespace parvolo {

// Keeps the line mapping as an indented JSON array of source and mapped pairs. Saving replaces the
// whole list through the atomic writer. Loading is lenient about single items but not about the
// document, so text that is no JSON array gives an error.
std::expected<void, std::string> save_mapping(const std::filesystem::path& file,
                                              const std::vector<MappingEntry>& entries) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& e : entries) list.push_back(to_json(e));
  return write_file_atomically(file, list.dump(1, '\t', false, nlohmann::json::error_handler_t::replace) + "\n");
}

std::expected<std::vector<MappingEntry>, std::string> load_mapping(const std::filesystem::path& file) {
  std::error_code ec;
  // A failed existence check also counts as no file, giving an empty mapping instead of an error.
  if (!std::filesystem::exists(file, ec)) return std::vector<MappingEntry>{};
  auto text = read_whole_file(file);
  if (!text) return std::unexpected(text.error());
  // With exceptions off, broken JSON comes back as a discarded value, tested next.
  const auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return std::unexpected(file.string() + ": not a mapping list");
  std::vector<MappingEntry> entries;
  for (const auto& item : doc) {
    if (!item.is_object()) continue;
    const auto source = item.find("source");
    const auto mapped = item.find("mapped");
    // An item lacking either string is skipped and the rest still load.
    if (source == item.end() || mapped == item.end() || !source->is_string() || !mapped->is_string()) continue;
    entries.push_back({source->get<std::string>(), mapped->get<std::string>()});
  }
  return entries;
}

}  // namespace parvolo
