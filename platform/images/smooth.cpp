// Smooth scaling, where no whole factors fit: each pixel of the scaled
// picture is lit by the share of its area that lit emulated pixels cover, as
// a grey level. A stroke then keeps one weight wherever it falls, its edges
// softened where whole pixels cannot follow it; nearest-pixel scaling would
// make some strokes one pixel wide and others two.
//
// The areas are counted in whole numbers: across, in units of 1 / width of
// an emulated column, so that an output column's span is DisplayWidth units;
// down, in units of 1 / height of an emulated row, a span rows units.

#include "platform/images/images.h"
#include "platform/platform.h"

#include <algorithm>

namespace {

// The lit area of each output column's span of one emulated row, in units of
// 1 / width of a column: 0 to DisplayWidth. lit[c] counts the lit columns
// left of c, so the area left of a point t is width * lit[c] plus the part
// of column c itself, c = t / width.
void CoverColumns(const std::uint8_t* row, int width, std::uint32_t* cover) {
  int lit[DisplayWidth + 1];
  lit[0] = 0;
  for (int c = 0; c < DisplayWidth; c++)
    lit[c + 1] = lit[c] + ((row[c >> 3] >> (7 - (c & 7))) & 1);
  auto litBefore = [&](int t) {
    int c = t / width;
    int part = c < DisplayWidth ? (t - c * width) * (lit[c + 1] - lit[c]) : 0;
    return width * lit[c] + part;
  };
  int left = 0;
  for (int x = 0; x < width; x++) {
    int right = litBefore((x + 1) * DisplayWidth);
    cover[x] = static_cast<std::uint32_t>(right - left);
    left = right;
  }
}

// One of the lines' cover of emulated row r, made if neither holds it.
const std::uint32_t* CoverOf(const std::uint8_t* display, int width, int r, SmoothLines& lines) {
  if (lines.Width != width) {
    ForgetSmoothLines(lines);
    lines.Width = width;
  }
  for (int slot = 0; slot < 2; slot++)
    if (lines.Source[slot] == r)
      return lines.Cover[slot];
  int slot = r & 1;
  CoverColumns(DisplayRow(display, r), width, lines.Cover[slot]);
  lines.Source[slot] = r;
  return lines.Cover[slot];
}

} // namespace

// Row y spans [y * rows, (y + 1) * rows) in units of 1 / height of a row.
void SmoothSources(int y, int rows, int height, int* first, int* end) {
  long long top = static_cast<long long>(y) * rows;
  *first = static_cast<int>(top / height);
  *end = static_cast<int>((top + rows - 1) / height) + 1;
}

// Each emulated row adds its columns' cover, weighed by how much of the
// output row it spans; the whole is rows * DisplayWidth units.
void SmoothRow(const std::uint8_t* display, int rows, int width, int height, int y,
               SmoothLines& lines, std::uint8_t* grey) {
  width = std::min(width, MostSmoothWidth);
  if (width <= 0 || height <= 0 || rows <= 0)
    return;
  const long long top = static_cast<long long>(y) * rows;
  const long long bottom = top + rows;
  int first, end;
  SmoothSources(y, rows, height, &first, &end);
  std::fill(lines.Sum, lines.Sum + width, 0u);
  for (int r = first; r < end && r < rows; r++) {
    long long from = std::max(top, static_cast<long long>(r) * height);
    long long to = std::min(bottom, static_cast<long long>(r + 1) * height);
    auto share = static_cast<std::uint32_t>(to - from);
    const std::uint32_t* cover = CoverOf(display, width, r, lines);
    for (int x = 0; x < width; x++)
      lines.Sum[x] += share * cover[x];
  }
  // Sum / whole * 255, rounded, by a multiplication: a reciprocal of 40
  // bits a little over the true one errs by less than 2^25 / 2^40 of a
  // level, too little to move a rounding anywhere but within that of a half.
  const std::uint64_t whole = static_cast<std::uint64_t>(rows) * DisplayWidth;
  const std::uint64_t reciprocal = ((std::uint64_t{1} << 40) + whole - 1) / whole * 255;
  for (int x = 0; x < width; x++)
    grey[x] =
        static_cast<std::uint8_t>((lines.Sum[x] * reciprocal + (std::uint64_t{1} << 39)) >> 40);
}
