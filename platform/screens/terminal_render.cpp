// The terminal renderers: braille (or plain ASCII), sixel and kitty graphics.
//
// Braille and sixel scale the picture (pixel rows 0 to 191 of the display
// memory) by one rule: destination element i of n covers the source pixels
// from i * size / n up to (i + 1) * size / n, and at least the one where it
// starts. Shrinking, every source pixel falls into exactly one element and an
// element is lit when any of its pixels is, so no line is lost; enlarging,
// each element takes the pixel it falls on. Kitty graphics sends the picture
// reduced so by the same rule when its place is smaller, and lets the
// terminal enlarge it otherwise.
//
// All the working storage is fixed in size and lives here, so a frame
// allocates nothing but what its output string may need to grow.

#include "platform/screens/terminal.h"

#include "platform/images/images.h"
#include "platform/internal.h"
#include "platform/platform.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace {

int SpanStart(int i, int size, int count) {
  return static_cast<int>(static_cast<long long>(i) * size / count);
}

// The source span of every one of count elements over size pixels.
void FillSpans(int* first, int* end, int count, int size) {
  for (int i = 0; i < count; i++) {
    first[i] = SpanStart(i, size, count);
    end[i] = std::max(first[i] + 1, SpanStart(i + 1, size, count));
  }
}

// The rows [y0, y1) of the picture, or-ed together into one row.
void MergeRows(const std::uint8_t* display, int y0, int y1, std::uint8_t* line) {
  std::memcpy(line, DisplayRow(display, y0), DisplayRowBytes);
  for (int y = y0 + 1; y < y1; y++) {
    const std::uint8_t* row = DisplayRow(display, y);
    for (int i = 0; i < DisplayRowBytes; i++)
      line[i] |= row[i];
  }
}

bool AnyLit(const std::uint8_t* line, int x0, int x1) {
  int x = x0;
  while (x < x1) {
    if ((x & 7) == 0 && x + 8 <= x1) {
      if (line[x >> 3] != 0)
        return true;
      x += 8;
    } else {
      if (line[x >> 3] & (0x80 >> (x & 7)))
        return true;
      x++;
    }
  }
  return false;
}

bool LineEmpty(const std::uint8_t* line) {
  for (int i = 0; i < DisplayRowBytes; i++)
    if (line[i] != 0)
      return false;
  return true;
}

void AppendNumber(std::string& out, long n) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, result.ptr);
}

int DigitCount(int n) {
  int count = 1;
  while (n >= 10) {
    n /= 10;
    count++;
  }
  return count;
}

constexpr char SyncBegin[] = "\x1b[?2026h";
constexpr char SyncEnd[] = "\x1b[?2026l";

// ===========================================================================
// Braille and ASCII
// ===========================================================================

// What each cell shows now: the index of its dots (see below), or in ASCII
// its character.
std::uint8_t Cells[MaxTextRows][MaxTextColumns];
std::uint8_t FreshCells[MaxTextColumns + 8]; // one text row as it is to be
static_assert(MaxTextColumns % 8 == 0, "the rows are compared eight cells at a time");

// The block that Cells describes; nothing is known after a change of it.
bool CellsKnown = false;
int KnownColumns = 0;
int KnownRows = 0;
int KnownColumn = 0;
int KnownRow = 0;
bool KnownUtf8 = false;

// The areas of the dots, worked out again only when the size changes.
int PlannedColumns = 0;
int PlannedRows = 0;
int DotX0[2 * MaxTextColumns];
int DotX1[2 * MaxTextColumns];
int DotY0[4 * MaxTextRows];
int DotY1[4 * MaxTextRows];

// A cell's dots are first found as an index: bit 2 j for the left dot of dot
// row j (from the top), bit 2 j + 1 for the right one.
//
// Where a byte of a pixel row covers at most seven cells (in blocks of up to
// 520 columns), the dots come byte by byte: the pixels of byte b fall in the
// cells from ByteCell[b] on, and ByteDots[b][byte] gives the dots that they
// light in a top dot row, a byte a cell, the first cell lowest.
constexpr int ByteCells = 7;
bool ByteTablesFit = false;
int ByteCell[DisplayRowBytes];
int ByteShift[DisplayRowBytes]; // to the next byte's first cell, in bits
std::uint64_t ByteDots[DisplayRowBytes][256];
std::uint64_t PixelDots[DisplayWidth]; // the dots of one pixel, by ByteCell

