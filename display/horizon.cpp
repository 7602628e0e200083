// The horizon-masked line drawer.
//
// The horizon holds byte offsets rather than rows, so that one unsigned
// compare of a pixel's byte offset with its column's entry tests the pixel.
//
// The dirty range is not kept column by column: a segment that shows a pixel
// widens a window by every column its lanes cover, which is known before the
// pixels are tested and so costs the drawing nothing. The columns lowered
// since the last commit all lie in the window, and outside them the two
// arrays agree, so the commit copies the window and DirtyRange finds the
// exact range in it.
//
// A segment with both ends on the raster takes one of the fast paths:
//
// - at most 16 steps along its major axis (nearly every segment of a mesh):
//   all its pixels at once, in 16 lanes of 16 bits, from tables of the
//   Bresenham walk indexed by the two lengths. An x-major segment has one
//   pixel per column, so lane j is the pixel j columns from the left end and
//   its horizon entries are 16 consecutive entries. A y-major segment has
//   one run of pixels per column; only the top pixel of a run can lower the
//   rising entry, and a run whose top pixel is hidden is hidden whole, so
//   its columns go in the lanes and its rows are then set one by one;
// - a vertical segment: its top pixel and the run of pixels above the
//   masking entry;
// - longer segments: a walk that steps the byte offset, the bit mask and the
//   horizon entry pointers instead of recomputing them.
//
// Any other segment goes through the clipped walker: it starts the same
// Bresenham walk at the first step whose major coordinate is on the raster,
// as if the raster had no edge, and skips the pixels that fall off it.

#include "display/display.h"
#include "display/display_testing.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

// GCC would make the commit's copy loop a call to memmove, which costs more
// than the few blocks that a commit copies.
#if defined(__GNUC__) && !defined(__clang__)
#define ONDRA_KEEP_LOOPS [[gnu::optimize("no-tree-loop-distribute-patterns")]]
#else
#define ONDRA_KEEP_LOOPS
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#define ONDRA_LANES 1
#else
#define ONDRA_LANES 0
#endif

// Aligned so that the 16-entry windows rarely straddle a cache line.
alignas(64) HorizonSet Horizon;

