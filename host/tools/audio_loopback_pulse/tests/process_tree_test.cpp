#include "process_tree.h"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace tamsell::loopback {
namespace {

// A fake /proc: pid -> parent, with command names that hold spaces and parentheses.
class FakeProc : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("tamsell-proc-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void process(int pid, int parent, const std::string& comm = "x") {
    std::filesystem::create_directories(root_ / std::to_string(pid));
    std::ofstream(root_ / std::to_string(pid) / "stat")
        << pid << " (" << comm << ") S " << parent << " 1 1 0 -1\n";
  }
  std::filesystem::path root_;
};

TEST_F(FakeProc, DescendantsBelongToTheTreeOthersDoNot) {
  process(1, 0, "init");
  process(100, 1, "tamsell");
  process(200, 100, "QtWebEngineProcess");
  process(300, 200, "odd) name (x");
  process(400, 1, "firefox");
  process(500, 500, "self loop");
  struct Case {
    int pid;
    bool in;
  };
  for (const Case c : {Case{100, true}, Case{200, true}, Case{300, true}, Case{400, false}, Case{1, false},
                       Case{999, false}, Case{500, false}}) {
    EXPECT_EQ(in_tree(c.pid, 100, root_), c.in) << "pid " << c.pid;
  }
  EXPECT_EQ(parent_of(300, root_), 200);
  EXPECT_EQ(parent_of(999, root_), std::nullopt);
}

TEST(ProcessTreeTest, RealProcReadsThisProcessAndItsParent) {
  EXPECT_EQ(parent_of(getpid()), getppid());
  EXPECT_TRUE(in_tree(getpid(), getppid()));
  EXPECT_FALSE(in_tree(getppid(), getpid()));
}

}  // namespace
}  // namespace tamsell::loopback
