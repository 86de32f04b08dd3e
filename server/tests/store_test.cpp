// The rules of sign-in families and join codes, driven through time without waiting.
#include "store.h"
#include "error.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

using namespace tamsell::server;

namespace {
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::path(::testing::TempDir()) /
            ("tamsell-store-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
    std::filesystem::remove(path_);
    StoreSettings settings;
    settings.access_ttl = 100;
    settings.refresh_reuse_grace = 10;
    settings.invitation_ttl = 1000;
    settings.join_code_ttl = 30;
    store_ = Store::open(path_.string(), settings);
  }
  void TearDown() override {
    store_.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_.string() + suffix);
  }
  int status_of(const std::function<void()>& action) {
    try {
      action();
    } catch (const Error& e) {
      return e.status();
    }
    return 200;
  }
  bool signed_in(const Session& s, std::int64_t now) {
    return store_->user_for_access_token(s.access_token, now).has_value();
  }

  std::filesystem::path path_;
  std::unique_ptr<Store> store_;
};
}  // namespace

TEST_F(StoreTest, RotationAcceptsTheSavedTokenOfALaterStartButNotACopyUsedBeside) {
  const Session first = store_->activate(store_->create_owner_invitation(0), " Ольга ", 0);
  EXPECT_EQ(first.user.name, "Ольга");
  EXPECT_TRUE(first.user.owner);

  // A run refreshes twice in memory; the disk still holds `first`.
  const Session in_run1 = store_->refresh(first.refresh_token, 200);
  const Session in_run2 = store_->refresh(in_run1.refresh_token, 400);
  // The next start presents the saved, already rotated token: it is accepted.
  const Session restored = store_->refresh(first.refresh_token, 1000);
  EXPECT_TRUE(signed_in(restored, 1000));
  EXPECT_FALSE(signed_in(in_run2, 1000));  // the old branch's access is gone
  // The superseded branch showing up again means two holders: the whole family ends.
  EXPECT_EQ(status_of([&] { store_->refresh(in_run2.refresh_token, 1010); }), 401);
  EXPECT_FALSE(signed_in(restored, 1010));
  EXPECT_EQ(status_of([&] { store_->refresh(restored.refresh_token, 1011); }), 401);
}

TEST_F(StoreTest, OverlappingRefreshesWithinTheGraceBothSucceed) {
  const Session s = store_->activate(store_->create_owner_invitation(0), "A", 0);
  const Session a = store_->refresh(s.refresh_token, 100);
  const Session b = store_->refresh(s.refresh_token, 105);
  EXPECT_TRUE(signed_in(a, 106));
  EXPECT_TRUE(signed_in(b, 106));
  EXPECT_EQ(status_of([&] { store_->refresh(a.refresh_token, 107); }), 200);
  EXPECT_EQ(status_of([&] { store_->refresh(b.refresh_token, 108); }), 200);
}

TEST_F(StoreTest, ARotatedTokenComesBackOnlyOnce) {
  const Session saved = store_->activate(store_->create_owner_invitation(0), "A", 0);
  store_->refresh(saved.refresh_token, 100);  // rotated during the run
  // The next start returns it after the grace: accepted, and again while that start's
  // requests overlap (within the grace of the return).
  const Session restored = store_->refresh(saved.refresh_token, 500);
  const Session overlap = store_->refresh(saved.refresh_token, 505);
  EXPECT_TRUE(signed_in(restored, 506));
  EXPECT_TRUE(signed_in(overlap, 506));
  // A second return after that grace can only be a copy: the whole family ends.
  EXPECT_EQ(status_of([&] { store_->refresh(saved.refresh_token, 900); }), 401);
  EXPECT_FALSE(signed_in(restored, 901));
  EXPECT_EQ(status_of([&] { store_->refresh(restored.refresh_token, 902); }), 401);
  EXPECT_EQ(status_of([&] { store_->refresh(saved.refresh_token, 2000); }), 401);
}

TEST_F(StoreTest, TokensExpireAndLogoutEndsTheFamily) {
  const Session s = store_->activate(store_->create_owner_invitation(0), "A", 0);
  EXPECT_TRUE(signed_in(s, 99));
  EXPECT_FALSE(signed_in(s, 100));
  const Session next = store_->refresh(s.refresh_token, 150);
  store_->logout(s.refresh_token, std::nullopt, 160);  // an older token of the family suffices
  EXPECT_FALSE(signed_in(next, 161));
  EXPECT_EQ(status_of([&] { store_->refresh(next.refresh_token, 162); }), 401);
  EXPECT_EQ(status_of([&] { store_->refresh("never issued", 162); }), 401);
}

