// The fit of the picture that the window and the page share: the shape of
// the monitor within 5 %, whole factors where they fill most of the room,
// else the largest 4:3 area for smooth scaling, never larger than the room;
// and that smooth scaling, which keeps every stroke's weight.

#include "platform/images/images.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Width over height, against the monitor's 4:3.
double ShapeOff(const PictureFit& fit) { return std::fabs(fit.Width / fit.Height / (4.0 / 3) - 1); }

// Whether some pair of whole factors of the shape fits the room.
bool SomePairFits(double width, double height) {
  for (int a = 1; DisplayWidth * a <= width; a++)
    for (int b = 1; DisplayHeight * b <= height; b++)
      if (std::fabs(static_cast<double>(b) / a / 2.4 - 1) <= 0.05)
        return true;
  return false;
}

// What every fit must be: inside the room, of the shape, whole factors
// exactly where a pair fits (and then filling two thirds of the width of
// the largest 4:3 at least), else that largest 4:3 touching the room.
void CheckFit(double width, double height) {
  SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
  PictureFit fit = FitPicture(width, height);
  EXPECT_LE(fit.Width, width);
  EXPECT_LE(fit.Height, height);
  if (fit.Width <= 0 || fit.Height <= 0)
    return;
  EXPECT_LE(ShapeOff(fit), 0.05);
  double largest = std::min(width, height * 4 / 3);
  EXPECT_EQ(fit.Across > 0, SomePairFits(width, height));
  if (fit.Across > 0) {
    EXPECT_EQ(fit.Width, DisplayWidth * fit.Across);
    EXPECT_EQ(fit.Height, DisplayHeight * fit.Down);
    EXPECT_GE(fit.Width, largest * 2 / 3);
  } else {
    EXPECT_EQ(fit.Down, 0);
    EXPECT_NEAR(fit.Width, largest, 1e-9);
    EXPECT_NEAR(fit.Width * 3, fit.Height * 4, 1e-6);
  }
}

TEST(FitPicture, GivesEachRoomItsPicture) {
  const struct {
    const char* Name;
    double Width, Height;       // the room, in device pixels
    double FitWidth, FitHeight; // the picture
    int Across, Down;           // its factors, 0 when smooth
  } cases[] = {
      // The page's room for its canvas in a window of 1366 by 768, 1920 by
      // 1080, and on a phone of 390 by 844 at three device pixels a unit.
      {"page 1366x768", 1350, 502, 669.33, 502, 0, 0},
      {"page 1920x1080", 1904, 812, 1082.67, 812, 0, 0},
      {"page phone", 1122, 1389, 1122, 841.5, 0, 0},
      // Desktops' usable areas.
      {"1366x768", 1366, 768, 1024, 768, 0, 0},
      {"1920x1080", 1920, 1080, 1280, 1000, 2, 5},
      {"2560x1440", 2560, 1440, 1920, 1400, 3, 7},
      {"3840x2160", 3840, 2160, 2560, 2000, 4, 10},
      {"5120x2880", 5120, 2880, 3840, 2800, 6, 14},
      // Each pair exactly, and a pixel short of it either way.
      {"2 by 5", 1280, 1000, 1280, 1000, 2, 5},
      {"2 by 5, a pixel narrow", 1279, 1000, 1279, 959.25, 0, 0},
      {"2 by 5, a pixel short", 1280, 999, 1280, 960, 0, 0},
      {"3 by 7", 1920, 1400, 1920, 1400, 3, 7},
      {"3 by 7, a pixel short", 1920, 1399, 1280, 1000, 2, 5},
      // Never 1 by 3 nor 1 by 2: a shape a quarter or a fifth off.
      {"1 by 3's room", 640, 600, 640, 480, 0, 0},
      {"1 by 2's room", 640, 400, 533.33, 400, 0, 0},
      // Tiny rooms, and none.
      {"tiny", 8, 3, 4, 3, 0, 0},
      {"a pixel", 1, 1, 1, 0.75, 0, 0},
      {"no room", 0, 0, 0, 0, 0, 0},
      {"less than none", -5, 100, 0, 0, 0, 0},
      {"not a number", NAN, 100, 0, 0, 0, 0},
      // Huge rooms: the largest pair that the 4:3 area holds.
      {"huge", 100000, 100000, 99840, 78600, 156, 393},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    PictureFit fit = FitPicture(c.Width, c.Height);
    EXPECT_NEAR(fit.Width, c.FitWidth, 0.01);
    EXPECT_NEAR(fit.Height, c.FitHeight, 0.01);
    EXPECT_EQ(fit.Across, c.Across);
    EXPECT_EQ(fit.Down, c.Down);
    if (c.Width > 0 && c.Height > 0)
      CheckFit(c.Width, c.Height);
  }
}

