// Waits for a condition another thread brings about, polling, with a
// generous limit: tests wait on events, never on a guessed time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace parvolo::test {

inline bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

}  // namespace parvolo::test
