// The terminal screen behind a slow link: a key still reaches the screen at
// once after the picture has spun for a while, and a fast link keeps the
// pace.

#include "tests/link_relay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

const char* const Surface = "sin(3*x)*cos(3*y)";

// After spinning for spinMs, Up (the elevation from 20 to 25) reaches the
// far end's status line within the bound; then x ends the run, and the
// program puts the terminal back, leaving no answer to the shell.
void KeyAfterSpinning(const LinkSettings& settings, const char* name, double spinMs) {
  SCOPED_TRACE(name);
  Link link;
  ASSERT_TRUE(StartOnLink(settings, ONDRA_BINARY, {"--screen=terminal", Surface}, link));
  ASSERT_GE(RunLinkUntil(link, "elev(20)", 0, 5000), 0) << "the screen never came";
  RunLink(link, spinMs);
  ASSERT_GT(link.FramesSeen, 1);
  std::size_t before = link.Seen.size();
  TypeOnLink(link, "\x1b[A");
  double latency = RunLinkUntil(link, "elev(25)", before, 3000);
  EXPECT_GE(latency, 0) << "Up never reached the screen";
  EXPECT_LT(latency, 1000) << link.Up.Held << " bytes still on the link";
  TypeOnLink(link, "x");
  RunLink(link, 3000); // until the program has ended
  ASSERT_TRUE(ChildEnded(link.Program, 0, false)) << "x did not end the run";
  EXPECT_EQ(link.Program.Status, 0);
  // Every question had its answer read before the end: none is left to
  // reach the shell.
  EXPECT_EQ(LeftForTheShell(link), "");
}

// Over 30 KB/s with a round trip of 100 ms, frames that the link cannot
// carry at the pace (braille on a large terminal, sixel) never pile up in
// it.
TEST(Link, AKeyReachesTheScreenWithinASecondAfterSpinning) {
  LinkSettings braille;
  braille.Columns = 160;
  braille.Rows = 50;
  KeyAfterSpinning(braille, "braille, 160 x 50", 3000);
  LinkSettings sixel;
  sixel.Sixel = true;
  KeyAfterSpinning(sixel, "sixel, 80 x 24", 3000);
}

// The sizes of the sixel images in what reached the far end, in order, and
// where each begins.
struct SixelImageSeen {
  int Width, Height;
  std::size_t At;
};
std::vector<SixelImageSeen> SixelImagesIn(const std::string& seen) {
  std::vector<SixelImageSeen> images;
  const std::string start = "\x1bP9;1;0q\"1;1;";
  for (std::size_t at = seen.find(start); at != std::string::npos; at = seen.find(start, at + 1)) {
    SixelImageSeen image = {0, 0, at};
    if (std::sscanf(seen.c_str() + at + start.size(), "%d;%d", &image.Width, &image.Height) == 2)
      images.push_back(image);
  }
  return images;
}

// Sixel at 160 x 50 over 30 KB/s with a round trip of 100 ms: a frame of
// the picture at its full size (some 25 KB) keeps the link busy for most of
// a second, so the picture is drawn smaller, and each press of Up reaches
// the far end's status line within a second after spinning. The size
// changes seldom (never to and fro as the picture turns), and each change
// clears the screen first, so that nothing of the larger picture stays.
TEST(Link, ALargePictureIsDrawnSmallerOnASlowLink) {
  LinkSettings settings;
  settings.Sixel = true;
  settings.Columns = 160;
  settings.Rows = 50;
  Link link;
  ASSERT_TRUE(StartOnLink(settings, ONDRA_BINARY, {"--screen=terminal", Surface}, link));
  ASSERT_GE(RunLinkUntil(link, "elev(20)", 0, 5000), 0) << "the screen never came";
  RunLink(link, 3000);
  for (int elevation = 25; elevation <= 35; elevation += 5) {
    std::size_t before = link.Seen.size();
    TypeOnLink(link, "\x1b[A");
    double latency = RunLinkUntil(link, "elev(" + std::to_string(elevation) + ")", before, 3000);
    EXPECT_GE(latency, 0) << "Up never reached the screen";
    EXPECT_LT(latency, 1000) << "Up to " << elevation << ", " << link.Up.Held
                             << " bytes still on the link";
    RunLink(link, 500);
  }
  std::vector<SixelImageSeen> images = SixelImagesIn(link.Seen);
  ASSERT_GE(images.size(), 6u);
  EXPECT_LT(images.back().Width, images.front().Width);
  EXPECT_LT(images.back().Height, images.front().Height);
  int changes = 0;
  for (std::size_t i = 1; i < images.size(); i++) {
    if (images[i].Width == images[i - 1].Width && images[i].Height == images[i - 1].Height)
      continue;
    changes++;
    std::string between = link.Seen.substr(images[i - 1].At, images[i].At - images[i - 1].At);
    EXPECT_NE(between.find("\x1b[2J"), std::string::npos)
        << "image " << i << " is " << images[i].Width << " x " << images[i].Height
        << " without the screen cleared";
  }
  EXPECT_LE(changes, 2);
}