// Every room, in steps fine enough to meet each edge of a pair, from a
// phone's to a wall's; and rooms of fractional pixels, as the page's are.
TEST(FitPicture, KeepsTheShapeAndTheRoomEverywhere) {
  for (int width = 16; width <= 4200; width += 7)
    for (int height = 12; height <= 3200; height += 11)
      CheckFit(width, height);
  for (double width = 300.5; width < 3000; width += 123.25)
    for (double height = 200.25; height < 2500; height += 97.75)
      CheckFit(width, height);
}

// ---- Smooth scaling

// A display memory with the given pixels lit.
template <typename Lit> std::vector<std::uint8_t> DisplayWith(Lit lit) {
  std::vector<std::uint8_t> display(DisplayBytes, 0);
  for (int y = 0; y < DisplayHeight; y++)
    for (int x = 0; x < DisplayWidth; x++)
      if (lit(x, y))
        DisplayRow(display.data(), y)[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
  return display;
}

// The whole display scaled smoothly to width x height, row after row.
std::vector<std::uint8_t> Smoothed(const std::vector<std::uint8_t>& display, int width,
                                   int height) {
  auto lines = std::make_unique<SmoothLines>();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; y++)
    SmoothRow(display.data(), DisplayHeight, width, height, y, *lines,
              out.data() + static_cast<std::size_t>(width) * y);
  return out;
}

// A line one emulated pixel wide keeps its weight wherever it falls: every
// row crossing a vertical line holds the same light (a column's width
// times 255), every column crossing a horizontal one too; nearest pixels
// would give some two pixels and others one.
TEST(SmoothScaling, KeepsEveryStrokesWeight) {
  for (int column : {0, 101, 319, 639}) {
    SCOPED_TRACE("column " + std::to_string(column));
    auto display = DisplayWith([column](int x, int) { return x == column; });
    for (auto [width, height] : {std::pair{1000, 750}, {1279, 959}, {500, 375}}) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
      auto out = Smoothed(display, width, height);
      double share = 255.0 * width / DisplayWidth;
      for (int y = 0; y < height; y++) {
        int sum = 0;
        for (int x = 0; x < width; x++)
          sum += out[static_cast<std::size_t>(width) * y + x];
        ASSERT_NEAR(sum, share, 2) << "row " << y;
      }
    }
  }
  auto display = DisplayWith([](int, int y) { return y == 57; });
  auto out = Smoothed(display, 1000, 750);
  for (int x = 0; x < 1000; x++) {
    int sum = 0;
    for (int y = 0; y < 750; y++)
      sum += out[1000 * static_cast<std::size_t>(y) + x];
    ASSERT_NEAR(sum, 255.0 * 750 / DisplayHeight, 3) << "column " << x;
  }
}

// All lit stays all lit and none stays none, larger and smaller; half the
// area lit is mid-grey; and at whole factors nothing is grey at all: each
// pixel is its emulated pixel's, as nearest-pixel scaling has it.
TEST(SmoothScaling, IsExactWhereItCanBe) {
  auto all = DisplayWith([](int, int) { return true; });
  auto none = DisplayWith([](int, int) { return false; });
  for (auto [width, height] : {std::pair{1000, 750}, {300, 225}, {641, 201}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    for (std::uint8_t v : Smoothed(all, width, height))
      ASSERT_EQ(v, 255);
    for (std::uint8_t v : Smoothed(none, width, height))
      ASSERT_EQ(v, 0);
  }
  auto board = DisplayWith([](int x, int y) { return (x + y) % 2 == 0; });
  for (std::uint8_t v : Smoothed(board, 320, 100))
    ASSERT_EQ(v, 128);
  auto lines = DisplayWith([](int x, int y) { return x % 7 == 0 || y % 5 == 0; });
  auto out = Smoothed(lines, 2 * DisplayWidth, 5 * DisplayHeight);
  for (int y = 0; y < 5 * DisplayHeight; y++)
    for (int x = 0; x < 2 * DisplayWidth; x++) {
      bool lit = (x / 2) % 7 == 0 || (y / 5) % 5 == 0;
      ASSERT_EQ(out[2 * DisplayWidth * static_cast<std::size_t>(y) + x], lit ? 255 : 0)
          << x << ", " << y;
    }
}

} // namespace