// Otherwise (in wider blocks) each cell lies within the eight bytes from Byte:
// its left dot's pixels in the bits of Left and its right dot's in Right, as
// the eight bytes read into one word (Load64) hold them.
struct CellPlan {
  std::uint64_t Left, Right;
  int Byte;
};
CellPlan Plans[MaxTextColumns];

std::uint8_t DotLines[4][DisplayRowBytes]; // the merged pixel rows of a text row

// Eight bytes as one word, the first the lowest (on any machine), and back.
std::uint64_t Load64(const std::uint8_t* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native != std::endian::little) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; i++)
      swapped |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    word = swapped;
  }
  return word;
}

void StoreLanes(std::uint8_t* at, std::uint64_t lanes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &lanes, sizeof lanes);
  } else {
    for (int i = 0; i < 8; i++)
      at[i] = static_cast<std::uint8_t>(lanes >> (8 * i));
  }
}

// Bit i set where the bytes a[i] and b[i] differ, of eight.
unsigned DifferentBytes(const std::uint8_t* a, const std::uint8_t* b) {
  std::uint64_t x = Load64(a) ^ Load64(b);
  constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7F;
  std::uint64_t high = (((x & Low7) + Low7) | x) & ~Low7; // the top bit of each nonzero byte
  return static_cast<unsigned>(((high >> 7) * 0x0102040810204080) >> 56);
}

// The bits of the pixels [x0, x1) in the word of the eight bytes from byte.
std::uint64_t PixelMask(int byte, int x0, int x1) {
  std::uint8_t bytes[8] = {};
  for (int x = x0; x < x1; x++)
    bytes[x / 8 - byte] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  return Load64(bytes);
}

// Tries the byte tables; false when a byte covers too many cells.
bool PlanBytes(int columns) {
  for (int b = 0; b < DisplayRowBytes; b++)
    ByteCell[b] = columns;
  int last[DisplayRowBytes] = {};
  for (int k = 0; k < 2 * columns; k++) {
    for (int x = DotX0[k]; x < DotX1[k]; x++) {
      ByteCell[x / 8] = std::min(ByteCell[x / 8], k / 2);
      last[x / 8] = std::max(last[x / 8], k / 2);
    }
  }
  for (int b = 0; b < DisplayRowBytes; b++)
    if (last[b] - ByteCell[b] >= ByteCells)
      return false;
  for (int b = 0; b < DisplayRowBytes; b++)
    ByteShift[b] = b + 1 < DisplayRowBytes ? 8 * (ByteCell[b + 1] - ByteCell[b]) : 0;
  std::memset(PixelDots, 0, sizeof PixelDots);
  for (int k = 0; k < 2 * columns; k++)
    for (int x = DotX0[k]; x < DotX1[k]; x++)
      PixelDots[x] |= std::uint64_t{1} << (8 * (k / 2 - ByteCell[x / 8]) + k % 2);
  for (int b = 0; b < DisplayRowBytes; b++) {
    std::uint64_t* dots = ByteDots[b];
    dots[0] = 0;
    for (int v = 1; v < 256; v++) {
      int lowest = 0;
      while (!(v & (1 << lowest)))
        lowest++;
      dots[v] = dots[v & (v - 1)] | PixelDots[8 * b + 7 - lowest];
    }
  }
  return true;
}

void PlanCells(int columns, int rows) {
  FillSpans(DotX0, DotX1, 2 * columns, DisplayWidth);
  FillSpans(DotY0, DotY1, 4 * rows, PictureRows);
  ByteTablesFit = PlanBytes(columns);
  // Where they do not fit, a cell is at most 3 pixels wide: it fits in the
  // eight bytes from the one it starts in, or from byte 72.
  for (int c = 0; c < columns && !ByteTablesFit; c++) {
    int byte = std::min(std::min(DotX0[2 * c], DotX0[2 * c + 1]) / 8, DisplayRowBytes - 8);
    Plans[c].Byte = byte;
    Plans[c].Left = PixelMask(byte, DotX0[2 * c], DotX1[2 * c]);
    Plans[c].Right = PixelMask(byte, DotX0[2 * c + 1], DotX1[2 * c + 1]);
  }
  PlannedColumns = columns;
  PlannedRows = rows;
}