namespace {

int PenColumn = 0;
int PenRow = 0;
int Commits = 0;

// Whether the processor has SSSE3, for the y-major drawer's byte shuffles.
bool ProcessorShuffles() {
#if ONDRA_LANES
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
#else
  return false;
#endif
}

bool Shuffles = ProcessorShuffles();

constexpr int EmptyLow = ScreenWidth - 1;
constexpr int EmptyHigh = 0;

inline void WidenWindow(int low, int high) {
  if (low < Horizon.WindowLow)
    Horizon.WindowLow = low;
  if (high > Horizon.WindowHigh)
    Horizon.WindowHigh = high;
}

// One column to the right: the mask turns one bit right, and the offset moves
// to the next byte when bit 0 wraps round to bit 7.
inline void StepRight(std::uint8_t& bit, unsigned& offset) {
  bit = static_cast<std::uint8_t>((bit >> 1) | (bit << 7));
  offset += bit >> 7;
}

// One column to the left: bit 7 wraps round to bit 0 of the byte before.
inline void StepLeft(std::uint8_t& bit, unsigned& offset) {
  bit = static_cast<std::uint8_t>((bit << 1) | (bit >> 7));
  offset -= bit & 1u;
}

// ===========================================================================
// Walks for segments on the raster
// ===========================================================================

// x is the major axis: dx > |dy|, the start (column, row) the left end, dy
// signed. Every pixel has a column of its own, and columns only grow, so the
// first and the last column lowered bound the dirty columns.
[[gnu::noinline]] void DrawFlatWalk(int column, int row, int dx, int dy) {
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
  int first = dx + 1;
  int last = -1;
  for (int i = 0;; i++) {
    if (offset < rising[i]) {
      // Below the rising entry is below the masking entry too.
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
    WidenWindow(column + first, column + last);
}

// y is the major axis: dx <= dy, the start the upper end; Right tells the
// column step. Rows only grow, so within a column's run the top pixel is the
// only one that can lower the rising entry, and the masking entry is read
// once per run.
template <bool Right> [[gnu::noinline]] void DrawSteepWalk(int column, int row, int dx, int dy) {
  std::uint16_t* rising = Horizon.Rising + column;
  const std::uint16_t* masking = Horizon.Masking + column;
  std::uint8_t* const frame = FrameBuffer;
  unsigned offset = static_cast<unsigned>(row * RowBytes + (column >> 3));
  std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (column & 7));
  const int diagonal = 2 * (dx - dy);
  const int straight = 2 * dx;
  int e = straight - dy;
  int lowest = ScreenWidth; // the columns lowered, counted from the start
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
    WidenWindow(column + lowest, column + highest);
}

// A vertical segment from its upper end (column, row) down dy rows: only the
// top pixel can lower the rising entry, and the pixels shown are the run from
// the top that lies above the masking entry.
[[gnu::noinline]] void DrawVertical(int column, int row, int dy) {
  unsigned offset = static_cast<unsigned>(row * RowBytes + (column >> 3));
  if (offset < Horizon.Rising[column]) {
    Horizon.Rising[column] = static_cast<std::uint16_t>(offset);
    WidenWindow(column, column);
  }
  unsigned last = offset + static_cast<unsigned>(dy * RowBytes);
  unsigned masking = Horizon.Masking[column];
  unsigned end = last < masking ? last + 1 : masking;
  const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (column & 7));
  for (; offset < end; offset += RowBytes)
    FrameBuffer[offset] |= bit;
}

#if ONDRA_LANES

// ===========================================================================
// Segments of at most 16 steps, one lane a pixel or a column
// ===========================================================================

// What the x-major drawer needs of a segment, by whether the far end is the
// higher, major and minor length: one cache line.
struct alignas(64) FlatSegment {
  // The byte offsets of the lanes from the segment's first byte: 80 times
  // the minor steps taken after j major steps, and for a segment going up 80
  // times the minor steps still to take, so that every lane is an addition
  // to the row of one end. Lanes past the far end hold 0xFFFF, which a
  // saturating addition keeps at 0xFFFF: no entry lies below it.
  std::uint16_t Rows[16] = {};
  // The steps in row t counted from the upper row, as bits with step 0 in
  // bit 15: the steps with t minor steps taken, or going up minor - t. Rows
  // past the last have none.
  std::uint16_t Lanes[16] = {};
};

// Where a segment's entry lies among the x-major segments.
constexpr int FlatIndex(int up, int major, int minor) { return (up << 8) | (major << 4) | minor; }

// The Bresenham walk of every segment of up to 15 steps, by major and minor
// length (minor <= major), built at compile time.
struct SegmentTables {
  FlatSegment Flat[512];
  // Minor steps taken after i major steps: floor((2 minor i + major) /
  // (2 major)), the closed form of the walk (it takes the minor step where
  // the ideal line has passed one half).
  std::uint8_t Steps[16][16][16];
  // The first major step with k minor steps taken, k = 0 to 15; one past the
  // last step for a k that is never reached.
  std::uint8_t Tops[16][16][16];
  // The byte offsets of the top pixels of a y-major segment's columns from
  // its first byte, by whether the columns run left, major and minor length:
  // for columns to the left lane j is the column 15 - j from the start. Lanes
  // of no column hold 0xFFFF.
  std::uint16_t SteepTops[2][16][16][16];
  // 80 min(t, rows) for t = 0 to 7: where the first eight rows of a segment
  // of that many rows after its upper one start, a row past the last taken
  // as the last.
  std::int32_t FirstRows[16][8];
  // (a + j) / 8 for lane j, by a = column mod 8: the byte of column + j
  // counted from the byte of column.
  std::uint16_t Bytes[8][16];
  // A byte with its bits in reverse order.
  std::uint8_t Reversed[256];
  // The mask of a column in its byte, by column mod 8.
  std::uint8_t Bit[8];
  // 80 j: where row j of a segment starts, from its upper row.
  alignas(16) std::uint16_t RowStarts[16];