TEST_F(StoreTest, InvitationCodesWorkOnceUntilExpiryOrRevocation) {
  const Session owner = store_->activate(store_->create_owner_invitation(0), "Owner", 0);
  const Room room = store_->create_room(owner.user, "Кухня", 0);
  const Invitation once = store_->create_invitation(owner.user, room, 0);
  const Invitation late = store_->create_invitation(owner.user, room, 0);
  const Invitation revoked = store_->create_invitation(owner.user, room, 0);
  store_->revoke_invitation(owner.user, revoked.id, 5);

  const Session guest = store_->activate(once.code, "Guest", 10);
  EXPECT_FALSE(guest.user.owner);
  EXPECT_EQ(store_->rooms_of(guest.user).size(), 1u);
  EXPECT_EQ(status_of([&] { store_->activate(once.code, "Again", 11); }), 409);
  EXPECT_EQ(status_of([&] { store_->activate(revoked.code, "X", 11); }), 403);
  EXPECT_EQ(status_of([&] { store_->activate(late.code, "X", 1000); }), 403);
  EXPECT_EQ(status_of([&] { store_->revoke_invitation(guest.user, late.id, 12); }), 403);
  EXPECT_EQ(status_of([&] { store_->revoke_invitation(owner.user, once.id, 12); }), 409);
  EXPECT_EQ(store_->open_invitations(room, 12).size(), 1u);  // only `late` is still open
  EXPECT_EQ(store_->open_invitations(room, 1000).size(), 0u);
}

TEST_F(StoreTest, JoinCodesAreSingleUseAndBoundToUserGroupAndMembership) {
  const Session owner = store_->activate(store_->create_owner_invitation(0), "Owner", 0);
  const Room room = store_->create_room(owner.user, "Room", 0);
  const Session guest = store_->activate(store_->create_invitation(owner.user, room, 0).code, "Guest", 0);
  const std::string where = "https://t.test/group/tamsell/" + room.id + "/";

  const std::string code = store_->issue_join_code(owner.user, room, where, 100);
  EXPECT_FALSE(store_->spend_join_code(code, where, "Guest", 101));         // another user's name
  EXPECT_FALSE(store_->spend_join_code(code, where + "x/", "Owner", 101));  // another group
  EXPECT_TRUE(store_->spend_join_code(code, where, "Owner", 101));
  EXPECT_FALSE(store_->spend_join_code(code, where, "Owner", 102));  // spent

  const std::string stale = store_->issue_join_code(owner.user, room, where, 100);
  EXPECT_FALSE(store_->spend_join_code(stale, where, "Owner", 130));  // expired

  const std::string removed = store_->issue_join_code(guest.user, room, where, 200);
  store_->remove_member(owner.user, room.id, guest.user.id);
  EXPECT_FALSE(store_->spend_join_code(removed, where, "Guest", 201));
}

namespace {
std::int64_t refresh_rows(const std::filesystem::path& path) {
  auto db = sqlite::Database::open(path.string());
  sqlite::Statement stmt = db->prepare("SELECT COUNT(*) FROM refresh_tokens");
  return stmt.step() ? stmt.integer(0) : -1;
}
}  // namespace

// Many starts, each followed by a run that renews in memory: the rows of tokens that can
// never come back (the runs' intermediate tokens, the superseded ones) go, so the table
// holds a handful of rows per sign-in however long it is used, and the sign-in still works.
TEST_F(StoreTest, RefreshRowsStayBoundedAcrossStartsAndRenewals) {
  Session saved = store_->activate(store_->create_owner_invitation(0), "A", 0);
  std::int64_t now = 0;
  for (int start = 0; start < 20; ++start) {
    Session held = saved;
    for (int renewal = 0; renewal < 10; ++renewal) held = store_->refresh(held.refresh_token, now += 90);
    now += 1000;  // the program was closed for a while
    saved = store_->refresh(saved.refresh_token, now);
    store_->purge_expired(now + 11);
    EXPECT_LE(refresh_rows(path_), 13) << "after start " << start;
  }
  EXPECT_TRUE(signed_in(saved, now + 11));
  EXPECT_EQ(status_of([&] { store_->refresh(saved.refresh_token, now + 20); }), 200);
}

// Pruning must not weaken the rules that remain: a returned token cannot come back twice.
TEST_F(StoreTest, PrunedFamiliesStillRefuseASecondReturn) {
  const Session saved = store_->activate(store_->create_owner_invitation(0), "A", 0);
  Session held = store_->refresh(saved.refresh_token, 100);
  held = store_->refresh(held.refresh_token, 200);
  const Session restored = store_->refresh(saved.refresh_token, 1000);
  store_->purge_expired(1100);
  EXPECT_EQ(status_of([&] { store_->refresh(saved.refresh_token, 1200); }), 401);
  EXPECT_FALSE(signed_in(restored, 1201));
}