// A cell's dots as one ASCII character that keeps the shape readable.
constexpr std::uint8_t AsciiOf(int dots) {
  if (dots == 0)
    return ' ';
  int rows = ((dots & 0x09) ? 1 : 0) | ((dots & 0x12) ? 2 : 0) | ((dots & 0x24) ? 4 : 0) |
             ((dots & 0xC0) ? 8 : 0);
  bool both = (dots & 0x47) && (dots & 0xB8); // both dot columns
  if ((rows & ~6) == 0)
    return '-';
  if ((rows & ~3) == 0)
    return both ? '-' : '\'';
  if ((rows & ~12) == 0)
    return both ? '_' : '.';
  if (!both)
    return '|';
  bool topLeft = dots & 0x03, topRight = dots & 0x18;
  bool bottomLeft = dots & 0x44, bottomRight = dots & 0xA0;
  if (topLeft && bottomRight && !topRight && !bottomLeft)
    return '\\';
  if (topRight && bottomLeft && !topLeft && !bottomRight)
    return '/';
  return '+';
}

// The braille dot bits of an index.
constexpr int DotsOf(int index) {
  constexpr int DotBits[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  int dots = 0;
  for (int j = 0; j < 4; j++)
    for (int k = 0; k < 2; k++)
      if (index & (1 << (2 * j + k)))
        dots |= DotBits[j][k];
  return dots;
}

// The ASCII character of the dots of each index.
struct AsciiTable {
  std::uint8_t Of[256];
};
constexpr AsciiTable MakeAsciiTable() {
  AsciiTable t = {};
  for (int index = 0; index < 256; index++)
    t.Of[index] = AsciiOf(DotsOf(index));
  return t;
}
constexpr AsciiTable Ascii = MakeAsciiTable();

// What a cell's value takes on the terminal: in braille, where the value is
// the index of the dots, U+2800 + dots in UTF-8 (a blank for no dots); in
// ASCII the character.
struct Glyphs {
  char Bytes[256][4];
  int Length[256];
};
constexpr Glyphs MakeGlyphs(bool utf8) {
  Glyphs g = {};
  for (int value = 0; value < 256; value++) {
    int dots = DotsOf(value);
    if (!utf8 || value == 0) {
      g.Bytes[value][0] = static_cast<char>(utf8 ? ' ' : value);
      g.Length[value] = 1;
    } else {
      g.Bytes[value][0] = static_cast<char>(0xE2);
      g.Bytes[value][1] = static_cast<char>(0xA0 | (dots >> 6));
      g.Bytes[value][2] = static_cast<char>(0x80 | (dots & 0x3F));
      g.Length[value] = 3;
    }
  }
  return g;
}
constexpr Glyphs BrailleGlyphs = MakeGlyphs(true);
constexpr Glyphs AsciiGlyphs = MakeGlyphs(false);

// The bytes of a frame gather here and go to the output string in pieces.
constexpr int PendingSize = 16384;
constexpr int PendingRoom = 128; // more than a cell and the moves before it take
char Pending[PendingSize];

char* PutText(char* at, const char* text, int length) {
  std::memcpy(at, text, static_cast<std::size_t>(length));
  return at + length;
}

char* PutNumber(char* at, long n) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, n);
  return PutText(at, digits, static_cast<int>(result.ptr - digits));
}

char* PutCell(char* at, const Glyphs& glyphs, std::uint8_t value) {
  std::memcpy(at, glyphs.Bytes[value], 4);
  return at + glyphs.Length[value];
}

// The values of a text row's cells into FreshCells, from the pixel rows of
// its four dot rows.
void ComputeRow(const std::uint8_t* const lines[4], int columns, bool utf8) {
  if (ByteTablesFit) {
    std::uint64_t cells = 0; // the dots of the cells from ByteCell[b] on
    for (int b0 = 0; b0 < DisplayRowBytes; b0 += 8) {
      // Eight bytes without a lit pixel in any of the four rows light nothing.
      bool lit = (Load64(lines[0] + b0) | Load64(lines[1] + b0) | Load64(lines[2] + b0) |
                  Load64(lines[3] + b0)) != 0;
      for (int b = b0; b < b0 + 8; b++) {
        if (lit) {
          const std::uint64_t* dots = ByteDots[b];
          cells |= dots[lines[0][b]] | dots[lines[1][b]] << 2 | dots[lines[2][b]] << 4 |
                   dots[lines[3][b]] << 6;
        }
        StoreLanes(FreshCells + ByteCell[b], cells);
        cells >>= ByteShift[b];
      }
    }
  } else {
    for (int c = 0; c < columns; c++) {
      const CellPlan& plan = Plans[c];
      unsigned index = 0;
      for (int j = 0; j < 4; j++) {
        std::uint64_t word = Load64(lines[j] + plan.Byte);
        index |= static_cast<unsigned>((word & plan.Left) != 0) << (2 * j);
        index |= static_cast<unsigned>((word & plan.Right) != 0) << (2 * j + 1);
      }
      FreshCells[c] = static_cast<std::uint8_t>(index);
    }
  }
  if (!utf8)
    for (int c = 0; c < columns; c++)
      FreshCells[c] = Ascii.Of[FreshCells[c]];
}

