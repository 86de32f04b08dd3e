// The start-up decision between running and handing over to the running copy, over a scripted
// claim, and the key that separates data folders.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/single_instance.h"

namespace tamsell {
namespace {

using platform::Error;
using platform::InstanceReply;
using platform::Result;
using Role = StartDecision::Role;
using std::chrono::milliseconds;

// Answers try_take and ask_to_show from scripts; the last entry repeats.
class ScriptedClaim final : public platform::InstanceClaim {
 public:
  std::deque<Result<bool>> takes;
  std::deque<Result<InstanceReply>> replies{Error{"nobody listens"}};
  std::vector<std::string> calls;

  Result<bool> try_take() override {
    calls.emplace_back("take");
    return next(takes);
  }
  Result<InstanceReply> ask_to_show(milliseconds limit) override {
    calls.push_back("ask " + std::to_string(limit.count()));
    return next(replies);
  }
  std::string endpoint() const override { return "scripted"; }

 private:
  template <typename T>
  static T next(std::deque<T>& script) {
    T value = script.front();
    if (script.size() > 1) script.pop_front();
    return value;
  }
};

struct Outcome {
  StartDecision decision;
  std::vector<milliseconds> pauses;
};

Outcome decide(ScriptedClaim& claim, milliseconds total = milliseconds(10000)) {
  Outcome run;
  const InstancePatience patience{total, milliseconds(700), milliseconds(30)};
  run.decision = decide_start(claim, patience, [&](milliseconds pause) { run.pauses.push_back(pause); });
  return run;
}

TEST(DecideStart, FirstStartTakesTheClaimAndAsksNobody) {
  ScriptedClaim claim;
  claim.takes = {true};
  const Outcome run = decide(claim);
  EXPECT_EQ(run.decision.role, Role::run);
  EXPECT_EQ(run.decision.note, "");
  EXPECT_EQ(claim.calls, (std::vector<std::string>{"take"}));
}

TEST(DecideStart, SecondStartHandsOverOnceTheRunningCopyShowsItself) {
  ScriptedClaim claim;
  claim.takes = {false};
  claim.replies = {InstanceReply::shown};
  const Outcome run = decide(claim);
  EXPECT_EQ(run.decision.role, Role::handed_over);
  EXPECT_EQ(claim.calls, (std::vector<std::string>{"take", "ask 700"}));
  EXPECT_TRUE(run.pauses.empty());
}

TEST(DecideStart, WaitsWhileTheHolderCannotAnswerThenActsOnWhatItFinds) {
  struct Case {
    const char* name;
    std::deque<Result<bool>> takes;
    std::deque<Result<InstanceReply>> replies;
    Role role;
    std::size_t pauses;
  };
  const Case cases[] = {
      // An update: the old copy answers "exiting", then its claim is gone.
      {"ending copy", {false, false, true}, {InstanceReply::exiting}, Role::run, 2},
      // Started a moment after the holder: its socket is not served yet.
      {"holder still starting",
       {false},
       {Error{"refused"}, Error{"refused"}, InstanceReply::shown},
       Role::handed_over,
       2},
  };
  for (const Case& c : cases) {
    ScriptedClaim claim;
    claim.takes = c.takes;
    claim.replies = c.replies;
    const Outcome run = decide(claim);
    EXPECT_EQ(run.decision.role, c.role) << c.name;
    EXPECT_EQ(run.pauses, std::vector<milliseconds>(c.pauses, milliseconds(30))) << c.name;
  }
}

TEST(DecideStart, GivesUpOnAHolderThatNeverAnswers) {
  for (const Result<InstanceReply>& reply :
       {Result<InstanceReply>(Error{"timed out"}), Result<InstanceReply>(InstanceReply::exiting)}) {
    ScriptedClaim claim;
    claim.takes = {false};
    claim.replies = {reply};
    const Outcome run = decide(claim, milliseconds(0));
    EXPECT_EQ(run.decision.role, Role::unanswered);
    EXPECT_NE(run.decision.note.find(reply ? "it is ending" : "timed out"), std::string::npos)
        << run.decision.note;
  }
}

TEST(DecideStart, RunsWhenNoClaimCanBeMadeAndSaysWhy) {
  ScriptedClaim claim;
  claim.takes = {Error{"Permission denied (os error 13)"}};
  const Outcome run = decide(claim);
  EXPECT_EQ(run.decision.role, Role::run_unclaimed);
  EXPECT_EQ(run.decision.note, "cannot tell whether Tamsell already runs: Permission denied (os error 13)");
  EXPECT_EQ(claim.calls, (std::vector<std::string>{"take"}));
}

TEST(InstanceKey, NamesEachDataFolderApart) {
  const std::string a = instance_key("/home/anna/.local/share/ru.hollowbright.tamsell");
  EXPECT_EQ(a.size(), 16u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_EQ(a, instance_key("/home/anna/.local/share/ru.hollowbright.tamsell"));
  EXPECT_EQ(a, instance_key("/home/anna/.local/share/../share/ru.hollowbright.tamsell"));
  EXPECT_NE(a, instance_key("/home/boris/.local/share/ru.hollowbright.tamsell"));
  EXPECT_NE(a, instance_key("/tmp/tamsell-shell-1/home/data/ru.hollowbright.tamsell"));
}

}  // namespace
}  // namespace tamsell
