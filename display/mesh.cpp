// One view of the mesh: the grid walked from the corner nearest to the eye
// outward, with the horizon committed after the first row, after each row's
// edge step and after each cell, so that everything drawn hides what comes
// after it.
//
// Points are formed in fine units as 16-bit values by additions alone and
// turned into pixels by shifts: 4 bits for x, 5 for y. The shifts are
// arithmetic, so a point that rounding carries just above the picture lands
// on row -1, where the line drawer skips it.

#include "display/display.h"
#include "surface/surface.h"

#include <cstdint>

namespace {

using Fine = std::int16_t;

struct Pixel {
  int X;
  int Y;
};

inline Fine Add(int a, int b) { return static_cast<Fine>(a + b); }

inline Pixel PixelOf(Fine x, Fine y) { return {x >> 4, y >> 5}; }

inline void MoveToPixel(Pixel p) { MoveTo(p.X, p.Y); }
inline void LineToPixel(Pixel p) { LineTo(p.X, p.Y); }

// The four steps of the current azimuth.
struct Steps {
  int RowDX;
  int RowDY;
  int ColDX;
  int ColDY;
};

// The arrow head's barbs as offsets from its tip, per quadrant.
struct Barbs {
  int B1X, B1Y, B2X, B2Y;
};

Barbs BarbsFor(int q, const Steps& s) {
  switch (q) {
  case 0: return {s.ColDX - s.RowDX, s.ColDY + s.RowDY, s.ColDX + s.RowDX, s.ColDY - s.RowDY};
  case 1: return {-s.RowDX + s.ColDX, s.RowDY + s.ColDY, -s.RowDX - s.ColDX, s.RowDY - s.ColDY};
  case 2: return {-s.ColDX - s.RowDX, -s.ColDY + s.RowDY, -s.ColDX + s.RowDX, -s.ColDY - s.RowDY};
  default: return {s.RowDX + s.ColDX, -s.RowDY + s.ColDY, s.RowDX - s.ColDX, -s.RowDY - s.ColDY};
  }
}

// The two barbs from the tip (tipX, tipY), where the pen is.
void DrawBarbs(const Barbs& b, Fine tipX, Fine tipY) {
  LineToPixel(PixelOf(Add(tipX, b.B1X), Add(tipY, b.B1Y)));
  MoveToPixel(PixelOf(tipX, tipY));
  LineToPixel(PixelOf(Add(tipX, b.B2X), Add(tipY, b.B2Y)));
}

// The marker beside the first row (odd quadrants), from the pen at the floor
// point (x, y) of its middle: the shaft out three rows backwards, then the
// two barbs from the tip.
void RowEdgeMarker(int q, const Steps& s, Fine x, Fine y) {
  Fine tipX = Add(x, -3 * s.RowDX);
  Fine tipY = Add(y, 3 * s.RowDY);
  LineToPixel(PixelOf(tipX, tipY));
  DrawBarbs(BarbsFor(q, s), tipX, tipY);
}

// The marker beside the first column (even quadrants), three columns
// backwards from the floor point (x, y): the barbs first, the shaft last,
// which leaves the pen on the floor point.
void ColumnEdgeMarker(int q, const Steps& s, Fine x, Fine y) {
  Fine tipX = Add(x, 3 * s.ColDX);
  Fine tipY = Add(y, 3 * s.ColDY);
  Pixel tip = PixelOf(tipX, tipY);
  MoveToPixel(tip);
  DrawBarbs(BarbsFor(q, s), tipX, tipY);
  MoveToPixel(tip);
  LineToPixel(PixelOf(x, y));
}

} // namespace

void DrawMesh(int q, int k) {
  ClearFrame();
  ResetHorizon();

  const Steps s{ViewTables.RowDX[k], ViewTables.RowDY[k], ViewTables.ColDX[k], ViewTables.ColDY[k]};
  const Fine(*heights)[GridSize] = ViewTables.Heights[q];
  const bool oddQuadrant = (q & 1) != 0;
  constexpr int Middle = GridHalf; // index of element 0

  // The surface points of the row drawn last, by column.
  Pixel prevRow[GridSize];

  // Near corner: its curtain line.
  Fine rowX = ViewTables.StartX[k];
  Fine rowY = ViewTables.StartY[k];
  Fine x = rowX;
  Fine y = rowY;
  Pixel corner = PixelOf(x, y);
  Pixel top = PixelOf(x, Add(y, -heights[0][0]));
  MoveToPixel(corner);
  LineToPixel(top);
  Pixel prevFloor = corner;
  prevRow[0] = top;

  // First row: along the surface, down the curtain, along the floor.
  for (int c = 1; c < GridSize; c++) {
    x = Add(x, -s.ColDX);
    y = Add(y, -s.ColDY);
    Pixel floor = PixelOf(x, y);
    top = PixelOf(x, Add(y, -heights[0][c]));
    LineToPixel(top);
    LineToPixel(floor);
    MoveToPixel(prevFloor);
    LineToPixel(floor);
    if (c == Middle && oddQuadrant)
      RowEdgeMarker(q, s, x, y);
    MoveToPixel(top);
    prevFloor = floor;
    prevRow[c] = top;
  }
  CommitHorizon();

  prevFloor = corner;
  for (int r = 1; r < GridSize; r++) {
    // The edge step: floor line, marker, curtain, surface line back.
    rowX = Add(rowX, s.RowDX);
    rowY = Add(rowY, -s.RowDY);
    x = rowX;
    y = rowY;
    Pixel floor = PixelOf(x, y);
    MoveToPixel(prevFloor);
    LineToPixel(floor);
    prevFloor = floor;
    if (r == Middle && !oddQuadrant)
      ColumnEdgeMarker(q, s, x, y);
    top = PixelOf(x, Add(y, -heights[r][0]));
    LineToPixel(top);
    LineToPixel(prevRow[0]);
    CommitHorizon();
    MoveToPixel(top);
    prevRow[0] = top;

    // The cells: along the row, back to the previous row, one commit each.
    for (int c = 1; c < GridSize; c++) {
      x = Add(x, -s.ColDX);
      y = Add(y, -s.ColDY);
      top = PixelOf(x, Add(y, -heights[r][c]));
      LineToPixel(top);
      LineToPixel(prevRow[c]);
      MoveToPixel(top);
      prevRow[c] = top;
      CommitHorizon();
    }
  }
}