// The values of the cells of text row r of the planned block into
// FreshCells.
void ComputeTextRow(const std::uint8_t* display, int r, int columns, bool utf8) {
  const std::uint8_t* lines[4];
  for (int j = 0; j < 4; j++) {
    int y0 = DotY0[4 * r + j], y1 = DotY1[4 * r + j];
    if (y1 - y0 == 1) {
      lines[j] = DisplayRow(display, y0);
    } else {
      MergeRows(display, y0, y1, DotLines[j]);
      lines[j] = DotLines[j];
    }
  }
  ComputeRow(lines, columns, utf8);
}

// ===========================================================================
// Sixel
// ===========================================================================

int SixelX0[MaxSixelSize];
int SixelX1[MaxSixelSize];
std::uint8_t Band[MaxSixelSize]; // the six-pixel columns of one band
std::uint8_t SixelLine[DisplayRowBytes];

// A run of one sixel character: repeated with "!n" where that is shorter.
void PutRun(std::string& out, char sixel, int count) {
  if (count >= 4) {
    out += '!';
    AppendNumber(out, count);
    out += sixel;
  } else {
    out.append(static_cast<std::size_t>(count), sixel);
  }
}

// ===========================================================================
// Kitty graphics
// ===========================================================================

// Two images take turns, so the new one stands before the old one goes.
constexpr long KittyIds[2] = {6400192, 6400193};
int KittyShown = -1; // the index of the image on the screen

// The picture at the size it is sent, and as a PNG, made afresh for every
// frame.
std::uint8_t KittyBits[PictureRows * DisplayRowBytes];
std::uint8_t KittyLine[DisplayRowBytes];
std::string KittyPng;

// The picture reduced to width x height pixels (at most 640 x 192) by the
// rule of the other renderers, so that no lit pixel is lost, into KittyBits.
void ReduceForKitty(const std::uint8_t* display, int width, int height) {
  FillSpans(SixelX0, SixelX1, width, DisplayWidth);
  const int rowBytes = (width + 7) / 8;
  std::memset(KittyBits, 0, static_cast<std::size_t>(rowBytes * height));
  for (int y = 0; y < height; y++) {
    int y0 = SpanStart(y, PictureRows, height);
    int y1 = std::max(y0 + 1, SpanStart(y + 1, PictureRows, height));
    MergeRows(display, y0, y1, KittyLine);
    if (LineEmpty(KittyLine))
      continue;
    std::uint8_t* row = KittyBits + rowBytes * y;
    for (int x = 0; x < width; x++)
      if (AnyLit(KittyLine, SixelX0[x], SixelX1[x]))
        row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
  }
}

void AppendBase64(std::string& out, const std::uint8_t* data, int size) {
  static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < size; i += 3) {
    std::uint32_t bits = static_cast<std::uint32_t>(data[i]) << 16;
    if (i + 1 < size)
      bits |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    if (i + 2 < size)
      bits |= data[i + 2];
    out += Alphabet[(bits >> 18) & 63];
    out += Alphabet[(bits >> 12) & 63];
    out += i + 1 < size ? Alphabet[(bits >> 6) & 63] : '=';
    out += i + 2 < size ? Alphabet[bits & 63] : '=';
  }
}

void DeleteKittyImage(std::string& out, long id) {
  out += "\x1b_Ga=d,d=I,i=";
  AppendNumber(out, id);
  out += ",q=2\x1b\\";
}

} // namespace

void ForgetBrailleCells() { CellsKnown = false; }

void BrailleText(const std::uint8_t* display, int columns, int rows, bool utf8, std::string& out) {
  columns = std::min(columns, MaxTextColumns);
  rows = std::min(rows, MaxTextRows);
  if (columns <= 0 || rows <= 0)
    return;
  if (columns != PlannedColumns || rows != PlannedRows)
    PlanCells(columns, rows);
  const Glyphs& glyphs = utf8 ? BrailleGlyphs : AsciiGlyphs;
  for (int r = 0; r < rows; r++) {
    ComputeTextRow(display, r, columns, utf8);
    int end = columns;
    while (end > 0 && glyphs.Length[FreshCells[end - 1]] == 1 &&
           glyphs.Bytes[FreshCells[end - 1]][0] == ' ')
      end--;
    for (int c = 0; c < end; c++)
      out.append(glyphs.Bytes[FreshCells[c]],
                 static_cast<std::size_t>(glyphs.Length[FreshCells[c]]));
    out += '\n';
  }
}

