// The held port and its poisoned mark.
#include "core/device/serial_state.hpp"

#include <exception>

#include "core/device/serial.hpp"
#include "core/platform/logging.hpp"

namespace parvolo {

// Runs callbacks on the held port one at a time; an exception shuts the port off for good, while
// an error the callback returns leaves later calls working.
SerialState::SerialState() = default;
// Defined here, not in the header, because destroying the unique_ptr needs SerialPort to be a
// complete type.
SerialState::~SerialState() = default;

std::expected<void, std::string> SerialState::with_port(const Use& use) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::unexpected(serial_poisoned_text);
  try {
    return use(port_);
  } catch (const std::exception& e) {
    poisoned_ = true;
    log_main()->error("❌ verrou série marqué en échec: {}", e.what());
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    poisoned_ = true;
    log_main()->error("❌ verrou série marqué en échec: erreur inconnue");
    return std::unexpected(serial_poisoned_text);
  }
}

}  // namespace parvolo
