// The horizon-masked line drawer.
//
// The horizon holds byte offsets rather than rows, so one unsigned compare of
// a pixel's running byte offset with its column's entry tests it. A segment
// with both ends on the raster takes the fast loops below, which step the
// byte offset, the bit mask and the horizon entry pointers instead of
// recomputing them per pixel. Any other segment goes through the clipped
// walker, which steps the same Bresenham walk as if the raster had no edge
// and only skips the pixels that fall off it.

#include "display/display.h"

#include <cstdint>
#include <cstring>
#include <utility>

HorizonSet Horizon;

namespace {

int PenColumn = 0;
int PenRow = 0;
int Commits = 0;

constexpr int DirtyEmptyLow = ScreenWidth - 1;
constexpr int DirtyEmptyHigh = 0;

// Rotates the mask one column to the right; the offset moves on to the next
// byte when bit 0 wraps round to bit 7.
inline void StepRight(std::uint8_t& bit, unsigned& offset) {
  bit = static_cast<std::uint8_t>((bit >> 1) | (bit << 7));
  offset += bit >> 7;
}

// One column to the left: bit 7 wraps round to bit 0 of the byte before.
inline void StepLeft(std::uint8_t& bit, unsigned& offset) {
  bit = static_cast<std::uint8_t>((bit << 1) | (bit >> 7));
  offset -= bit & 1u;
}

inline void GrowDirty(int low, int high) {
  if (low < Horizon.DirtyLow)
    Horizon.DirtyLow = low;
  if (high > Horizon.DirtyHigh)
    Horizon.DirtyHigh = high;
}

// x is the major axis: dx > |dy|, the start (column, row) the left end, dy
// signed. Every pixel is in a column of its own.
void DrawFlat(int column, int row, int dx, int dy) {
  int rowStep = RowBytes;
  if (dy < 0) {
    dy = -dy;
    rowStep = -RowBytes;
  }
  std::uint16_t* rising = Horizon.Rising + column;
  const std::uint16_t* masking = Horizon.Masking + column;
  std::uint8_t* const frame = FrameBuffer;
  unsigned offset = static_cast<unsigned>(row * RowBytes + (column >> 3));
  std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (column & 7));
  const int diagonal = 2 * (dy - dx);
  const int straight = 2 * dy;
  int e = straight - dx;
  int first = dx + 1; // the first and last column lowered, from the start
  int last = -1;
  for (int i = 0;; i++) {
    if (offset < rising[i]) {
      // Below the rising entry means below the masking entry too.
      rising[i] = static_cast<std::uint16_t>(offset);
      frame[offset] |= bit;
      first = first < i ? first : i;
      last = i;
    } else if (offset < masking[i]) {
      frame[offset] |= bit;
    }
    if (i == dx)
      break;
    StepRight(bit, offset);
    if (e >= 0) {
      offset += rowStep;
      e += diagonal;
    } else {
      e += straight;
    }
  }
  if (last >= 0)
    GrowDirty(column + first, column + last);
}

// y is the major axis: |dx| <= dy, the start the upper end; Right tells the
// column step. The pixels come in runs down one column: only the top pixel
// of a run can lower the rising entry, and the masking entry is read once
// per run.
template <bool Right>
void DrawSteep(int column, int row, int dx, int dy) {
  std::uint16_t* rising = Horizon.Rising + column;
  const std::uint16_t* masking = Horizon.Masking + column;
  std::uint8_t* const frame = FrameBuffer;
  unsigned offset = static_cast<unsigned>(row * RowBytes + (column >> 3));
  std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (column & 7));
  const int diagonal = 2 * (dx - dy);
  const int straight = 2 * dx;
  int e = straight - dy;
  int lowest = ScreenWidth; // the columns lowered, as offsets from the start
  int highest = -ScreenWidth;
  int at = 0;
  unsigned mask = *masking;
  if (offset < *rising) {
    *rising = static_cast<std::uint16_t>(offset);
    lowest = highest = 0;
  }
  for (int i = 0;; i++) {
    if (offset < mask)
      frame[offset] |= bit;
    if (i == dy)
      break;
    offset += RowBytes;
    if (e >= 0) {
      e += diagonal;
      if (Right) {
        StepRight(bit, offset);
        rising++;
        masking++;
        at++;
      } else {
        StepLeft(bit, offset);
        rising--;
        masking--;
        at--;
      }
      mask = *masking;
      if (offset < *rising) {
        *rising = static_cast<std::uint16_t>(offset);
        lowest = lowest < at ? lowest : at;
        highest = highest > at ? highest : at;
      }
    } else {
      e += straight;
    }
  }
  if (highest >= lowest)
    GrowDirty(column + lowest, column + highest);
}

// The pixel rule for one pixel known to be on the raster.
void Plot(int column, int row) {
  unsigned offset = static_cast<unsigned>(row * RowBytes + (column >> 3));
  if (offset < Horizon.Rising[column]) {
    Horizon.Rising[column] = static_cast<std::uint16_t>(offset);
    GrowDirty(column, column);
  }
  if (offset < Horizon.Masking[column])
    FrameBuffer[offset] |= static_cast<std::uint8_t>(0x80u >> (column & 7));
}

