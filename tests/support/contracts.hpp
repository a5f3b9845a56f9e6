// The shared fixtures in support/contracts, which the window's tests read too:
// a file as JSON, and the spaced hex byte texts they hold.
#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace parvolo::test {

inline nlohmann::json contract(std::string_view file) {
  const std::string path = std::string(PARVOLO_CONTRACTS_DIR) + "/" + std::string(file);
  std::ifstream in(path);
  if (!in) throw std::runtime_error("no contract fixture at " + path);
  return nlohmann::json::parse(in);
}

// "10 02 0A": one byte per two hex digits, spaces between.
inline std::vector<std::uint8_t> hex_bytes(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

}  // namespace parvolo::test
