#include "engine_switches.h"

#include <gtest/gtest.h>

namespace tamsell::shell {
namespace {

constexpr const char* kOwn =
    "--disable-features=AudioServiceOutOfProcess --enable-features=RunVideoCaptureServiceInBrowserProcess";

struct Case {
  const char* name;
  const char* given;
  const char* wanted;
};

class EngineFeatures : public testing::TestWithParam<Case> {};

TEST_P(EngineFeatures, AddsTheProgramsFeaturesToWhatWasGiven) {
  EXPECT_EQ(with_engine_features(GetParam().given), GetParam().wanted);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, EngineFeatures,
    testing::Values(
        Case{"nothing_given", "", kOwn}, Case{"blanks_only", "  \t ", kOwn},
        Case{"other_switches_kept_in_order", "--use-fake-device-for-media-stream  --enable-logging=stderr",
             "--use-fake-device-for-media-stream --enable-logging=stderr "
             "--disable-features=AudioServiceOutOfProcess "
             "--enable-features=RunVideoCaptureServiceInBrowserProcess"},
        // Chromium reads only the last of a repeated switch: the given list is extended.
        Case{"given_lists_extended", "--disable-features=Foo --enable-features=Bar",
             "--disable-features=Foo,AudioServiceOutOfProcess "
             "--enable-features=Bar,RunVideoCaptureServiceInBrowserProcess"},
        Case{"last_of_repeated_list_extended", "--disable-features=A --disable-features=B",
             "--disable-features=A --disable-features=B,AudioServiceOutOfProcess "
             "--enable-features=RunVideoCaptureServiceInBrowserProcess"},
        Case{"empty_list_filled", "--enable-features=",
             "--enable-features=RunVideoCaptureServiceInBrowserProcess "
             "--disable-features=AudioServiceOutOfProcess"},
        // A feature the user named keeps the user's choice, in either list.
        Case{"user_enables_what_we_disable", "--enable-features=AudioServiceOutOfProcess",
             "--enable-features=AudioServiceOutOfProcess,RunVideoCaptureServiceInBrowserProcess"},
        Case{"user_disables_what_we_enable", "--disable-features=RunVideoCaptureServiceInBrowserProcess",
             "--disable-features=RunVideoCaptureServiceInBrowserProcess,AudioServiceOutOfProcess"},
        Case{"named_with_trial_group", "--enable-features=AudioServiceOutOfProcess<Trial",
             "--enable-features=AudioServiceOutOfProcess<Trial,RunVideoCaptureServiceInBrowserProcess"},
        // A longer name that only starts with ours is another feature.
        Case{"prefix_is_not_the_name", "--disable-features=AudioServiceOutOfProcessX",
             "--disable-features=AudioServiceOutOfProcessX,AudioServiceOutOfProcess "
             "--enable-features=RunVideoCaptureServiceInBrowserProcess"}),
    [](const testing::TestParamInfo<Case>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tamsell::shell