void StatusLineText(const char* row, int columns, bool utf8, std::string& text) {
  text.clear();
  int last = ConsoleColumns;
  while (last > 0 && row[last - 1] == ' ')
    last--;
  if (last > columns)
    last = columns;
  static const char* const Arrows[] = {"\xe2\x86\x91", "\xe2\x86\x93", "\xe2\x86\x92",
                                       "\xe2\x86\x90"};
  static const char AsciiArrows[] = "^v><";
  for (int i = 0; i < last; i++) {
    unsigned char c = static_cast<unsigned char>(row[i]);
    if (c >= 24 && c <= 27)
      text += utf8 ? Arrows[c - 24] : std::string(1, AsciiArrows[c - 24]);
    else if (c >= 32 && c < 127)
      text += static_cast<char>(c);
    else
      text += ' ';
  }
}

void RenderBraille(const std::uint8_t* display, int columns, int rows, int column, int row,
                   bool utf8, std::string& out) {
  columns = std::min(columns, MaxTextColumns);
  rows = std::min(rows, MaxTextRows);
  if (columns <= 0 || rows <= 0)
    return;
  if (columns != KnownColumns || rows != KnownRows || column != KnownColumn || row != KnownRow ||
      utf8 != KnownUtf8)
    CellsKnown = false;
  if (columns != PlannedColumns || rows != PlannedRows)
    PlanCells(columns, rows);

  const Glyphs& glyphs = utf8 ? BrailleGlyphs : AsciiGlyphs;
  const bool known = CellsKnown;
  char* at = Pending;
  char* const full = Pending + PendingSize - PendingRoom;
  bool written = false;
  int cursorRow = 0; // where the cursor stands, once something is written
  int cursorColumn = 0;
  for (int r = 0; r < rows; r++) {
    ComputeTextRow(display, r, columns, utf8);
    std::uint8_t* cells = Cells[r];
    const int atRow = row + r;
    for (int c0 = 0; c0 < columns; c0 += 8) {
      // The cells that changed among the eight from c0.
      unsigned changed = known ? DifferentBytes(FreshCells + c0, cells + c0) : 0xFF;
      if (columns - c0 < 8)
        changed &= (1u << (columns - c0)) - 1;
      for (; changed != 0; changed &= changed - 1) {
        int c = c0 + std::countr_zero(changed);
        if (at > full) {
          out.append(Pending, static_cast<std::size_t>(at - Pending));
          at = Pending;
        }
        if (!written)
          at = PutText(at, SyncBegin, sizeof SyncBegin - 1);
        int atColumn = column + c;
        if (written && cursorRow == atRow && cursorColumn < atColumn) {
          // Forward on the same row: over the unchanged cells between, by
          // writing them again or by a cursor move, whichever is shorter.
          int gap = atColumn - cursorColumn;
          int move = gap == 1 ? 3 : 3 + DigitCount(gap);
          int rewrite = 0;
          for (int i = c - gap; i < c && rewrite <= move; i++)
            rewrite += glyphs.Length[cells[i]];
          if (rewrite <= move) {
            for (int i = c - gap; i < c; i++)
              at = PutCell(at, glyphs, cells[i]);
          } else {
            at = PutText(at, "\x1b[", 2);
            if (gap > 1)
              at = PutNumber(at, gap);
            *at++ = 'C';
          }
        } else if (!written || cursorRow != atRow || cursorColumn != atColumn) {
          at = PutText(at, "\x1b[", 2);
          at = PutNumber(at, atRow);
          if (atColumn != 1) {
            *at++ = ';';
            at = PutNumber(at, atColumn);
          }
          *at++ = 'H';
        }
        at = PutCell(at, glyphs, FreshCells[c]);
        cells[c] = FreshCells[c];
        written = true;
        cursorRow = atRow;
        cursorColumn = atColumn + 1;
      }
    }
  }
  if (written)
    at = PutText(at, SyncEnd, sizeof SyncEnd - 1);
  out.append(Pending, static_cast<std::size_t>(at - Pending));
  CellsKnown = true;
  KnownColumns = columns;
  KnownRows = rows;
  KnownColumn = column;
  KnownRow = row;
  KnownUtf8 = utf8;
}

