// The surface model: F sampled on the 31 by 31 grid over the domain.
#pragma once

#include "platform/platform.h"

#include <string_view>

// Grid indices run from -GridHalf to GridHalf on both axes.
constexpr int GridHalf = 15;
constexpr int GridSize = 2 * GridHalf + 1;

// F at the grid points, first index y, second x, each stored with GridHalf
// added; use HeightAt for the signed indices.
extern Real HeightGrid[GridSize][GridSize];
// The smallest and largest sample.
extern Real FMin;
extern Real FMax;

inline Real& HeightAt(int j, int i) { return HeightGrid[j + GridHalf][i + GridHalf]; }

// Compiles the text and evaluates it at the 961 grid points over the square
// of side s centred on (cx, cy), counting down on the console as it goes.
void SampleSurface(std::string_view text, Real cx, Real cy, Real s);

// ===========================================================================
// View tables
// ===========================================================================

// Azimuth steps of 5 degrees within a quarter turn.
constexpr int AngleSteps = 18;

// The turned, scaled heights and the per-azimuth screen steps, all in fine
// units (1/32 of a screen unit; a screen unit is two pixel columns by one
// pixel row). Heights[q][r][c] is stored with GridHalf added to r and c.
struct ViewTableSet {
  std::int16_t Heights[4][GridSize][GridSize];
  std::int16_t StartX[AngleSteps]; // floor point of the near corner [-15][-15]
  std::int16_t StartY[AngleSteps];
  std::int16_t RowDX[AngleSteps]; // added to x for one row step
  std::int16_t RowDY[AngleSteps]; // subtracted from y for one row step
  std::int16_t ColDX[AngleSteps]; // subtracted from x for one column step
  std::int16_t ColDY[AngleSteps]; // subtracted from y for one column step
};

extern ViewTableSet ViewTables;

// Rebuilds every entry of ViewTables from HeightGrid, FMin and FMax for the
// domain's side, the vertical exaggeration and the eye's elevation in whole
// degrees. A Real overflow on the way ends the program with runtime error
// 205.
void BuildViewTables(Real size, Real exaggeration, int elevation);
