#include "stream_slots.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tamsell::server;

namespace {
struct Open {
  std::string user;
  std::string sign_in;
};

struct Case {
  const char* name;
  std::vector<Open> held;  // channels already open
  Open next;
  StreamSlots::Refusal expected;
};

// Two per sign-in, three per user, five in all.
const Case cases[] = {
    {"the first channel", {}, {"anna", "a1"}, StreamSlots::Refusal::none},
    {"a reconnect overlapping the old channel", {{"anna", "a1"}}, {"anna", "a1"}, StreamSlots::Refusal::none},
    {"a third on one sign-in",
     {{"anna", "a1"}, {"anna", "a1"}},
     {"anna", "a1"},
     StreamSlots::Refusal::sign_in},
    {"a second device of a user",
     {{"anna", "a1"}, {"anna", "a1"}},
     {"anna", "a2"},
     StreamSlots::Refusal::none},
    {"a fourth for one user across devices",
     {{"anna", "a1"}, {"anna", "a1"}, {"anna", "a2"}},
     {"anna", "a2"},
     StreamSlots::Refusal::user},
    {"another member beside a user at its cap",
     {{"anna", "a1"}, {"anna", "a1"}, {"anna", "a2"}},
     {"boris", "b1"},
     StreamSlots::Refusal::none},
    {"one past all the service holds",
     {{"anna", "a1"}, {"anna", "a1"}, {"anna", "a2"}, {"boris", "b1"}, {"boris", "b1"}},
     {"vera", "v1"},
     StreamSlots::Refusal::total},
};

TEST(StreamSlots, Caps) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamSlots slots(2, 3, 5);
    std::vector<std::shared_ptr<const void>> open;
    for (const Open& o : c.held) {
      auto taken = slots.take(o.user, o.sign_in);
      ASSERT_TRUE(taken.slot);
      open.push_back(taken.slot);
    }
    const auto taken = slots.take(c.next.user, c.next.sign_in);
    EXPECT_EQ(taken.refusal, c.expected);
    EXPECT_EQ(static_cast<bool>(taken.slot), c.expected == StreamSlots::Refusal::none);
  }
}

TEST(StreamSlots, AClosedChannelGivesItsPlaceBack) {
  StreamSlots slots(1, 1, 1);
  auto first = slots.take("anna", "a1");
  ASSERT_TRUE(first.slot);
  EXPECT_FALSE(slots.take("anna", "a1").slot);
  EXPECT_EQ(slots.take("boris", "b1").refusal, StreamSlots::Refusal::total);
  first.slot.reset();
  EXPECT_TRUE(slots.take("anna", "a1").slot);
}

TEST(StreamSlots, ALowerTotalAppliesToTheNextChannel) {
  StreamSlots slots(4, 4, 100);
  auto a = slots.take("anna", "a1");
  slots.set_total(1);
  EXPECT_EQ(slots.take("boris", "b1").refusal, StreamSlots::Refusal::total);
}
}  // namespace
