// The rules of sign-in families and join codes, driven through time without waiting.
#include "store.h"
#include "error.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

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