void RenderSixel(const std::uint8_t* display, int width, int height, std::string& out) {
  width = std::min(width, MaxSixelSize);
  height = std::min(height, MaxSixelSize);
  if (width <= 0 || height <= 0)
    return;
  FillSpans(SixelX0, SixelX1, width, DisplayWidth);

  // Pixels that no colour paints keep what was there (P2 = 1), and every
  // band is first painted black whole, so the background is black whatever
  // the terminal's own background is. Colour 0 is black, 1 white.
  out += SyncBegin;
  out += "\x1bP9;1;0q\"1;1;";
  AppendNumber(out, width);
  out += ';';
  AppendNumber(out, height);
  out += "#0;2;0;0;0#1;2;100;100;100";
  int colour = 1; // defining a colour also selects it
  for (int top = 0; top < height; top += 6) {
    int bandRows = std::min(6, height - top);
    std::memset(Band, 0, static_cast<std::size_t>(width));
    int last = -1; // the last column with a lit pixel
    for (int r = 0; r < bandRows; r++) {
      int y = top + r;
      int y0 = SpanStart(y, PictureRows, height);
      int y1 = std::max(y0 + 1, SpanStart(y + 1, PictureRows, height));
      MergeRows(display, y0, y1, SixelLine);
      if (LineEmpty(SixelLine))
        continue;
      for (int x = 0; x < width; x++) {
        if (AnyLit(SixelLine, SixelX0[x], SixelX1[x])) {
          Band[x] |= static_cast<std::uint8_t>(1 << r);
          last = std::max(last, x);
        }
      }
    }
    if (top > 0)
      out += '-';
    if (colour != 0)
      out += "#0";
    colour = 0;
    PutRun(out, static_cast<char>('?' + (1 << bandRows) - 1), width);
    if (last < 0)
      continue;
    out += "$#1";
    colour = 1;
    for (int x = 0; x <= last;) {
      int run = 1;
      while (x + run <= last && Band[x + run] == Band[x])
        run++;
      PutRun(out, static_cast<char>('?' + Band[x]), run);
      x += run;
    }
  }
  out += "\x1b\\";
  out += SyncEnd;
}

void RenderKitty(const std::uint8_t* display, int columns, int rows, int width, int height,
                 std::string& out) {
  if (columns <= 0 || rows <= 0)
    return;
  // A place smaller than the picture gets the picture at its own size, since
  // the terminal's scaling would drop pixels; a larger one, or one of
  // unknown size, the picture as it is.
  if (width > 0 && height > 0 && (width < DisplayWidth || height < PictureRows)) {
    width = std::min(width, DisplayWidth);
    height = std::min(height, PictureRows);
    ReduceForKitty(display, width, height);
  } else {
    width = DisplayWidth;
    height = PictureRows;
    for (int y = 0; y < PictureRows; y++)
      std::memcpy(KittyBits + DisplayRowBytes * y, DisplayRow(display, y), DisplayRowBytes);
  }
  // zlib's default level: a smaller image to send is worth the time.
  if (!EncodePng(KittyBits, width, height, 1, 6, KittyPng))
    return;
  const std::uint8_t* png = reinterpret_cast<const std::uint8_t*>(KittyPng.data());
  int size = static_cast<int>(KittyPng.size());
  int next = KittyShown == 0 ? 1 : 0;
  out += SyncBegin;
  // Base64 in chunks of 4096 characters, each from 3072 bytes.
  constexpr int Piece = 3072;
  for (int at = 0; at < size; at += Piece) {
    int piece = std::min(Piece, size - at);
    bool more = at + piece < size;
    out += "\x1b_G";
    if (at == 0) {
      out += "a=T,f=100,i=";
      AppendNumber(out, KittyIds[next]);
      out += ",c=";
      AppendNumber(out, columns);
      out += ",r=";
      AppendNumber(out, rows);
      out += ",C=1,q=2";
      if (more)
        out += ",m=1";
    } else {
      out += more ? "m=1,q=2" : "m=0,q=2";
    }
    out += ';';
    AppendBase64(out, png + at, piece);
    out += "\x1b\\";
  }
  if (KittyShown >= 0)
    DeleteKittyImage(out, KittyIds[KittyShown]);
  KittyShown = next;
  out += SyncEnd;
}

void EraseKittyImage(std::string& out) {
  if (KittyShown >= 0)
    DeleteKittyImage(out, KittyIds[KittyShown]);
  KittyShown = -1;
}
