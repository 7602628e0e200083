// The view tables: every Real operation and all trigonometry of the picture.
// The frames are drawn from these tables with integer additions and shifts
// alone.

#include "surface/surface.h"

#include <cmath>

ViewTableSet ViewTables;

namespace {

constexpr Real Pi = 3.14159265359;
constexpr Real QuarterPi = 0.785398163397;
constexpr Real FiveDegrees = 0.0872664626;
// The floor's half diagonal per side: 0.707, not the exact square root of one
// half, since the corners' points are rounded from it and the views must
// match the golden pictures pixel for pixel.
constexpr Real HalfDiagonal = 0.707;

// The nearest integer, halves away from zero, held to the 16-bit range: a
// value beyond it gets the nearest end instead of an undefined conversion.
std::int16_t RoundToInt16(Real v) {
  Real r = std::round(v);
  if (r >= 32767)
    return 32767;
  if (r <= -32768)
    return -32768;
  return static_cast<std::int16_t>(r);
}

} // namespace

void BuildViewTables(Real size, Real exaggeration, int elevation) {
  // The eye's elevation, multiplied by pi before the division.
  Real e = static_cast<Real>(elevation) * Pi / 180;
  Real sinE = PortableSin(e);
  Real cosE = PortableCos(e);

  // Extents of the turned surface in domain units, then the scale that fits
  // them into 192 units down and 307.2 across.
  Real range = CheckReal(FMax - FMin);
  Real vertical = CheckReal(CheckReal(sinE * size * 1.5) + CheckReal(range * cosE * exaggeration));
  Real width = CheckReal(size * 1.5);
  Real scale = width / 1.6 < vertical ? CheckReal(192 / vertical) : CheckReal(307.2 / width);

  Real side = CheckReal(size * scale);
  Real heightFactor = CheckReal(exaggeration * scale * cosE * 32);
  Real gridStep = CheckReal(side / 30 * 32);

  // One rounding per sample, stored in the four turned copies: copy q holds
  // the grid turned so that its element [-15][-15] is nearest to the eye.
  constexpr int Last = GridSize - 1;
  for (int y = 0; y < GridSize; y++) {
    for (int x = 0; x < GridSize; x++) {
      std::int16_t v = RoundToInt16(CheckReal(CheckReal(HeightGrid[y][x] - FMin) * heightFactor));
      ViewTables.Heights[0][y][x] = v;
      ViewTables.Heights[1][x][Last - y] = v;
      ViewTables.Heights[2][Last - y][Last - x] = v;
      ViewTables.Heights[3][Last - x][y] = v;
    }
  }

  // The near corner's floor point and the steps along rows and columns for
  // each 5 degrees of the quarter turn. The angle is summed, not multiplied:
  // the rounded steps can turn on its last bits, and the golden pictures are
  // drawn with the sums.
  Real reach = CheckReal(HalfDiagonal * side);
  Real a = 0;
  for (int k = 0; k < AngleSteps; k++) {
    Real sinA = PortableSin(a);
    Real cosA = PortableCos(a);
    ViewTables.RowDX[k] = RoundToInt16(gridStep * sinA);
    ViewTables.RowDY[k] = RoundToInt16(gridStep * cosA * sinE);
    ViewTables.ColDX[k] = RoundToInt16(gridStep * cosA);
    ViewTables.ColDY[k] = RoundToInt16(gridStep * sinA * sinE);
    ViewTables.StartX[k] = RoundToInt16(32 * (160 + reach * PortableCos(a + QuarterPi)));
    ViewTables.StartY[k] =
        RoundToInt16(32 * (192 - reach * (1 - PortableSin(a + QuarterPi)) * sinE));
    a = a + FiveDegrees;
  }
}
