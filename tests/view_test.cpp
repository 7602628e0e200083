// The view tables: the worked examples to the number, the four turned copies
// of the heights, the height range, and the overflow that ends the run.

#include "surface/surface.h"
#include "tests/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Fills the grid with a surface of the given extremes: every sample fmin but
// the one at (x, y) = (3, -7), which is fmax.
void FillGrid(Real fmin, Real fmax) {
  for (auto& row : HeightGrid)
    std::fill(std::begin(row), std::end(row), fmin);
  HeightAt(-7, 3) = fmax;
  FMin = fmin;
  FMax = fmax;
}

struct Entries {
  int StartX, StartY, RowDX, RowDY, ColDX, ColDY;
  bool operator==(const Entries&) const = default;
};

Entries EntriesAt(int k) {
  const ViewTableSet& t = ViewTables;
  return {t.StartX[k], t.StartY[k], t.RowDX[k], t.RowDY[k], t.ColDX[k], t.ColDY[k]};
}

void PrintTo(const Entries& e, std::ostream* os) {
  *os << "{" << e.StartX << ", " << e.StartY << ", " << e.RowDX << ", " << e.RowDY << ", "
      << e.ColDX << ", " << e.ColDY << "}";
}

TEST(ViewTables, WorkedExamples) {
  // The demo's extremes over a side of 1 at elevation 20: the height decides
  // the scale.
  FillGrid(-0.25, 0.25);
  BuildViewTables(1, 1, 20);
  EXPECT_EQ(ViewTables.Heights[0][-7 + GridHalf][3 + GridHalf], 2937);
  EXPECT_EQ(ViewTables.Heights[0][0][0], 0);
  EXPECT_EQ(EntriesAt(0), (Entries{8245, 5701, 0, 71, 208, 0}));
  EXPECT_EQ(EntriesAt(4), (Entries{6988, 6002, 71, 67, 196, 24}));
  EXPECT_EQ(EntriesAt(9), (Entries{5120, 6144, 147, 50, 147, 50}));

  // Elevation 60: still the vertical fit.
  BuildViewTables(1, 1, 60);
  Entries e = EntriesAt(0);
  EXPECT_EQ(e.StartX, 7103);
  EXPECT_EQ(e.StartY, 5433);
  EXPECT_EQ(e.RowDY, 114);
  EXPECT_EQ(e.ColDX, 132);

  // Flat: every height 0, and the width decides.
  FillGrid(0.5, 0.5);
  BuildViewTables(1, 1, 20);
  for (const auto& copy : ViewTables.Heights)
    for (const auto& row : copy)
      for (std::int16_t v : row)
        ASSERT_EQ(v, 0);
  EXPECT_EQ(EntriesAt(0), (Entries{8396, 5680, 0, 75, 218, 0}));
  Entries flat[AngleSteps];
  for (int k = 0; k < AngleSteps; k++)
    flat[k] = EntriesAt(k);

  // Wide and low: fitted to the width, the same side on the screen as the
  // flat surface, so the same entries at every step.
  FillGrid(-0.1, 0.1);
  BuildViewTables(2, 1, 20);
  for (int k = 0; k < AngleSteps; k++)
    EXPECT_EQ(EntriesAt(k), flat[k]) << "step " << k;
}

TEST(ViewTables, EveryStepLeadsUpTheScreenAndStepNineSitsOnTheBottom) {
  FillGrid(-0.25, 0.25);
  for (int elevation : {5, 20, 45, 60}) {
    BuildViewTables(1, 1, elevation);
    for (int k = 0; k < AngleSteps; k++) {
      Entries e = EntriesAt(k);
      EXPECT_GE(e.RowDX, 0);
      EXPECT_GE(e.RowDY, 0);
      EXPECT_GE(e.ColDX, 0);
      EXPECT_GE(e.ColDY, 0);
    }
    EXPECT_EQ(ViewTables.StartY[9], 192 * 32) << "elevation " << elevation;
    EXPECT_EQ(ViewTables.RowDX[0], 0);
    EXPECT_EQ(ViewTables.ColDY[0], 0);
  }
}