// The link gets faster (30 KB/s, then 2 MB/s): the picture drawn smaller
// for the slow link grows back to its full size, and stays there.
TEST(Link, ThePictureGrowsBackOnceTheLinkCarriesMore) {
  LinkSettings settings;
  settings.Sixel = true;
  settings.Columns = 160;
  settings.Rows = 50;
  Link link;
  ASSERT_TRUE(StartOnLink(settings, ONDRA_BINARY, {"--screen=terminal", Surface}, link));
  ASSERT_GE(RunLinkUntil(link, "elev(20)", 0, 5000), 0) << "the screen never came";
  RunLink(link, 3000);
  std::vector<SixelImageSeen> slow = SixelImagesIn(link.Seen);
  ASSERT_GE(slow.size(), 3u);
  ASSERT_LT(slow.back().Width, slow.front().Width) << "the picture was never drawn smaller";
  link.Settings.BytesPerSecond = 2e6;
  RunLink(link, 2000);
  std::size_t from = link.Seen.size();
  RunLink(link, 1000);
  std::vector<SixelImageSeen> fast = SixelImagesIn(link.Seen.substr(from));
  ASSERT_GE(fast.size(), 10u);
  for (const SixelImageSeen& image : fast) {
    EXPECT_EQ(image.Width, slow.front().Width);
    EXPECT_EQ(image.Height, slow.front().Height);
  }
}

// Frames larger than the link carries in a round trip (sixel at 160 x 50,
// some 25 KB, over 30 KB/s) go one at a time: the link never holds much
// more than one of them, however long an answer takes to come back.
TEST(Link, ASlowLinkHoldsOneLargeFrameAtMost) {
  LinkSettings settings;
  settings.Sixel = true;
  settings.Columns = 160;
  settings.Rows = 50;
  Link link;
  ASSERT_TRUE(StartOnLink(settings, ONDRA_BINARY, {"--screen=terminal", Surface}, link));
  ASSERT_GE(RunLinkUntil(link, "elev(20)", 0, 5000), 0) << "the screen never came";
  RunLink(link, 2000);
  std::size_t most = 0;
  for (int i = 0; i < 30; i++) {
    RunLink(link, 100);
    most = std::max(most, link.Up.Held);
  }
  EXPECT_LT(most, 32000u);
  EXPECT_GE(link.FramesSeen, 4);
}