  constexpr SegmentTables()
      : Flat(), Steps(), Tops(), SteepTops(), FirstRows(), Bytes(), Reversed(), Bit(), RowStarts() {
    for (int major = 0; major < 16; major++) {
      for (int minor = 0; minor <= major; minor++) {
        for (int i = 0; i < 16; i++)
          Steps[major][minor][i] =
              major == 0 ? 0 : static_cast<std::uint8_t>((2 * minor * i + major) / (2 * major));
        for (int k = 0; k < 16; k++) {
          int top = major + 1;
          for (int i = major; i >= 0; i--)
            if (Steps[major][minor][i] >= k)
              top = i;
          Tops[major][minor][k] = static_cast<std::uint8_t>(top);
        }
        for (int j = 0; j < 16; j++) {
          int steps = Steps[major][minor][j];
          bool on = j <= major;
          Flat[FlatIndex(0, major, minor)].Rows[j] =
              on ? static_cast<std::uint16_t>(RowBytes * steps) : 0xFFFF;
          Flat[FlatIndex(1, major, minor)].Rows[j] =
              on ? static_cast<std::uint16_t>(RowBytes * (minor - steps)) : 0xFFFF;
          SteepTops[0][major][minor][j] =
              j <= minor ? static_cast<std::uint16_t>(RowBytes * Tops[major][minor][j]) : 0xFFFF;
          SteepTops[1][major][minor][j] =
              15 - j <= minor ? static_cast<std::uint16_t>(RowBytes * Tops[major][minor][15 - j])
                              : 0xFFFF;
        }
        for (int t = 0; t < 16; t++) {
          unsigned lanes = 0;
          for (int i = 0; i <= major; i++)
            if (Steps[major][minor][i] == t)
              lanes |= 0x8000u >> i;
          Flat[FlatIndex(0, major, minor)].Lanes[t] = static_cast<std::uint16_t>(lanes);
          if (t <= minor)
            Flat[FlatIndex(1, major, minor)].Lanes[minor - t] = static_cast<std::uint16_t>(lanes);
        }
      }
    }
    for (int rows = 0; rows < 16; rows++)
      for (int t = 0; t < 8; t++)
        FirstRows[rows][t] = RowBytes * (t < rows ? t : rows);
    for (int a = 0; a < 8; a++)
      for (int j = 0; j < 16; j++)
        Bytes[a][j] = static_cast<std::uint16_t>((a + j) >> 3);
    for (int v = 0; v < 256; v++) {
      int r = 0;
      for (int b = 0; b < 8; b++)
        if (v & (1 << b))
          r |= 0x80 >> b;
      Reversed[v] = static_cast<std::uint8_t>(r);
    }
    for (int j = 0; j < 16; j++)
      RowStarts[j] = static_cast<std::uint16_t>(RowBytes * j);
    for (int b = 0; b < 8; b++)
      Bit[b] = static_cast<std::uint8_t>(0x80 >> b);
  }
};

constexpr SegmentTables Tables;

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// The bytes of the 16 columns from column in one row: the first byte (the
// column's byte in the row) plus each lane's byte counted from it.
inline void LaneBytes(int first, int column, __m128i& byteA, __m128i& byteB) {
  __m128i base = _mm_set1_epi16(static_cast<short>(first));
  const std::uint16_t* bytes = Tables.Bytes[column & 7];
  byteA = _mm_add_epi16(base, Load(bytes));
  byteB = _mm_add_epi16(base, Load(bytes + 8));
}

// The offsets of a segment's 16 lanes: the lanes' bytes in the first row
// plus the row offsets, added with saturation, so that lanes of no pixel
// stay at 0xFFFF.
inline void LaneOffsets(int first, int column, const std::uint16_t* rows, __m128i& offA,
                        __m128i& offB) {
  __m128i byteA, byteB;
  LaneBytes(first, column, byteA, byteB);
  offA = _mm_adds_epu16(byteA, Load(rows));
  offB = _mm_adds_epu16(byteB, Load(rows + 8));
}

// Lane j of the result is set when the entry lies at or above the offset: an
// entry minus an offset saturates to zero unless the entry is the greater.
inline unsigned NotAbove(__m128i overA, __m128i overB) {
  const __m128i zero = _mm_setzero_si128();
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_packs_epi16(_mm_cmpeq_epi16(overA, zero), _mm_cmpeq_epi16(overB, zero))));
}

