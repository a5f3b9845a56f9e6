// SerialState: the lock-guarded held port, a second handle of the
// connector's open port, for the write and signal commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace parvolo {

class SerialPort;

inline constexpr const char* serial_poisoned_text = "serial mutex poisoned";

struct SerialState {
  using HeldPort = std::unique_ptr<SerialPort>;
  using Use = std::function<std::expected<void, std::string>(HeldPort&)>;

  SerialState();
  ~SerialState();
  SerialState(const SerialState&) = delete;
  SerialState& operator=(const SerialState&) = delete;

  // Runs `use` on the held port under the lock. A `use` that throws marks the lock
  // failed (its own call answers the exception's text); from then on every
  // call answers "serial mutex poisoned" without touching the port.
  // Lock order: the Shared lock may be held while taking this one, never the
  // other way round.
  std::expected<void, std::string> with_port(const Use& use);

  // Bytes the connector's reader has taken from the device and handled: once
  // it has moved past a write, that write's messages are out.
  std::atomic<std::uint64_t> bytes_handled{0};

 private:
  std::mutex mutex_;
  HeldPort port_;          // guarded by mutex_
  bool poisoned_ = false;  // guarded by mutex_
};

}  // namespace parvolo
