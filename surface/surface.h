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

inline Real& HeightAt(int j, int i) {
  return HeightGrid[j + GridHalf][i + GridHalf];
}

// Compiles the text and evaluates it at the 961 grid points over the square
// of side s centred on (cx, cy), counting down on the console as it goes.
void SampleSurface(std::string_view text, Real cx, Real cy, Real s);