// The position after i steps of a Bresenham walk of major length major and
// minor length minor (minor <= major): how many minor steps were taken and
// the error term that decides the next one. The walk takes its minor step at
// step i exactly when the ideal minor coordinate minor * i / major has
// reached one half past the last one, so after i steps it has taken
// floor((2 * minor * i + major) / (2 * major)) of them. minor * i stays below
// 2^64 for lengths below 2^32.
struct WalkPoint {
  std::int64_t MinorSteps;
  std::int64_t Error;
};

WalkPoint WalkAt(std::int64_t major, std::int64_t minor, std::int64_t i) {
  if (i == 0 || major == 0)
    return {0, 2 * minor - major};
  std::uint64_t product = static_cast<std::uint64_t>(minor) * static_cast<std::uint64_t>(i);
  std::uint64_t u = static_cast<std::uint64_t>(major);
  std::int64_t quotient = static_cast<std::int64_t>(product / u);
  std::int64_t remainder = static_cast<std::int64_t>(product % u);
  bool past = 2 * remainder >= major;
  return {quotient + (past ? 1 : 0), 2 * minor - major + 2 * remainder - (past ? 2 * major : 0)};
}

// Any segment: only the part of the walk whose major coordinate is on the
// raster is stepped (at most 640 or 204 steps), starting from its exact
// Bresenham state; pixels whose minor coordinate is off the raster are
// skipped.
void DrawClipped(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  std::int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
  std::int64_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
  if (dx > dy) {
    if (x0 > x1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    std::int64_t rowStep = y1 > y0 ? 1 : -1;
    std::int64_t from = x0 < 0 ? -x0 : 0;
    std::int64_t to = ScreenWidth - 1 - x0 < dx ? ScreenWidth - 1 - x0 : dx;
    if (from > to)
      return;
    WalkPoint w = WalkAt(dx, dy, from);
    std::int64_t column = x0 + from;
    std::int64_t row = y0 + rowStep * w.MinorSteps;
    std::int64_t e = w.Error;
    for (std::int64_t i = from;; i++) {
      if (row >= 0 && row < FrameRows)
        Plot(static_cast<int>(column), static_cast<int>(row));
      if (i == to)
        break;
      column++;
      if (e >= 0) {
        row += rowStep;
        e += 2 * (dy - dx);
      } else {
        e += 2 * dy;
      }
    }
  } else {
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    std::int64_t columnStep = x1 <= x0 ? -1 : 1;
    std::int64_t from = y0 < 0 ? -y0 : 0;
    std::int64_t to = FrameRows - 1 - y0 < dy ? FrameRows - 1 - y0 : dy;
    if (from > to)
      return;
    WalkPoint w = WalkAt(dy, dx, from);
    std::int64_t row = y0 + from;
    std::int64_t column = x0 + columnStep * w.MinorSteps;
    std::int64_t e = w.Error;
    for (std::int64_t i = from;; i++) {
      if (column >= 0 && column < ScreenWidth)
        Plot(static_cast<int>(column), static_cast<int>(row));
      if (i == to)
        break;
      row++;
      if (e >= 0) {
        column += columnStep;
        e += 2 * (dx - dy);
      } else {
        e += 2 * dx;
      }
    }
  }
}

} // namespace

void ResetHorizon() {
  std::memset(Horizon.Masking, 0xFF, sizeof Horizon.Masking);
  std::memset(Horizon.Rising, 0xFF, sizeof Horizon.Rising);
  Horizon.DirtyLow = DirtyEmptyLow;
  Horizon.DirtyHigh = DirtyEmptyHigh;
  Commits = 0;
}

void CommitHorizon() {
  Commits++;
  int low = Horizon.DirtyLow;
  int high = Horizon.DirtyHigh;
  if (high < low)
    return;
  std::memcpy(Horizon.Masking + low, Horizon.Rising + low,
              static_cast<std::size_t>(high - low + 1) * sizeof Horizon.Masking[0]);
  Horizon.DirtyLow = DirtyEmptyLow;
  Horizon.DirtyHigh = DirtyEmptyHigh;
}

void MoveTo(int x, int y) {
  PenColumn = x;
  PenRow = y;
}

void LineTo(int x, int y) {
  int x0 = PenColumn;
  int y0 = PenRow;
  PenColumn = x;
  PenRow = y;
  bool inside = static_cast<unsigned>(x0) < ScreenWidth && static_cast<unsigned>(x) < ScreenWidth &&
                static_cast<unsigned>(y0) < FrameRows && static_cast<unsigned>(y) < FrameRows;
  if (!inside) [[unlikely]] {
    DrawClipped(x0, y0, x, y);
    return;
  }
  int dx = x > x0 ? x - x0 : x0 - x;
  int dy = y > y0 ? y - y0 : y0 - y;
  if (dx > dy) {
    if (x0 < x)
      DrawFlat(x0, y0, dx, y - y0);
    else
      DrawFlat(x, y, dx, y0 - y);
  } else if (y0 <= y) {
    if (x <= x0)
      DrawSteep<false>(x0, y0, dx, dy);
    else
      DrawSteep<true>(x0, y0, dx, dy);
  } else {
    if (x0 <= x)
      DrawSteep<false>(x, y, dx, dy);
    else
      DrawSteep<true>(x, y, dx, dy);
  }
}

int PenX() { return PenColumn; }
int PenY() { return PenRow; }
int CommitCount() { return Commits; }
