// The descriptor gates: a refusal, wherever in the chain it falls, leaves
// every count as it was, and a ticket gives back all it took, once.
#include "core/platform/descriptors.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace parvolo {
namespace {

struct Counts {
  std::size_t gate;
  std::size_t parent;
  bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
  return out << "{gate " << c.gate << ", parent " << c.parent << "}";
}

TEST(ConnectionGate, ARefusalGivesBackEveryPlaceItTook) {
  struct Case {
    const char* name;
    std::size_t gate_cap, parent_cap, cost;
    int tries;              // entries attempted, every ticket kept
    int admitted;           // how many of them got in
    Counts after;           // counts with the admitted tickets held
    std::uint64_t refused;  // refusals in a row at the last try
  };
  const Case cases[] = {
      {"room in both", 4, 10, 2, 3, 3, {3, 6}, 0},
      {"gate full: the parent is not charged", 2, 10, 2, 5, 2, {2, 4}, 3},
      {"parent full: the gate's place comes back", 10, 4, 2, 5, 2, {2, 4}, 3},
      {"parent short of a whole cost: nothing kept", 10, 5, 2, 4, 2, {2, 4}, 2},
      {"parent full from the first try", 3, 1, 2, 4, 0, {0, 0}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parent = std::make_shared<ConnectionGate>(c.parent_cap);
    auto gate = std::make_shared<ConnectionGate>(c.gate_cap, parent, c.cost);
    std::vector<ConnectionTicket> held;
    ConnectionGate::Entry last;
    for (int i = 0; i < c.tries; ++i) {
      last = gate->try_enter();
      if (last.ticket) held.push_back(last.ticket);
    }
    EXPECT_EQ(static_cast<int>(held.size()), c.admitted);
    EXPECT_EQ((Counts{gate->in_use(), parent->in_use()}), c.after);
    EXPECT_EQ(last.refused_in_a_row, c.refused);
    held.clear();
    last.ticket.reset();
    EXPECT_EQ((Counts{gate->in_use(), parent->in_use()}), (Counts{0, 0})) << "every ticket gave back its places";
  }
}

TEST(ConnectionGate, APlaceFreedAfterRefusalsAdmitsAgainAndEndsTheStretch) {
  auto parent = std::make_shared<ConnectionGate>(2);
  auto gate = std::make_shared<ConnectionGate>(5, parent, 2);
  auto first = gate->try_enter();
  ASSERT_TRUE(first.ticket);
  for (int i = 1; i <= 3; ++i) {
    const auto refused = gate->try_enter();
    EXPECT_FALSE(refused.ticket);
    EXPECT_EQ(refused.refused_in_a_row, static_cast<std::uint64_t>(i));
    EXPECT_EQ(refused.held, 1u) << "the refused entry is not counted as held";
  }
  first.ticket.reset();
  const auto again = gate->try_enter();
  ASSERT_TRUE(again.ticket);
  EXPECT_EQ(again.refused_in_a_row, 3u) << "the stretch of refusals before it is reported once";
  EXPECT_EQ(again.held, 1u);
  EXPECT_EQ(gate->try_enter().refused_in_a_row, 1u) << "a new stretch starts from one";
  EXPECT_EQ(parent->in_use(), 2u);
  EXPECT_EQ(gate->in_use(), 1u) << "the refusal after it took nothing";
}

}  // namespace
}  // namespace parvolo