// The lanes whose offset lies above the 16 entries from entries, as bits.
inline unsigned Above(const std::uint16_t* entries, __m128i offA, __m128i offB) {
  return NotAbove(_mm_subs_epu16(Load(entries), offA), _mm_subs_epu16(Load(entries + 8), offB)) ^
         0xFFFFu;
}

// Lowers the 16 rising entries from column at to the offsets of the lanes
// that lie above them, and widens the window by the 16 columns. An entry
// less its saturated excess over the offset is the lesser of the two.
inline void LowerRising(int at, __m128i offA, __m128i offB) {
  std::uint16_t* rising = Horizon.Rising + at;
  __m128i rA = Load(rising);
  __m128i rB = Load(rising + 8);
  Store(rising, _mm_sub_epi16(rA, _mm_subs_epu16(rA, offA)));
  Store(rising + 8, _mm_sub_epi16(rB, _mm_subs_epu16(rB, offB)));
  WidenWindow(at, at + 15);
}

// x major, dx at most 15, from the left end column with the 16 columns from
// it on the raster; top is the upper row of the two ends and up tells
// whether the far end is the higher. Lane j is the pixel in column
// column + j. Taken inline into LineTo, as nearly every segment of a mesh
// comes here and half of them show nothing.
[[gnu::always_inline]] inline void DrawFlatShort(int column, int top, int dx, int dy, int up) {
  int first = top * RowBytes + (column >> 3);
  __m128i offA, offB;
  const FlatSegment& segment = Tables.Flat[FlatIndex(up, dx, dy)];
  LaneOffsets(first, column, segment.Rows, offA, offB);
  unsigned lanes = Above(Horizon.Masking + column, offA, offB);
  // A pixel that lowers its rising entry is shown, so with none shown there
  // is nothing to do.
  if (lanes == 0)
    return;
  LowerRising(column, offA, offB);

  // The shown pixels with lane 0 in bit 15, as the frame's bits run; each
  // row's share goes into the frame as one 32-bit big-endian word from the
  // first byte (16 columns from any bit fit in three bytes).
  unsigned shown = (unsigned{Tables.Reversed[lanes & 0xFF]} << 8) | Tables.Reversed[lanes >> 8];
  const std::uint16_t* rowLanes = segment.Lanes;
  int shift = 16 - (column & 7);
  std::uint8_t* const at = FrameBuffer + first;
  auto setRow = [&](int t, int offset) {
    std::uint32_t bits = __builtin_bswap32((shown & rowLanes[t]) << shift);
    std::uint32_t word;
    std::memcpy(&word, at + offset, 4);
    word |= bits;
    std::memcpy(at + offset, &word, 4);
  };
  // Most segments span few rows: the first four without a loop or a test (a
  // row past the last has no lanes, and goes where the last one is), the
  // next four likewise behind one test, then the rest. Counting rows out in
  // a loop would cost a mispredicted exit for nearly every segment.
  const std::int32_t* firstRows = Tables.FirstRows[dy];
  setRow(0, 0);
  setRow(1, firstRows[1]);
  setRow(2, firstRows[2]);
  setRow(3, firstRows[3]);
  if (dy > 3) {
    setRow(4, firstRows[4]);
    setRow(5, firstRows[5]);
    setRow(6, firstRows[6]);
    setRow(7, firstRows[7]);
    for (int t = 8; t <= dy; t++)
      setRow(t, RowBytes * t);
  }
}

