// FDS binary framing: the Framer that cuts DLE/STX frames out of a byte
// stream, the frame check, timing-event records and the frame descriptions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace parvolo {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The device counts days from 2001-01-01.
inline constexpr std::uint64_t ms_1970_to_2001 = 978'307'200'000ULL;

inline constexpr std::uint8_t dle = 0x10;
inline constexpr std::uint8_t stx = 0x02;
inline constexpr std::uint8_t etx = 0x03;

// Message ids of the payload's first byte.
inline constexpr std::uint8_t id_param_resp = 0x04;
inline constexpr std::uint8_t id_read_param = 0x03;
inline constexpr std::uint8_t id_time_tick = 0x83;
inline constexpr std::size_t timing_event_size = 19;

struct Lrc {
  std::uint8_t lrc1 = 0;  // sum of the bytes
  std::uint8_t lrc2 = 0;  // sum of the running sums
};

Lrc lrc_of(ByteView bytes);

class Framer {
 public:
  enum class State { idle, after_dle, header_1, header_2, payload, payload_dle, check_1, check_2 };

  // A frame being assembled that grows past this is abandoned: without a cap
  // a lost DLE ETX in a stream that never pauses would let one frame swallow
  // it for ever. Its first DLE is then taken as a stray byte and the bytes
  // after it are read again, so frames and text inside it are still found.
  static constexpr std::size_t max_frame = 4096;

  // A frame as cut, still stuffed, with its unstuffed payload when its check
  // bytes match.
  struct Cut {
    const Bytes& raw;
    const std::optional<Bytes>& payload;
  };

  using OnText = std::function<void(ByteView)>;
  using OnFrame = std::function<void(const Cut&)>;

  // Appends every frame completed in `chunk` (still stuffed, markers and
  // check bytes included) to `frames`; partial frames carry over.
  void feed(ByteView chunk, std::vector<Bytes>& frames);

  // The same cut, also handing out every byte outside a frame, in stream
  // order with the frames. A frame's bytes, from its DLE (STX) through its
  // check bytes, never reach `text`, also when its check fails; bytes of a
  // frame still open at the end of a chunk are held back until it completes
  // or turns out to be no frame (DLE then neither STX nor DLE, or growing
  // past max_frame), and only then go to `text`.
  //
  // A damaged frame costs only itself. Inside a payload every DLE is doubled,
  // so a bare DLE STX there can only start the next frame: the open one is
  // handed out as it stands (it fails the check) and the new one begins. A
  // frame that fails its check is cut again at a DLE STX in its unstuffed
  // header or check bytes, and a DLE as its last check byte may also open
  // the next frame: either is where the next frame began when a byte was lost.
  void split(ByteView chunk, const OnText& text, const OnFrame& frame);

  // Whether bytes of an unfinished frame are held.
  bool open() const { return state_ != State::idle && !borrowed_dle_; }

  // Whether `chunk`, read on from here, gives a frame with a valid check
  // first and nothing but such frames after it.
  bool reads_cleanly(ByteView chunk) const;

  // Gives up the open frame: its bytes, as received, and back to idle.
  Bytes abandon_open();

  State state() const { return state_; }
  // Frames dropped so far for growing past max_frame.
  std::size_t oversize_dropped() const { return oversize_dropped_; }

 private:
  template <class Sink>
  void step(std::uint8_t b, Sink& sink);
  template <class Sink>
  void complete(Sink& sink);
  template <class Sink>
  void abandon_oversize(Sink& sink);
  void start_frame();

  State state_ = State::idle;
  Bytes buffer_;
  // The DLE held in after_dle was the last check byte of the frame before:
  // it starts a frame only with an STX right after it, and is no text.
  bool borrowed_dle_ = false;
  std::size_t oversize_dropped_ = 0;
};

// The unstuffed payload of a frame whose check bytes match its payload as
// transmitted or unstuffed; nothing for an invalid frame.
std::optional<Bytes> check_frame(ByteView raw);

// Every DLE keeps itself and drops the byte after it.
Bytes unstuff(ByteView body);
// Every DLE written twice.
Bytes stuff(ByteView payload);

// A frame as this back end sends it: payload stuffed, check over the stuffed payload.
Bytes build_frame(std::uint8_t sequence, std::uint8_t flag, ByteView payload);

struct TimingEvent {
  std::uint8_t id = 0x81;
  std::uint32_t secs = 0;    // seconds since the device's midnight
  std::uint16_t day = 0;     // day 0 = 2001-01-01
  std::uint16_t ms = 0;      // 0..4095
  std::uint16_t micros = 0;  // 0..4095
  std::uint8_t status = 0;   // byte 10 again: battery level, usb power, charging
  std::uint8_t ch = 0;
  std::uint16_t seq = 0;
  std::uint16_t bib = 0;
  std::uint8_t in = 0;
  std::int8_t rssi = 0;

  std::uint8_t level() const { return status & 0x0F; }
  bool usb_power() const { return (status & 0x10) != 0; }
  bool charging() const { return (status & 0x20) != 0; }
};

// The record of a timing-event payload (id 0x81, 0x82 or 0x88, at least 19 bytes).
std::optional<TimingEvent> decode_timing_event(ByteView payload);

// What a timing event tells of the cell that sent it, and when it came.
struct CellReading {
  std::uint8_t channel = 0;
  std::uint8_t level = 0;  // battery, 0..15
  bool usb_power = false;
  bool charging = false;
  std::int8_t rssi = 0;
  std::uint64_t at_ms = 0;

  bool operator==(const CellReading&) const = default;
};

CellReading cell_reading(const TimingEvent& event, std::uint64_t at_ms);

// The 19-byte payload of a record. The low byte of micros and the status
// share byte 10: `status` wins when it is non-zero.
Bytes encode_timing_event(const TimingEvent& event);

// Device event time in milliseconds since 1970 (local wall time as if UTC).
std::uint64_t event_time_ms(const TimingEvent& event);

std::string fmt_time(const TimingEvent& event, std::uint8_t src);

// One line describing a valid frame's payload.
std::string describe_frame(ByteView payload);
// The same, for a payload already read as `event` (or as none).
std::string describe_frame(ByteView payload, const std::optional<TimingEvent>& event);

// READ_PARAM of parameter 0x10 for index 0..5.
std::array<std::uint8_t, 12> read_request_frame(std::uint8_t index);

}  // namespace parvolo
