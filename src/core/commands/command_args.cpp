// Argument conversion and the invalid-args text.
#include "core/commands/command_args.hpp"

#include <fmt/format.h>

namespace parvolo {
namespace {

using nlohmann::json;

// Turns one JSON argument into the C++ type a command asks for, or into text saying what was found
// and what was expected. The typed converters check the JSON type before reading, because the
// library's get throws on a wrong type. Args looks a member up with find, converts it and passes a
// failure through invalid, so the converters name neither the argument nor the command.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_unsigned:
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", v.dump());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case json::value_t::string:
      // dump adds the quotes and escapes. The replace handler matters: by default dump throws on
      // invalid UTF-8, and that would hide the message being built.
      return fmt::format("string {}", v.dump(-1, ' ', false, json::error_handler_t::replace));
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

}  // namespace

template <>
std::expected<std::string, std::string> convert_arg(const json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

template <>
std::expected<bool, std::string> convert_arg(const json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

template <>
std::expected<std::uint32_t, std::string> convert_arg(const json& value) {
  // get<uint32_t>() would wrap silently: check the range first.
  if (value.is_number_unsigned()) {
    // 4294967295 still fits and is returned; 4294967296 goes on to the error below.
    const auto n = value.get<std::uint64_t>();
    if (n <= 0xFFFF'FFFFull) return static_cast<std::uint32_t>(n);
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", n));
  }
  // The parser stores plain non-negative integers as unsigned, so from parsed text only a number
  // written with a minus sign gets here, such as -1.
  if (value.is_number_integer()) {
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", value.get<std::int64_t>()));
  }
  // A number with a fraction part is a float even when whole: 3.0 is refused as a wrong type, not
  // rounded.
  return std::unexpected(invalid_type(value, "u32"));
}

template <>
std::expected<std::uint64_t, std::string> convert_arg(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected u64", value.get<std::int64_t>()));
  }
  // An integer too big for 64 bits is parsed as a float, so 18446744073709551616 is reported here
  // as a wrong type and not as out of range.
  return std::unexpected(invalid_type(value, "u64"));
}

template <>
std::expected<std::vector<std::uint8_t>, std::string> convert_arg(const json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::uint8_t> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    // 255 is kept. 256 fails this test but is still an integer, so the next branch calls it an
    // invalid value, while 1.5 falls through to invalid type. One bad item refuses the whole
    // array.
    if (item.is_number_unsigned() && item.get<std::uint64_t>() <= 255) {
      out.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
    } else if (item.is_number_integer()) {
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected u8", item.dump()));
    } else {
      return std::unexpected(invalid_type(item, "u8"));
    }
  }
  return out;
}

template <>
std::expected<std::vector<MappingEntry>, std::string> convert_arg(const json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<MappingEntry> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_object()) return std::unexpected(invalid_type(item, "struct MappingEntry"));
    MappingEntry entry;
    for (const auto* key : {"source", "mapped"}) {
      // source is checked before mapped, so an empty object reports only source as missing. Other
      // members are ignored.
      auto it = item.find(key);
      if (it == item.end()) return std::unexpected(fmt::format("missing field `{}`", key));
      if (!it->is_string()) return std::unexpected(invalid_type(*it, "a string"));
      (std::string_view(key) == "source" ? entry.source : entry.mapped) = it->get<std::string>();
    }
    out.push_back(std::move(entry));
  }
  return out;
}

template <>
std::expected<json, std::string> convert_arg(const json& value) {
  // Hands over a copy of any JSON value, null included when it is read with get.
  return value;
}

// For example, a null dtr gives: invalid args `dtr` for command `serial_set_signal`: invalid type:
// null, expected a boolean.
std::string Args::invalid(std::string_view key, std::string_view description) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, description);
}

// The pointer leads into the caller's JSON, which Args refers to and does not copy, so it is good
// only while that JSON lives.
const json* Args::find(std::string_view key) const {
  // Arguments that are an array or a bare value have no members, so a required key is then
  // reported as missing.
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

}  // namespace parvolo
