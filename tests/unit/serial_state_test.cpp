// The serial slot: empty answers, and the poisoned mark that sticks.
#include "core/device/serial_state.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace parvolo {
namespace {

TEST(SerialState, AHolderThatThrowsPoisonsTheSlotForGood) {
  SerialState state;
  int runs = 0;
  const SerialState::Use count = [&](SerialState::Slot& slot) -> std::expected<void, std::string> {
    ++runs;
    if (!slot) return std::unexpected("serial port not open");
    return {};
  };
  EXPECT_EQ(state.with_slot(count).error(), "serial port not open");

  const auto failed =
      state.with_slot([](SerialState::Slot&) -> std::expected<void, std::string> { throw std::runtime_error("boom"); });
  EXPECT_EQ(failed.error(), "boom");

  for (int i = 0; i < 2; ++i) EXPECT_EQ(state.with_slot(count).error(), "serial mutex poisoned");
  EXPECT_EQ(runs, 1);  // the slot is never touched again
}

}  // namespace
}  // namespace parvolo
