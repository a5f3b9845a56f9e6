// Which connection gives its place to a newcomer: idle ones only, the oldest
// first, an address's own when it holds its share; and the places' books
// when that happens.
#include "core/web/http_places.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace parvolo {
namespace {

using Kind = RoomVerdict::Kind;

TEST(MakeRoom, ChoiceOfThePlaceToTakeBack) {
  struct Case {
    const char* name;
    std::vector<HeldPlace> held;
    std::string_view address;
    bool room;
    Kind kind;
    std::size_t place;  // for take_back
  };
  // Share: 2 places an address.
  const Case cases[] = {
      {"room: enter", {{"a", false, 0}}, "b", true, Kind::enter, 0},
      {"full, all mid-request: refuse", {{"a", false, 0}, {"b", false, 0}}, "c", false, Kind::refuse, 0},
      {"full: the idle one", {{"a", false, 0}, {"b", true, 5}}, "c", false, Kind::take_back, 1},
      {"full: the oldest idle", {{"a", true, 9}, {"b", true, 3}, {"c", true, 7}}, "d", false, Kind::take_back, 1},
      {"full: oldest idle, not the oldest entry",
       {{"a", false, 0}, {"b", true, 8}, {"c", true, 4}},
       "d",
       false,
       Kind::take_back,
       2},
      {"full: the newcomer's own idle place too", {{"a", true, 1}, {"b", false, 0}}, "a", false, Kind::take_back, 0},
      {"share held, room left: own idle place",
       {{"a", true, 6}, {"a", true, 2}, {"b", true, 1}},
       "a",
       true,
       Kind::take_back,
       1},
      {"share held, own all mid-request: refuse although others idle",
       {{"a", false, 0}, {"a", false, 0}, {"b", true, 1}},
       "a",
       true,
       Kind::refuse,
       0},
      {"under the share, room: enter beside idle places", {{"a", true, 1}, {"b", true, 2}}, "a", true, Kind::enter, 0},
      {"nothing held, no room: refuse", {}, "a", false, Kind::refuse, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RoomVerdict v = make_room(c.held, c.address, 2, c.room);
    EXPECT_EQ(v.kind, c.kind);
    if (c.kind == Kind::take_back) {
      EXPECT_EQ(v.place, c.place);
    }
  }
}

// The books over admissions: a taken-back place closes its connection, hands
// its units to the newcomer, and cannot start a request any more.
TEST(HttpPlaces, TakingBackAnIdlePlace) {
  auto budget = std::make_shared<ConnectionGate>(100);
  auto places = std::make_shared<HttpPlaces>(std::make_shared<ConnectionGate>(2, budget, 2), 2);
  std::vector<std::string> closed;
  auto enter = [&](const std::string& address, const std::string& name) {
    auto entry = places->admit(address);
    if (!entry.ticket) return std::shared_ptr<HttpPlace>();
    auto place = place_of(entry.ticket);
    place->on_taken_back([&closed, name] { closed.push_back(name); });
    return place;
  };

  auto first = enter("10.0.0.1", "first");
  auto second = enter("10.0.0.2", "second");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->busy());
  EXPECT_TRUE(second->busy());
  EXPECT_FALSE(enter("10.0.0.3", "third")) << "both mid-request";
  EXPECT_TRUE(closed.empty());

  second->idle();
  first->idle();
  auto third = enter("10.0.0.3", "third");
  ASSERT_TRUE(third);
  EXPECT_EQ(closed, std::vector<std::string>{"second"}) << "the place idle for longest";
  EXPECT_FALSE(second->busy()) << "a taken-back place starts no request";
  EXPECT_EQ(places->held(), 2u);
  EXPECT_EQ(budget->in_use(), 4u) << "the units moved to the newcomer";

  second.reset();
  EXPECT_EQ(budget->in_use(), 4u);
  third.reset();
  EXPECT_EQ(places->held(), 1u);
  EXPECT_EQ(budget->in_use(), 2u);

  // A place taken back before its connection said how to close it.
  auto unstarted = place_of(places->admit("10.0.0.4").ticket);
  first->busy();
  auto fifth = enter("10.0.0.5", "fifth");
  ASSERT_TRUE(fifth);
  bool closed_at_once = false;
  unstarted->on_taken_back([&] { closed_at_once = true; });
  EXPECT_TRUE(closed_at_once);

  first.reset();
  unstarted.reset();
  EXPECT_EQ(places->held(), 1u);
}

}  // namespace
}  // namespace parvolo