// The caps no circle of friends reaches: each refuses the one too many with 409 and a
// Russian text, and frees its place again when something is given up.
TEST_F(StoreTest, CapsRefuseTheOneTooMany) {
  store_.reset();
  StoreSettings settings;
  settings.caps = Caps{2, 3, 2, 3};  // rooms per owner, members per room, invitations per room, per owner
  store_ = Store::open(path_.string(), settings);
  const Session owner = store_->activate(store_->create_owner_invitation(0), "Owner", 0);
  const Session other_owner = store_->activate(store_->create_owner_invitation(0), "Other", 0);
  const Room first = store_->create_room(owner.user, "Первая", 0);
  const Room second = store_->create_room(owner.user, "Вторая", 0);
  const Room elsewhere = store_->create_room(other_owner.user, "Чужая", 0);

  const auto refusal = [&](const std::function<void()>& action) -> std::string {
    try {
      action();
    } catch (const Error& e) {
      return std::to_string(e.status()) + " " + e.what();
    }
    return "done";
  };
  const auto russian = [](const std::string& outcome) { return outcome.find('\xD0') != std::string::npos; };

  // Rooms per owner: the third is refused, another owner is not held up.
  const std::string third_room = refusal([&] { store_->create_room(owner.user, "Третья", 0); });
  EXPECT_EQ(third_room.substr(0, 4), "409 ");
  EXPECT_TRUE(russian(third_room)) << third_room;
  EXPECT_EQ(refusal([&] { store_->create_room(other_owner.user, "Ещё", 0); }), "done");

  // Open invitations per room; a revoked one frees its place.
  const Invitation a = store_->create_invitation(owner.user, first, 0);
  const Invitation b = store_->create_invitation(owner.user, first, 0);
  EXPECT_EQ(refusal([&] { store_->create_invitation(owner.user, first, 0); }).substr(0, 4), "409 ");
  store_->revoke_invitation(owner.user, b.id, 1);
  Invitation c;
  EXPECT_EQ(refusal([&] { c = store_->create_invitation(owner.user, first, 2); }), "done");

  // Open invitations per owner, across rooms (two in `first`, one in `second`).
  store_->create_invitation(owner.user, second, 3);
  const std::string fourth = refusal([&] { store_->create_invitation(owner.user, second, 3); });
  EXPECT_EQ(fourth.substr(0, 4), "409 ");
  EXPECT_TRUE(russian(fourth)) << fourth;

  // Members per room, by activation and by redemption; a refused code stays usable.
  store_->activate(a.code, "Гость 1", 5);
  const Session guest2 = store_->activate(c.code, "Гость 2", 5);
  const Invitation d = store_->create_invitation(owner.user, first, 6);
  EXPECT_EQ(refusal([&] { store_->activate(d.code, "Гость 3", 7); }).substr(0, 4), "409 ");
  const Session stranger =
      store_->activate(store_->create_invitation(other_owner.user, elsewhere, 7).code, "Чужой", 7);
  EXPECT_EQ(refusal([&] { store_->redeem(stranger.user, d.code, 8); }).substr(0, 4), "409 ");
  store_->remove_member(owner.user, first.id, guest2.user.id);
  EXPECT_EQ(refusal([&] { store_->redeem(stranger.user, d.code, 9); }), "done");
}

// Owner invitations made on the command line can be listed and revoked.
TEST_F(StoreTest, OwnerInvitationsAreListedUntilUsedRevokedOrExpired) {
  const std::string used = store_->create_owner_invitation(0);
  store_->create_owner_invitation(10);
  const std::string revoked = store_->create_owner_invitation(20);
  store_->create_owner_invitation(30);
  const Session owner = store_->activate(used, "Owner", 40);
  const Room room = store_->create_room(owner.user, "Room", 40);
  store_->create_invitation(owner.user, room, 40);  // a room's invitation is not an owner's

  std::vector<Invitation> open = store_->open_owner_invitations(50);
  ASSERT_EQ(open.size(), 3u);
  EXPECT_EQ(open[0].created_at, 10);
  EXPECT_EQ(open[0].expires_at, 1010);
  store_->revoke_owner_invitation(open[1].id, 60);
  store_->revoke_owner_invitation(open[1].id, 61);  // twice changes nothing
  EXPECT_EQ(status_of([&] { store_->activate(revoked, "X", 70); }), 403);
  open = store_->open_owner_invitations(70);
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[1].created_at, 30);
  EXPECT_EQ(store_->open_owner_invitations(1020).size(), 1u);  // the one made at 10 expired
  EXPECT_EQ(store_->open_owner_invitations(1040).size(), 0u);

  const auto room_invitation = store_->open_invitations(room, 50).front();
  EXPECT_EQ(status_of([&] { store_->revoke_owner_invitation(room_invitation.id, 80); }), 404);
  EXPECT_EQ(status_of([&] { store_->revoke_owner_invitation("no such id", 80); }), 404);
}