// y major, dy at most 15, from the upper end (column, row), the columns
// running left when Left, with the 16 columns from the start toward the far
// end on the raster.
// The lanes are first the columns: the top pixel of each column's run lowers
// the rising entry, and tells whether anything of the run shows. Then the
// rows are set one by one, each against its column's masking entry.
template <bool Left> [[gnu::noinline]] void DrawSteepShort(int column, int row, int dx, int dy) {
  const int left = Left ? 1 : 0;
  int at = column - 15 * left;
  __m128i offA, offB;
  LaneOffsets(row * RowBytes + (at >> 3), at, Tables.SteepTops[left][dy][dx], offA, offB);
  if (Above(Horizon.Masking + at, offA, offB) == 0)
    return;
  LowerRising(at, offA, offB);

  const std::uint8_t* steps = Tables.Steps[dy][dx];
  std::uint8_t* const frame = FrameBuffer;
  const std::uint16_t* const masking = Horizon.Masking;
  unsigned rowOffset = static_cast<unsigned>(row * RowBytes);
  for (int i = 0; i <= dy; i++) {
    unsigned c = static_cast<unsigned>(Left ? column - steps[i] : column + steps[i]);
    unsigned offset = rowOffset + (c >> 3);
    // All ones when the pixel lies above the masking entry, without a branch
    // (both are below 2^16).
    unsigned shows = 0u - ((offset - masking[c]) >> 31);
    frame[offset] |= static_cast<std::uint8_t>(Tables.Bit[c & 7] & shows);
    rowOffset += RowBytes;
  }
}

// The same with SSSE3's byte shuffles, which let the rows be tested at once:
// per column lane, the rows from the upper one that lie above its masking
// entry; per row, its column's count, moved to the row's lane by a shuffle;
// then each row's byte and bit, so that the rows are set without a test.
template <bool Left>
[[gnu::noinline, gnu::target("ssse3")]] void DrawSteepShuffled(int column, int row, int dx,
                                                               int dy) {
  const int left = Left ? 1 : 0;
  int at = column - 15 * left;
  __m128i byteA, byteB;
  LaneBytes(row * RowBytes + (at >> 3), at, byteA, byteB);
  const std::uint16_t* tops = Tables.SteepTops[left][dy][dx];
  __m128i offA = _mm_adds_epu16(byteA, Load(tops));
  __m128i offB = _mm_adds_epu16(byteB, Load(tops + 8));
  if (Above(Horizon.Masking + at, offA, offB) == 0)
    return;
  LowerRising(at, offA, offB);

  // A column's masking entry and its byte in the upper row share their byte
  // in the row, so their difference is 80 times the rows above the entry
  // (and large for an empty entry); 52429 / 2^22 divides a multiple of 80 by
  // 80 exactly.
  const __m128i by80 = _mm_set1_epi16(static_cast<short>(52429));
  __m128i aboveA = _mm_subs_epu16(Load(Horizon.Masking + at), byteA);
  __m128i aboveB = _mm_subs_epu16(Load(Horizon.Masking + at + 8), byteB);
  aboveA = _mm_srli_epi16(_mm_mulhi_epu16(aboveA, by80), 6);
  aboveB = _mm_srli_epi16(_mm_mulhi_epu16(aboveB, by80), 6);
  __m128i counts = _mm_min_epu8(_mm_packus_epi16(aboveA, aboveB), _mm_set1_epi8(16));
  // Row i is in column steps[i] from the start: lane steps[i] going right,
  // 15 - steps[i] going left (the lanes start 15 columns left of it).
  __m128i steps = Load(Tables.Steps[dy][dx]);
  __m128i lanes = Left ? _mm_sub_epi8(_mm_set1_epi8(15), steps) : steps;
  const __m128i rowIndex = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i shows = _mm_cmpgt_epi8(_mm_shuffle_epi8(counts, lanes), rowIndex);
  // Each row's bit, and its byte counted from the start of the upper row.
  __m128i bitIndex = _mm_set1_epi8(static_cast<char>(column & 7));
  bitIndex = Left ? _mm_sub_epi8(bitIndex, steps) : _mm_add_epi8(bitIndex, steps);
  const __m128i bitOf = _mm_setr_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
  __m128i bits =
      _mm_and_si128(_mm_shuffle_epi8(bitOf, _mm_and_si128(bitIndex, _mm_set1_epi8(7))), shows);
  const __m128i zero = _mm_setzero_si128();
  __m128i start = _mm_set1_epi16(static_cast<short>(column));
  __m128i stepA = _mm_unpacklo_epi8(steps, zero);
  __m128i stepB = _mm_unpackhi_epi8(steps, zero);
  __m128i columnA = Left ? _mm_sub_epi16(start, stepA) : _mm_add_epi16(start, stepA);
  __m128i columnB = Left ? _mm_sub_epi16(start, stepB) : _mm_add_epi16(start, stepB);
  alignas(16) std::uint16_t offsets[16];
  alignas(16) std::uint8_t pixels[16];
  Store(offsets, _mm_add_epi16(_mm_srli_epi16(columnA, 3), Load(Tables.RowStarts)));
  Store(offsets + 8, _mm_add_epi16(_mm_srli_epi16(columnB, 3), Load(Tables.RowStarts + 8)));
  Store(pixels, bits);
  std::uint8_t* const frame = FrameBuffer + row * RowBytes;
  for (int i = 0; i <= dy; i++)
    frame[offsets[i]] |= pixels[i];
}

