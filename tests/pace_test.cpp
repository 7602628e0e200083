// The pace of the interactive screens: frames on a fixed grid of the clock,
// never rushed after a late one.

#include "platform/internal.h"
#include "platform/platform.h"
#include "tests/test_host.h"

#include <gtest/gtest.h>

namespace {

// The due times NextFrameDue gives at a pace (null: the default) when it is
// asked at these times of the test host's clock, from a fresh start.
std::vector<long> DueTimes(const char* pace, const std::vector<long>& askedAt) {
  ResetOptions();
  if (pace != nullptr) {
    EXPECT_TRUE(ChoosePace(pace));
  }
  ResetPace();
  std::vector<long> due;
  for (long now : askedAt) {
    TestSetClock(now);
    due.push_back(NextFrameDue());
  }
  ResetOptions();
  ResetPace();
  TestSetClock(0);
  return due;
}

TEST(Pace, FramesKeepTheirGridWhateverEachFrameTakes) {
  // 20 a second: one frame every 50 ms from the first ask. A frame that is
  // asked for its successor 10, 30 or 49 ms into its turn still ends on the
  // grid: its work does not push the frames after it back.
  EXPECT_EQ(DueTimes("20", {1000, 1060, 1130, 1149, 1200}),
            (std::vector<long>{1050, 1100, 1150, 1200, 1250}));
  // With no --fps, 20 a second.
  EXPECT_EQ(DueTimes(nullptr, {1000, 1060}), (std::vector<long>{1050, 1100}));
  // Asked early (a frame that took no time), the next still waits its turn.
  EXPECT_EQ(DueTimes("20", {1000, 1000, 1050}), (std::vector<long>{1050, 1100, 1150}));
  // One whole period behind is still on the grid: that frame is due at once.
  EXPECT_EQ(DueTimes("20", {1000, 1100, 1100}), (std::vector<long>{1050, 1100, 1150}));
  // A pace that does not divide a second: whole milliseconds a frame.
  EXPECT_EQ(DueTimes("3", {0, 333, 700}), (std::vector<long>{333, 666, 999}));
  EXPECT_EQ(DueTimes("1000", {5, 6, 7}), (std::vector<long>{6, 7, 8}));
}

TEST(Pace, ALateFrameStartsAFreshGridRatherThanRushTheNextOnes) {
  // The frame due at 1050 asks for its successor at 1300, five periods
  // late: the next is due a period after that, not at once to catch up.
  EXPECT_EQ(DueTimes("20", {1000, 1300, 1350, 1400}), (std::vector<long>{1050, 1350, 1400, 1450}));
  // Just over a period behind is late.
  EXPECT_EQ(DueTimes("20", {1000, 1101}), (std::vector<long>{1050, 1151}));
  // A fresh start (a new graphics mode) forgets the old grid.
  EXPECT_EQ(DueTimes("10", {0}), (std::vector<long>{100}));
}

TEST(Pace, NoPaceMeansNoWait) { EXPECT_EQ(DueTimes("0", {1000, 1001}), (std::vector<long>{0, 0})); }

} // namespace
