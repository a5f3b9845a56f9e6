// ALGE / THCOM08 text lines: cutting the byte stream into lines, showing each
// as a serial message, and reading the keys of a timing line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocol/messages.hpp"

namespace parvolo {

struct LineKeys {
  std::string key;
  std::uint8_t channel = 0;
  std::uint8_t slot = 0;

  bool operator==(const LineKeys&) const = default;
};

// The keys of a timing line, or nothing for any other line.
std::optional<LineKeys> parse_alge_th_line_keys(std::string_view text);

// The pending line buffer: bytes up to a CR or LF make a line; CR LF pairs and
// blank lines give nothing.
class LineSplitter {
 public:
  // A line that grows past this is handed out as `oversize` as soon as it
  // does, and the rest of it, up to its terminator, is dropped.
  static constexpr std::size_t max_line = 4096;

  struct Line {
    std::span<const std::uint8_t> bytes;
    bool oversize = false;
  };

  // Calls `on_line` for each line completed in `chunk`, in order.
  void feed(std::span<const std::uint8_t> chunk, const std::function<void(const Line&)>& on_line);

  // Ends the pending line where it stands (handing it out unless empty):
  // what follows begins a new one.
  void cut(const std::function<void(const Line&)>& on_line);

  void clear();
  std::size_t pending() const { return pending_.size(); }

 private:
  std::vector<std::uint8_t> pending_;
  bool skipping_ = false;  // dropping the tail of an oversize line
};

// The serial message that shows a received line.
Serial line_serial(std::span<const std::uint8_t> bytes);

// Text devices send printable lines; other control bytes (TAB aside) mean binary data.
bool has_control_bytes(std::span<const std::uint8_t> line);

}  // namespace parvolo