#endif

// ===========================================================================
// Segments that leave the raster
// ===========================================================================

// The pixel rule for one pixel known to be on the raster.
void Plot(int column, int row) {
  unsigned offset = static_cast<unsigned>(row * RowBytes + (column >> 3));
  if (offset < Horizon.Rising[column]) {
    Horizon.Rising[column] = static_cast<std::uint16_t>(offset);
    WidenWindow(column, column);
  }
  if (offset < Horizon.Masking[column])
    FrameBuffer[offset] |= static_cast<std::uint8_t>(0x80u >> (column & 7));
}

// Where the walk of major length major and minor length minor (minor <=
// major, both below 2^32) stands after i steps: the minor steps taken,
// floor((2 minor i + major) / (2 major)), and the error term that decides
// the next one. minor * i stays below 2^64.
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
// state there; pixels whose minor coordinate is off the raster are skipped.
[[gnu::noinline]] void DrawClipped(std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                   std::int64_t y1) {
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
  Horizon.WindowLow = EmptyLow;
  Horizon.WindowHigh = EmptyHigh;
  Commits = 0;
}

ONDRA_KEEP_LOOPS void CommitHorizon() {
  Commits++;
  int low = Horizon.WindowLow;
  int high = Horizon.WindowHigh;
  // An empty window follows a cell whose lines are hidden, which the
  // processor has just seen, so the test predicts well.
  if (high < low)
    return;
  // Whole blocks of eight columns: outside the dirty range the two arrays
  // agree, so the extra columns change nothing. A cell's window spans at
  // most five blocks nearly always; those five go without a loop, whose
  // exit would mispredict.
  constexpr int Block = 8;
  constexpr int Blocks = 5;
  int first = low & ~(Block - 1);
  if (high < first + Blocks * Block) {
    first = first < ScreenWidth - Blocks * Block ? first : ScreenWidth - Blocks * Block;
    std::uint16_t* to = Horizon.Masking + first;
    const std::uint16_t* from = Horizon.Rising + first;
    std::memcpy(to, from, Blocks * Block * sizeof Horizon.Masking[0]);
  } else {
    for (int b = first; b <= high; b += Block)
      std::memcpy(Horizon.Masking + b, Horizon.Rising + b, Block * sizeof Horizon.Masking[0]);
  }
  Horizon.WindowLow = EmptyLow;
  Horizon.WindowHigh = EmptyHigh;
}

