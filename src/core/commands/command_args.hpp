// Argument conversion for commands: one place that reads JSON members into
// typed values and words the "invalid args" text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state/shared.hpp"

namespace parvolo {

// Reads one JSON value as T; the error is a description of what was wrong.
template <class T>
std::expected<T, std::string> convert_arg(const nlohmann::json& value);

template <>
std::expected<std::string, std::string> convert_arg(const nlohmann::json& value);
template <>
std::expected<bool, std::string> convert_arg(const nlohmann::json& value);
template <>
std::expected<std::uint32_t, std::string> convert_arg(const nlohmann::json& value);
template <>
std::expected<std::uint64_t, std::string> convert_arg(const nlohmann::json& value);
template <>
std::expected<std::vector<std::uint8_t>, std::string> convert_arg(const nlohmann::json& value);
template <>
std::expected<std::vector<MappingEntry>, std::string> convert_arg(const nlohmann::json& value);
template <>
std::expected<nlohmann::json, std::string> convert_arg(const nlohmann::json& value);

class Args {
 public:
  Args(std::string_view command, const nlohmann::json& object) : command_(command), object_(object) {}

  // A required argument; missing or mistyped gives the invalid-args text.
  template <class T>
  std::expected<T, std::string> get(std::string_view key) const {
    const nlohmann::json* member = find(key);
    if (!member) return std::unexpected(invalid(key, "missing required key " + std::string(key)));
    auto value = convert_arg<T>(*member);
    if (!value) return std::unexpected(invalid(key, value.error()));
    return value;
  }

  // An optional argument: missing or null means not given.
  template <class T>
  std::expected<std::optional<T>, std::string> get_optional(std::string_view key) const {
    const nlohmann::json* member = find(key);
    if (!member || member->is_null()) return std::optional<T>{};
    auto value = convert_arg<T>(*member);
    if (!value) return std::unexpected(invalid(key, value.error()));
    return std::optional<T>(std::move(*value));
  }

  std::string invalid(std::string_view key, std::string_view description) const;

 private:
  const nlohmann::json* find(std::string_view key) const;

  std::string_view command_;
  const nlohmann::json& object_;
};

}  // namespace parvolo
