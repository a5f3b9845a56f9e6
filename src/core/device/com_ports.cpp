// Windows port names and device ids, as text.
#include "core/device/com_ports.hpp"

#include <algorithm>
#include <vector>

#include "core/protocol/ascii.hpp"

namespace parvolo {
namespace {

// The COM name database (ComDB) arbitrates this many.
constexpr unsigned max_com_number = 4096;

constexpr std::string_view device_prefix = "\\\\.\\";

// Removes one prefix at most. The result is a view into the caller's characters, so it must not
// outlive them.
std::string_view without_device_prefix(std::string_view text) {
  if (text.starts_with(device_prefix)) text.remove_prefix(device_prefix.size());
  return text;
}

// A path (C:\ports\x, ./x) is no device name.
bool is_device_name(std::string_view name) {
  return !name.empty() && name.find_first_of("\\/:") == std::string_view::npos;
}

// Changes a to z alone and copies other bytes as they are, so UTF-8 text stays intact and the
// locale plays no part.
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(),
                         [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return out;
}

// Cuts at each character found in `separators`. Empty pieces are kept: "a&&b" gives three, and an
// empty text gives one. The pieces are views into `text`.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> out;
  while (true) {
    const auto at = text.find_first_of(separators);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

// 0x0403 for "VID_0403" after `key` "VID_": four hex digits, nothing more.
std::optional<int> hex_field(std::string_view token, std::string_view key) {
  // The exact length keeps the value within 0xFFFF and refuses a longer run of digits such as
  // "VID_04031".
  if (!ascii_istarts_with(token, key) || token.size() != key.size() + 4) return std::nullopt;
  int value = 0;
  for (char c : token.substr(key.size())) {
    const char l = ascii_lower(c);
    int digit = 0;
    if (is_ascii_digit(l)) {
      digit = l - '0';
    } else if (l >= 'a' && l <= 'f') {
      digit = l - 'a' + 10;
    } else {
      return std::nullopt;
    }
    // For "0403" the value goes 0, 4, 64, 1027.
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

std::optional<unsigned> com_number(std::string_view name) {
  name = without_device_prefix(name);
  if (!ascii_istarts_with(name, "COM")) return std::nullopt;
  const std::string_view digits = name.substr(3);
  // Four digits at most keep the sum below at 9999 or less, so it cannot overflow before the range
  // check.
  if (digits.empty() || digits.front() == '0' || digits.size() > 4) return std::nullopt;
  unsigned n = 0;
  for (char c : digits) {
    if (!is_ascii_digit(c)) return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > max_com_number) return std::nullopt;
  return n;
}

std::string windows_port_name(std::string_view text) {
  // Rebuilt from the number, which drops both prefix and letter case. "com5000" is out of range
  // and falls through to the upper-casing below.
  if (const auto n = com_number(text)) return "COM" + std::to_string(*n);
  const std::string_view name = without_device_prefix(text);
  if (is_device_name(name)) return ascii_upper(name);
  return std::string(text);
}

std::string windows_device_path(std::string_view text) {
  std::string name = windows_port_name(text);
  // The name has lost its prefix by now, so it is added exactly once.
  if (is_device_name(name)) return std::string(device_prefix) + name;
  return name;
}

std::optional<UsbInstance> usb_instance(std::string_view instance_id) {
  const auto parts = split(instance_id, "\\");
  if (parts.size() < 2) return std::nullopt;
  std::optional<int> vendor, product;
  bool interface = false;
  // USB ids join their fields with '&', FTDIBUS ids with '+'. Tokens matching no key, such as a
  // serial after the second '+', are ignored.
  for (std::string_view token : split(parts[1], "&+")) {
    if (auto v = hex_field(token, "VID_")) vendor = v;
    if (auto p = hex_field(token, "PID_")) product = p;
    interface = interface || ascii_istarts_with(token, "MI_");
  }
  if (!vendor || !product) return std::nullopt;
  UsbInstance out{{*vendor, *product, {}}, ascii_iequals(parts[0], "USB") && !interface};
  // "USB\VID_0403&PID_6001\A12345" has three parts and yields "A12345"; otherwise the serial stays
  // empty.
  if (out.whole_device && parts.size() == 3 && parts[2].find('&') == std::string_view::npos) {
    out.identity.serial = parts[2];
  }
  return out;
}

std::string port_description(std::string_view friendly_name, std::string_view port_name) {
  const std::string suffix = " (" + std::string(port_name) + ")";
  std::string_view out = friendly_name;
  // The size test comes first because the subtraction would wrap on a shorter name and make substr
  // throw.
  if (out.size() >= suffix.size() && ascii_iequals(out.substr(out.size() - suffix.size()), suffix)) {
    out.remove_suffix(suffix.size());
  }
  return std::string(out);
}

}  // namespace parvolo