ColumnRange DirtyRange() {
  // A column lowered since the last commit or reset has its rising entry
  // above its masking entry, and every other column has the two equal.
  ColumnRange range{EmptyLow, EmptyHigh};
  for (int c = Horizon.WindowLow; c <= Horizon.WindowHigh; c++) {
    if (Horizon.Rising[c] != Horizon.Masking[c]) {
      range.Low = c < range.Low ? c : range.Low;
      range.High = c;
    }
  }
  return range;
}

void MoveTo(int x, int y) {
  PenColumn = x;
  PenRow = y;
}

namespace {

// The line from (x0, y0) to (x, y); OnRaster when the caller knows both ends
// to be on the raster, which spares the test.
template <bool OnRaster> [[gnu::always_inline]] inline void DrawLine(int x0, int y0, int x, int y) {
  if constexpr (!OnRaster) {
    bool inside = (static_cast<unsigned>(x0) < ScreenWidth) &
                  (static_cast<unsigned>(x) < ScreenWidth) &
                  (static_cast<unsigned>(y0) < FrameRows) & (static_cast<unsigned>(y) < FrameRows);
    if (!inside) [[unlikely]] {
      DrawClipped(x0, y0, x, y);
      return;
    }
  }
  int dx = x - x0;
  int dy = y - y0;
  int adx = std::abs(dx);
  int ady = std::abs(dy);
  if (adx > ady) {
    // From the left end; the far end is the higher when the two steps have
    // opposite signs.
    int left = x0 < x ? x0 : x;
#if ONDRA_LANES
    if (adx < 16 && left <= ScreenWidth - 16) {
      DrawFlatShort(left, y0 < y ? y0 : y, adx, ady, (dx ^ dy) < 0 ? 1 : 0);
      return;
    }
#endif
    if (dx > 0)
      DrawFlatWalk(x0, y0, adx, dy);
    else
      DrawFlatWalk(x, y, adx, -dy);
  } else {
    // From the upper end; the column step is -1 when the far end is not to
    // the right.
    int startX = dy < 0 ? x : x0;
    int startY = dy < 0 ? y : y0;
    bool right = (dy < 0 ? -dx : dx) > 0;
    if (adx == 0) {
      DrawVertical(startX, startY, ady);
      return;
    }
#if ONDRA_LANES
    if (ady < 16 && (right ? startX <= ScreenWidth - 16 : startX >= 15)) {
      if (Shuffles) {
        if (right)
          DrawSteepShuffled<false>(startX, startY, adx, ady);
        else
          DrawSteepShuffled<true>(startX, startY, adx, ady);
      } else if (right) {
        DrawSteepShort<false>(startX, startY, adx, ady);
      } else {
        DrawSteepShort<true>(startX, startY, adx, ady);
      }
      return;
    }
#endif
    if (right)
      DrawSteepWalk<true>(startX, startY, adx, ady);
    else
      DrawSteepWalk<false>(startX, startY, adx, ady);
  }
}

// The line from the pen to (x, y), which then holds the pen.
template <bool OnRaster> [[gnu::always_inline]] inline void DrawTo(int x, int y) {
  int x0 = PenColumn;
  int y0 = PenRow;
  PenColumn = x;
  PenRow = y;
  DrawLine<OnRaster>(x0, y0, x, y);
}

} // namespace

void LineTo(int x, int y) { DrawTo<false>(x, y); }
void LineToOnRaster(int x, int y) { DrawTo<true>(x, y); }

// The mesh's one call for each cell. Link-time optimisation takes a function
// with a single caller inline, so both segments' drawers land in the mesh's
// loop: a frame a microsecond faster than with the two calls (or with this
// one kept out of line).
void LinesToOnRaster(int x1, int y1, int x2, int y2) {
  int x0 = PenColumn;
  int y0 = PenRow;
  PenColumn = x2;
  PenRow = y2;
  DrawLine<true>(x0, y0, x1, y1);
  DrawLine<true>(x1, y1, x2, y2);
}

void AllowShuffles(bool allowed) { Shuffles = allowed && ProcessorShuffles(); }

int PenX() { return PenColumn; }
int PenY() { return PenRow; }
int CommitCount() { return Commits; }