TEST(ViewTables, TheFourCopiesAreTheGridTurnedByQuarterTurns) {
  // Every sample different, so that a misplaced one shows.
  for (int y = -GridHalf; y <= GridHalf; y++)
    for (int x = -GridHalf; x <= GridHalf; x++)
      HeightAt(y, x) = (y + GridHalf) * GridSize + (x + GridHalf);
  FMin = 0;
  FMax = GridSize * GridSize - 1;
  BuildViewTables(1, 1, 20);
  auto at = [](int q, int r, int c) { return ViewTables.Heights[q][r + GridHalf][c + GridHalf]; };
  for (int r = -GridHalf; r <= GridHalf; r++) {
    for (int c = -GridHalf; c <= GridHalf; c++) {
      ASSERT_EQ(at(1, r, c), at(0, -c, r)) << r << " " << c;  // (x, y) = (r, -c)
      ASSERT_EQ(at(2, r, c), at(0, -r, -c)) << r << " " << c; // (-c, -r)
      ASSERT_EQ(at(3, r, c), at(0, c, -r)) << r << " " << c;  // (-r, c)
    }
  }
  EXPECT_EQ(at(0, -GridHalf, -GridHalf), 0);
  EXPECT_LT(at(0, -GridHalf, -GridHalf + 1), at(0, -GridHalf + 1, -GridHalf));
}

TEST(ViewTables, HeightsStayWithinTheBottomAndTheTopOfThePicture) {
  struct Case {
    Real FMin, FMax, Size, Exaggeration;
    int Elevation;
  };
  const Case cases[] = {
      {-0.25, 0.25, 1, 1, 20}, {-0.25, 0.25, 1, 9.5, 5}, {0, 1e6, 1, 9.5, 5},
      {-1e30, 1e30, 1, 1, 60}, {0, 1e-9, 1, 0.1, 60},    {-3, 5, 100, 2.5, 35},
  };
  for (const Case& c : cases) {
    FillGrid(c.FMin, c.FMax);
    BuildViewTables(c.Size, c.Exaggeration, c.Elevation);
    EXPECT_EQ(ViewTables.Heights[0][0][0], 0) << c.FMax;
    int top = ViewTables.Heights[0][-7 + GridHalf][3 + GridHalf];
    EXPECT_GE(top, 0) << c.FMax;
    EXPECT_LE(top, 6144) << c.FMax;
  }
  // A range that swamps the floor's part of the extent: the highest sample
  // reaches the top of the picture.
  FillGrid(0, 1e6);
  BuildViewTables(1, 9.5, 5);
  EXPECT_EQ(ViewTables.Heights[0][-7 + GridHalf][3 + GridHalf], 6144);
}

TEST(ViewTables, OutOfRangeResultsAreHeldToSixteenBits) {
  // Neither a negative exaggeration nor a sample beyond the extremes reaches
  // the tables in a run, but the heights they give lie far outside 16 bits:
  // they are held at the ends, not wrapped.
  FillGrid(0, 1e6);
  BuildViewTables(1, -1, 20);
  EXPECT_EQ(ViewTables.Heights[0][-7 + GridHalf][3 + GridHalf], -32768);
  FillGrid(0, 1);
  HeightAt(-7, 3) = 1e9;
  BuildViewTables(1, 1, 20);
  EXPECT_EQ(ViewTables.Heights[0][-7 + GridHalf][3 + GridHalf], 32767);
}

TEST(ViewTables, AnOverflowEndsTheRunWithError205) {
  struct Case {
    Real FMin, FMax, Size;
  };
  const Case cases[] = {
      {-1.7e308, 1.7e308, 1}, // the range itself
      {0, 0, 1e-310},         // the scale for a side of almost nothing
      {0, 1, 1.7e308},        // the width
  };
  for (const Case& c : cases) {
    FillGrid(c.FMin, c.FMax);
    RunResult r = TestRun([&] { BuildViewTables(c.Size, 1, 20); });
    EXPECT_TRUE(r.Ended) << c.FMax;
    EXPECT_EQ(r.Code, 205) << c.FMax;
    EXPECT_EQ(r.Out, "Runtime error 205\r\n");
  }
}

} // namespace