// Over 2 MB/s with a round trip of 50 ms, sixel at 160 x 50 keeps its full
// size and the pace: every image is as large as the first, also after the
// link has stalled for a second once (an answer that came late).
TEST(Link, AFastLinkKeepsTheFullSize) {
  LinkSettings settings;
  settings.BytesPerSecond = 2e6;
  settings.RoundTripMs = 50;
  settings.Sixel = true;
  settings.Columns = 160;
  settings.Rows = 50;
  Link link;
  ASSERT_TRUE(StartOnLink(settings, ONDRA_BINARY, {"--screen=terminal", Surface}, link));
  ASSERT_GE(RunLinkUntil(link, "elev(20)", 0, 5000), 0) << "the screen never came";
  RunLink(link, 500);
  int first = link.FramesSeen;
  RunLink(link, 2000);
  EXPECT_GE((link.FramesSeen - first) / 2.0, 17);
  std::this_thread::sleep_for(std::chrono::seconds(1)); // nothing goes either way
  RunLink(link, 1500);
  std::vector<SixelImageSeen> images = SixelImagesIn(link.Seen);
  ASSERT_GE(images.size(), 20u);
  EXPECT_GE(images.front().Width, 1100); // 133 of the 160 columns of 9 pixels
  for (const SixelImageSeen& image : images) {
    EXPECT_EQ(image.Width, images.front().Width);
    EXPECT_EQ(image.Height, images.front().Height);
  }
}

// Over 2 MB/s with a round trip of 50 ms, the answers to two frames on
// their way come back in time for the pace of 20 frames a second.
TEST(Link, AFastLinkKeepsThePace) {
  for (bool sixel : {false, true}) {
    SCOPED_TRACE(sixel ? "sixel" : "braille");
    LinkSettings settings;
    settings.BytesPerSecond = 2e6;
    settings.RoundTripMs = 50;
    settings.Sixel = sixel;
    Link link;
    ASSERT_TRUE(StartOnLink(settings, ONDRA_BINARY, {"--screen=terminal", Surface}, link));
    ASSERT_GE(RunLinkUntil(link, "elev(20)", 0, 5000), 0) << "the screen never came";
    RunLink(link, 500);
    int first = link.FramesSeen;
    RunLink(link, 2000);
    double perSecond = (link.FramesSeen - first) / 2.0;
    EXPECT_GE(perSecond, 17);
    EXPECT_LE(perSecond, 21);
  }
}

// However the run ends (Esc, the break key, a signal) while the terminal's
// answer to a question is on its way, the answer is waited for and dropped
// before the terminal is put back: nothing of it is left on the terminal for
// the shell to read. The far end answers late, a round trip of 200 ms, while
// a frame's question or the start-up probe is on its way.
TEST(Link, NoAnswerIsLeftForTheShellHoweverTheRunEnds) {
  struct Case {
    const char* Name;
    const char* Keys; // typed at the far end, or none
    int Signal;       // sent to the program, or 0
    bool DuringProbe; // the end comes while the start-up questions are answered
    int Status;
  };
  const Case cases[] = {
      {"Esc", "\x1b", 0, false, 0},
      {"Ctrl-C", "\x03", 0, false, 255},
      {"SIGTERM", "", SIGTERM, false, KilledBy(SIGTERM)},
      {"SIGHUP", "", SIGHUP, false, KilledBy(SIGHUP)},
      {"SIGTERM during the probe", "", SIGTERM, true, KilledBy(SIGTERM)},
      {"Ctrl-C during the probe", "\x03", 0, true, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    LinkSettings settings;
    settings.BytesPerSecond = 2e6;
    settings.RoundTripMs = 200;
    settings.Sixel = true;
    Link link;
    ASSERT_TRUE(StartOnLink(settings, ONDRA_BINARY, {"--screen=terminal", Surface}, link));
    if (c.DuringProbe) {
      // The questions have reached the far end: the answers are on their way.
      ASSERT_GE(RunLinkUntil(link, "\x1b[c", 0, 5000), 0) << "the probe never came";
    } else {
      ASSERT_GE(RunLinkUntil(link, "elev(20)", 0, 5000), 0) << "the screen never came";
      RunLink(link, 1000);
      ASSERT_GE(RunLinkUntil(link, "\x1b[c", link.Seen.size(), 2000), 0) << "no question came";
    }
    if (c.Signal != 0)
      kill(link.Program.Pid, c.Signal);
    else
      TypeOnLink(link, c.Keys);
    RunLink(link, 5000); // until the program has ended
    ASSERT_TRUE(ChildEnded(link.Program, 0, false)) << "the run did not end";
    EXPECT_EQ(link.Program.Status, c.Status);
    EXPECT_EQ(LeftOnTheTerminal(link), "");
  }
}

} // namespace
