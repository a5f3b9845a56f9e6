// ALGE / THCOM08 text lines: cutting the byte stream into lines, recognising
// timing lines, and turning them into serial and pulse messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/locked.hpp"
#include "core/messages.hpp"
#include "core/shared.hpp"

namespace parvolo {

class WsHub;

struct LineKeys {
  std::string key;
  std::uint8_t channel = 0;
  std::uint8_t slot = 0;

  bool operator==(const LineKeys&) const = default;
};

// The keys of a timing line, or nothing for any other line.
std::optional<LineKeys> parse_alge_th_line_keys(std::string_view text);

// The words of a text: maximal runs of characters that are not Unicode white space.
std::vector<std::string_view> unicode_words(std::string_view text);

// UTF-8 decoding that replaces each invalid sequence by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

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

  void clear();
  std::size_t pending() const { return pending_.size(); }

 private:
  std::vector<std::uint8_t> pending_;
  bool skipping_ = false;  // dropping the tail of an oversize line
};

// The line pulse procedure: counts the pulse and finds its node name under
// the Shared lock.
Pulse line_pulse(Locked<Shared>& shared, const LineKeys& keys, std::uint64_t now_ms);

// The serial message that shows a received line.
Serial line_serial(std::span<const std::uint8_t> bytes);

// The line handler of the reader: serial per line, pulse per timing line.
class LineHandler {
 public:
  using Send = std::function<void(std::string)>;

  LineHandler(Locked<Shared>& shared, Send send) : shared_(shared), send_(std::move(send)) {}

  void handle(std::span<const std::uint8_t> chunk);
  void reset() { splitter_.clear(); }

 private:
  Locked<Shared>& shared_;
  Send send_;
  LineSplitter splitter_;
};

}  // namespace parvolo
