// The DeviceDecoder: the timing device's bytes and the time they came, turned
// into the serial texts to send, the pulse drafts and the read requests to
// write, in stream order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/protocol/fdsbin.hpp"
#include "core/protocol/messages.hpp"
#include "core/protocol/text_lines.hpp"

namespace parvolo {

// A pulse as decoded, before the competition state counts it and names its
// node: counted on `slot`, named by the mapped name of the first of `keys`
// that has one, else `fallback`.
struct PulseDraft {
  std::uint64_t time_ms = 0;
  long long slot = 0;
  std::vector<std::string> keys;
  std::string fallback;
  std::uint8_t channel = 0;
  std::optional<std::uint8_t> input;  // FDS timing events only
};

// The draft of an FDS timing event's pulse.
PulseDraft event_draft(const TimingEvent& event);
// The draft of the pulse of a timing line received at `now_ms`.
PulseDraft line_draft(const LineKeys& keys, std::uint64_t now_ms);
// The pulse of a draft, with the count and the node name the state gave it.
Pulse draft_pulse(const PulseDraft& draft, std::uint32_t resends, std::string node);

// At most one READ_PARAM request per channel 1..6 every 400 ms.
class ReadRequestGate {
 public:
  static constexpr std::uint64_t spacing_ms = 400;

  bool due(std::uint8_t ch, std::uint64_t now_ms) const;
  void mark(std::uint8_t ch, std::uint64_t now_ms);
  // Due again at once.
  void clear(std::uint8_t ch) { last_[ch - 1] = 0; }

 private:
  std::array<std::uint64_t, 6> last_{};
};

// A READ_PARAM request to write to the device after a timing event.
struct ReadRequest {
  std::uint8_t channel = 0;
  std::array<std::uint8_t, 12> frame{};
};

// One thing the reader does, in stream order: send a bus text, count and send
// a pulse, note a decoded timing event (after its pulse), or write a read
// request.
using DeviceAction = std::variant<std::string, PulseDraft, TimingEvent, ReadRequest>;

// FDS frames and the text between them cut apart; each frame and line shown
// as `serial`, timing events and timing lines drafted as pulses. Bytes of a
// frame never reach the line path, and a valid frame drops any pending line.
class DeviceDecoder {
 public:
  // A frame's bytes come in one burst: at most 46 bytes, 24 ms at 19200 baud,
  // handed on by a USB adapter at least every 16 ms. A frame still open when
  // the next chunk comes after a longer pause was cut (a reset, a switch to
  // text output, a lost end).
  static constexpr std::uint64_t frame_pause_ms = 100;

  // Appends what `chunk`, received at `now_ms`, means to `out`. A timing
  // event's pulse comes before its read request: the request's write can wait
  // on a slow port, the pulse must not.
  void feed(ByteView chunk, std::uint64_t now_ms, std::vector<DeviceAction>& out);

  // A request is counted as sent when it is handed out, so two events in one
  // chunk ask once; a write that failed makes the next event ask again.
  void request_failed(std::uint8_t channel) { gate_.clear(channel); }

  // After a loss of the device: a cut frame or line must not swallow the
  // first one after it.
  void reset();

  // Frames dropped so far for growing past Framer::max_frame.
  std::size_t oversize_dropped() const { return framer_.oversize_dropped(); }
  // Frames given up so far because they paused.
  std::size_t paused_dropped() const { return paused_dropped_; }

  // FDS frames (valid or not) cut so far, text lines cut so far, and pulses
  // drafted; a reset keeps them.
  std::uint64_t frames() const { return frames_; }
  std::uint64_t lines() const { return lines_; }
  std::uint64_t pulses() const { return pulses_; }

  // The last reading of each channel's cell, by channel; a reset keeps them:
  // a cell's battery is no less known after a pulled cable.
  const std::map<std::uint8_t, CellReading>& cells() const { return cells_; }

 private:
  void frame(const Framer::Cut& cut, std::uint64_t now_ms, std::vector<DeviceAction>& out);
  void text(ByteView text, std::uint64_t now_ms, std::vector<DeviceAction>& out);
  void line_out(const LineSplitter::Line& line, std::uint64_t now_ms, std::vector<DeviceAction>& out);

  Framer framer_;
  LineSplitter splitter_;
  ReadRequestGate gate_;
  std::uint64_t frames_ = 0;
  std::uint64_t lines_ = 0;
  std::uint64_t pulses_ = 0;
  std::map<std::uint8_t, CellReading> cells_;
  std::uint64_t last_chunk_ms_ = 0;
  std::size_t paused_dropped_ = 0;
};

}  // namespace parvolo
