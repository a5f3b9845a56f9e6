// The connector: start_connector opens the timing device's port and runs the
// ticker (runningTime every 10 ms) and the reader (serial, pulse), which also
// reopens a lost device; stop_connector ends both and releases the port.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/commands/commands.hpp"
#include "core/protocol/fdsbin.hpp"
#include "core/protocol/messages.hpp"
#include "core/protocol/text_lines.hpp"

namespace parvolo {

struct SerialState;

inline constexpr auto tick_period = std::chrono::milliseconds(10);
inline constexpr auto reopen_period = std::chrono::milliseconds(500);
inline constexpr unsigned connector_baud = 19200;

// At most one READ_PARAM request per channel 1..6 every 400 ms.
class ReadRequestGate {
 public:
  static constexpr std::uint64_t spacing_ms = 400;

  bool due(std::uint8_t ch, std::uint64_t now_ms) const;
  void mark(std::uint8_t ch, std::uint64_t now_ms);

 private:
  std::array<std::uint64_t, 6> last_{};
};

// The pulse of an FDS timing event: counts it and names its node under the
// Shared lock.
Pulse event_pulse(Locked<Shared>& shared, const TimingEvent& event);

// The reader's view of the device's byte stream: FDS frames and the text
// between them cut apart, each frame and line shown as `serial`, timing events
// and timing lines sent as `pulse`. Bytes of a frame never reach the line
// path, and a valid frame drops any pending line.
class DeviceStream {
 public:
  using Send = std::function<void(std::string)>;
  // Called for each timing event once its pulse has been sent.
  using OnEvent = std::function<void(const TimingEvent&)>;

  DeviceStream(Locked<Shared>& shared, Send send, OnEvent on_event);

  void feed(ByteView chunk);
  // After a loss of the device: a cut frame or line must not swallow the
  // first one after it.
  void reset();

 private:
  void frame(const Bytes& frame);

  Locked<Shared>& shared_;
  Send send_;
  OnEvent on_event_;
  Framer framer_;
  LineHandler lines_;
  std::size_t oversize_seen_ = 0;
};

std::expected<void, std::string> start_connector(Managed& m, std::string_view port, std::optional<bool> dtr_on_connect);
std::expected<void, std::string> stop_connector(Locked<Shared>& shared, SerialState& serial);

CommandResult start_connector_command(Managed& m, const Args& a);
CommandResult stop_connector_command(Managed& m, const Args& a);

}  // namespace parvolo
