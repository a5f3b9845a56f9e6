// The held port: empty answers, and the poisoned mark that sticks.
#include "core/device/serial_state.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace parvolo {
namespace {

TEST(SerialState, AHolderThatThrowsPoisonsThePortForGood) {
  SerialState state;
  int runs = 0;
  const SerialState::Use count = [&](SerialState::HeldPort& port) -> std::expected<void, std::string> {
    ++runs;
    if (!port) return std::unexpected("serial port not open");
    return {};
  };
  EXPECT_EQ(state.with_port(count).error(), "serial port not open");

  const auto failed = state.with_port(
      [](SerialState::HeldPort&) -> std::expected<void, std::string> { throw std::runtime_error("boom"); });
  EXPECT_EQ(failed.error(), "boom");

  for (int i = 0; i < 2; ++i) EXPECT_EQ(state.with_port(count).error(), "serial mutex poisoned");
  EXPECT_EQ(runs, 1);  // the port is never touched again
}

}  // namespace
}  // namespace parvolo
