#include "presence.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tamsell::server;

namespace {
const PresenceIdentity anna1{"anna", "Anna", "a1"};
const PresenceIdentity anna2{"anna", "Anna", "a2"};  // Anna's second device
const PresenceIdentity boris{"boris", "Boris", "b1"};

// "user@since" per person of a room's record, in order.
std::vector<std::string> people(const RoomPresence& room) {
  std::vector<std::string> out;
  for (const PresentPerson& p : room.people) out.push_back(p.user_id + "@" + std::to_string(p.since));
  return out;
}

// A channel that writes down what reaches it.
struct Channel {
  std::vector<RoomPresence> first;
  std::vector<RoomPresence> events;
  bool ended = false;
  Presence::SubscriptionId id = 0;

  void open(Presence& presence, const std::string& user, const std::string& family,
            std::set<std::string> rooms) {
    id = presence.subscribe(PresenceSubscriber{
        user, family, std::move(rooms), [this](const std::vector<RoomPresence>& all) { first = all; },
        [this](const RoomPresence& room) { events.push_back(room); }, [this] { ended = true; }});
  }
};

std::vector<RoomPresence> r1_of(Presence& presence) { return presence.snapshot({"r1"}); }
}  // namespace

// Each row drives the registry and then compares room r1 as a member sees it, and what a
// member's channel heard of it (each event as its people).
TEST(Presence, RoomRecordAfterEachKindOfChange) {
  struct Case {
    const char* name;
    std::function<void(Presence&)> steps;
    std::vector<std::string> now;                 // r1's people at the end
    std::vector<std::vector<std::string>> heard;  // the events, in order
  } cases[] = {
      {"join", [](Presence& p) { p.join("r1", anna1, 100); }, {"anna@100"}, {{"anna@100"}}},
      {"heartbeat changes nothing others see",
       [](Presence& p) {
         p.join("r1", anna1, 100);
         p.join("r1", anna1, 115);
       },
       {"anna@100"},
       {{"anna@100"}}},
      {"leave ends it",
       [](Presence& p) {
         p.join("r1", anna1, 100);
         p.leave("r1", "a1");
       },
       {},
       {{"anna@100"}, {}}},
      {"leave without presence is quiet", [](Presence& p) { p.leave("r1", "a1"); }, {}, {}},
      {"leave of another room leaves r1 alone",
       [](Presence& p) {
         p.join("r1", anna1, 100);
         p.leave("r2", "a1");
       },
       {"anna@100"},
       {{"anna@100"}}},
      {"people by since, then name",
       [](Presence& p) {
         p.join("r1", anna1, 100);
         p.join("r1", boris, 90);
         p.join("r1", PresenceIdentity{"ada", "Ada", "x1"}, 100);
       },
       {"boris@90", "ada@100", "anna@100"},
       {{"anna@100"}, {"boris@90", "anna@100"}, {"boris@90", "ada@100", "anna@100"}}},
      {"no heartbeat for 45 s ends it",
       [](Presence& p) {
         p.join("r1", anna1, 100);
         p.join("r1", boris, 120);
         p.sweep(144);
         p.sweep(145);
       },
       {"boris@120"},
       {{"anna@100"}, {"anna@100", "boris@120"}, {"boris@120"}}},
      {"heartbeats keep it",
       [](Presence& p) {
         p.join("r1", anna1, 100);
         p.join("r1", anna1, 130);
         p.sweep(174);
       },
       {"anna@100"},
       {{"anna@100"}}},
      {"two sign-ins of one user list them once, since the earlier",
       [](Presence& p) {
         p.join("r1", anna1, 100);
         p.join("r1", anna2, 105);
       },
       {"anna@100"},
       {{"anna@100"}}},
      {"the earlier device leaving moves the user's since",
       [](Presence& p) {
         p.join("r1", anna1, 100);
         p.join("r1", anna2, 105);
         p.leave("r1", "a1");
       },
       {"anna@105"},
       {{"anna@100"}, {"anna@105"}}},
      {"one device expiring keeps the other",
       [](Presence& p) {
         p.join("r1", anna1, 100);
         p.join("r1", anna2, 130);
         p.sweep(150);
       },
       {"anna@130"},
       {{"anna@100"}, {"anna@130"}}},
      {"logout ends that sign-in only",
       [](Presence& p) {
         p.join("r1", anna1, 100);
         p.join("r1", anna2, 105);
         p.join("r1", boris, 110);
         p.end_sign_in("a2");
         p.end_sign_in("a1");
       },
       {"boris@110"},
       {{"anna@100"}, {"anna@100", "boris@110"}, {"boris@110"}}},
      {"a revoked user's presences all end, in every room",
       [](Presence& p) {
         p.join("r1", anna1, 100);
         p.join("r1", anna2, 101);
         p.join("r2", anna1, 102);
         p.join("r1", boris, 110);
         p.end_user("anna");
         EXPECT_TRUE(p.snapshot({"r2"}).empty());
       },
       {"boris@110"},
       {{"anna@100"}, {"anna@100", "boris@110"}, {"boris@110"}}},
      {"a removed member's presence ends in that room only",
       [](Presence& p) {
         p.join("r1", anna1, 100);
         p.join("r2", anna1, 100);
         p.join("r1", boris, 110);
         p.member_removed("r1", "anna");
         EXPECT_EQ(p.snapshot({"r2"}).size(), 1u);
       },
       {"boris@110"},
       {{"anna@100"}, {"anna@100", "boris@110"}, {"boris@110"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Presence presence;
    Channel watcher;  // a member of r1 and r2 who is not in the call
    watcher.open(presence, "vera", "v1", {"r1", "r2"});
    c.steps(presence);
    const auto r1 = r1_of(presence);
    EXPECT_EQ(r1.empty() ? std::vector<std::string>{} : people(r1.front()), c.now);
    if (!r1.empty()) {
      EXPECT_EQ(r1.front().since, r1.front().people.front().since);
    }
    std::vector<std::vector<std::string>> heard;
    for (const RoomPresence& e : watcher.events) {
      if (e.room_id != "r1") continue;
      heard.push_back(people(e));
      EXPECT_EQ(e.since, e.people.empty() ? 0 : e.people.front().since);
    }
    EXPECT_EQ(heard, c.heard);
    EXPECT_FALSE(watcher.ended);
  }
}

TEST(Presence, OnlyMembersSeeARoom) {
  Presence presence;
  presence.join("r1", anna1, 100);
  presence.join("r2", boris, 100);
  Channel outsider;
  outsider.open(presence, "carl", "c1", {"r2"});
  ASSERT_EQ(outsider.first.size(), 1u);  // the snapshot holds r2 alone
  EXPECT_EQ(outsider.first.front().room_id, "r2");
  presence.join("r1", anna2, 110);
  presence.leave("r1", "a1");
  presence.leave("r1", "a2");
  EXPECT_TRUE(outsider.events.empty());
  EXPECT_TRUE(presence.snapshot({"r3"}).empty());
  EXPECT_TRUE(presence.snapshot({}).empty());
}

TEST(Presence, RemovedMemberHearsTheRoomEndThenNothing) {
  Presence presence;
  presence.join("r1", boris, 100);
  Channel anna;
  anna.open(presence, "anna", "a1", {"r1"});
  ASSERT_EQ(anna.first.size(), 1u);
  presence.member_removed("r1", "anna");
  ASSERT_EQ(anna.events.size(), 1u);
  EXPECT_EQ(anna.events[0].room_id, "r1");
  EXPECT_TRUE(anna.events[0].people.empty());
  EXPECT_EQ(anna.events[0].since, 0);
  presence.join("r1", PresenceIdentity{"ada", "Ada", "x1"}, 120);
  EXPECT_EQ(anna.events.size(), 1u);
  EXPECT_FALSE(anna.ended);

  // Invited back: the call under way reaches them at once, and so does what follows.
  presence.member_added("r1", "anna");
  ASSERT_EQ(anna.events.size(), 2u);
  EXPECT_EQ(people(anna.events[1]), (std::vector<std::string>{"boris@100", "ada@120"}));
  presence.leave("r1", "x1");
  EXPECT_EQ(anna.events.size(), 3u);
  // Joining a room with no call brings no event, only later news.
  presence.member_added("r9", "anna");
  EXPECT_EQ(anna.events.size(), 3u);
  presence.join("r9", boris, 130);
  EXPECT_EQ(anna.events.size(), 4u);
}

TEST(Presence, EndOfASignInClosesItsChannelsOnly) {
  Presence presence;
  Channel phone, laptop, other;
  phone.open(presence, "anna", "a1", {"r1"});
  laptop.open(presence, "anna", "a2", {"r1"});
  other.open(presence, "boris", "b1", {"r1"});
  presence.end_sign_in("a1");
  EXPECT_TRUE(phone.ended);
  EXPECT_FALSE(laptop.ended);
  EXPECT_EQ(presence.subscriber_count(), 2u);
  presence.join("r1", boris, 100);
  EXPECT_TRUE(phone.events.empty());
  EXPECT_EQ(laptop.events.size(), 1u);

  presence.end_user("anna");
  EXPECT_TRUE(laptop.ended);
  EXPECT_FALSE(other.ended);
  EXPECT_EQ(presence.subscriber_count(), 1u);
}

TEST(Presence, RevokedUserHearsNothingOfTheEnd) {
  Presence presence;
  Channel anna;
  anna.open(presence, "anna", "a1", {"r1"});
  presence.join("r1", anna1, 100);
  presence.join("r1", boris, 110);
  const std::size_t before = anna.events.size();
  presence.end_user("anna");
  EXPECT_TRUE(anna.ended);
  EXPECT_EQ(anna.events.size(), before);
}

TEST(Presence, SnapshotComesBeforeChangesAndUnsubscribeStopsThem) {
  Presence presence;
  presence.join("r1", anna1, 100);
  Channel vera;
  vera.open(presence, "vera", "v1", {"r1"});
  ASSERT_EQ(vera.first.size(), 1u);
  EXPECT_EQ(people(vera.first[0]), std::vector<std::string>{"anna@100"});
  EXPECT_TRUE(vera.events.empty());
  presence.unsubscribe(vera.id);
  presence.unsubscribe(vera.id);  // twice is harmless
  presence.leave("r1", "a1");
  EXPECT_TRUE(vera.events.empty());
  EXPECT_EQ(presence.subscriber_count(), 0u);
}
