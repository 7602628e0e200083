// The picture in the forms that leave the program: image files of the display
// memory for the file screen, the PNG that the terminal's kitty graphics
// sends, and the braille cells and text that the terminal shows and the text
// file holds. Each file writer takes an open descriptor of a new file, writes
// to it, flushes it to the disk, closes it and says whether everything went
// well, with errno at the cause when not.
#pragma once

#include "platform/platform.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

// ===========================================================================
// Image files
// ===========================================================================

// The display memory as a binary PBM: P4, 640 by 200, a lit pixel a 1 bit.
bool WritePbm(int fd, const std::uint8_t* display);

// The picture with every row doubled, 640 by 400, lit pixels white on black.
bool WritePng(int fd, const std::uint8_t* display);

// A PNG of a one-bit picture of width x height pixels, its rows one after the
// other in (width + 7) / 8 bytes each, bit 7 leftmost, a set bit lit (white);
// every row repeated, at a level of effort as zlib counts it (1 quickest, 6
// the usual, 9 smallest); into out. The width and the rows repeated are at
// most MaxPngSide (the largest image that iTerm2 is sent); a larger picture
// is refused (EINVAL).
constexpr int MaxPngSide = 4096;
bool EncodePng(const std::uint8_t* bits, int width, int height, int repeat, int level,
               std::string& out);

// The picture as UTF-8 text: its braille cells over 80 columns at the shape
// of the monitor (the fit of the terminal screen), each row without its
// trailing blanks, then the status line of the console's bottom row
// (ConsoleColumns characters); every line ends in a line feed.
bool WriteTextFile(int fd, const std::uint8_t* display, const char* statusRow);

// A looping GIF of 640 by 400 frames in two colours, each held for the delay
// in hundredths of a second. One GIF is written at a time.
bool GifBegin(int fd, int delayCentiseconds);
bool GifAddFrame(const std::uint8_t* display);
bool GifEnd();

// ===========================================================================
// Scaling
// ===========================================================================

// The rule by which braille, sixel and kitty graphics scale the picture
// (scale.cpp says it). The pieces that run for every pixel are defined here,
// so that the renderers' loops over the pixels take them inline.

// The first source pixel of element i of count over size pixels.
inline int SpanStart(int i, int size, int count) {
  return static_cast<int>(static_cast<long long>(i) * size / count);
}

// The source span [first, end) of every one of count elements over size
// pixels.
void FillSpans(int* first, int* end, int count, int size);

// The pixel rows [y0, y1) of a display memory, or-ed together into one row of
// DisplayRowBytes bytes.
void MergeRows(const std::uint8_t* display, int y0, int y1, std::uint8_t* line);

// The picture (pixel rows 0 to 191) scaled to width x height pixels by the
// rule, into bits: one bit a pixel, the first the highest, rows of
// (width + 7) / 8 bytes. Reduced, no lit pixel is lost; enlarged, each pixel
// becomes a block of whole pixels. x0 and x1 (width entries each) and line
// (DisplayRowBytes) are the caller's working storage.
void ScalePictureBits(const std::uint8_t* display, int width, int height, int* x0, int* x1,
                      std::uint8_t* line, std::uint8_t* bits);

// Smooth scaling, for a picture that no whole factors fit (smooth.cpp says
// the rule): each pixel grey by the share of its area that lit emulated
// pixels cover. SmoothLines is the caller's working storage, for output rows
// of up to MostSmoothWidth pixels.
constexpr int MostSmoothWidth = 16384;
struct SmoothLines {
  int Width = 0;            // the width that Cover was made for
  int Source[2] = {-1, -1}; // the emulated row each of Cover's lines holds
  std::uint32_t Cover[2][MostSmoothWidth] = {};
  std::uint32_t Sum[MostSmoothWidth] = {};
};

// Forgets the rows made for the last frame: the next frame's rows differ.
inline void ForgetSmoothLines(SmoothLines& lines) { lines.Source[0] = lines.Source[1] = -1; }

// The emulated rows [first, end) that row y of rows emulated rows scaled to
// height rows draws from.
void SmoothSources(int y, int rows, int height, int* first, int* end);

// Row y of the first rows emulated rows scaled smoothly to width x height
// pixels, as grey levels from 0 (dark) to 255 (lit), into grey (width bytes).
void SmoothRow(const std::uint8_t* display, int rows, int width, int height, int y,
               SmoothLines& lines, std::uint8_t* grey);

// Whether any pixel [x0, x1) of a row is lit, a whole byte at a time where
// the span covers it.
inline bool AnyLit(const std::uint8_t* line, int x0, int x1) {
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

// Whether no pixel of a row of DisplayRowBytes bytes is lit.
inline bool LineEmpty(const std::uint8_t* line) {
  for (int i = 0; i < DisplayRowBytes; i++)
    if (line[i] != 0)
      return false;
  return true;
}

// Eight bytes as one word, the first the lowest (on any machine).
inline std::uint64_t Load64(const std::uint8_t* at) {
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

// ===========================================================================
// Braille cells
// ===========================================================================

// The picture (pixel rows 0 to 191 of the display memory) fitted into a block
// of columns x rows cells of 2 x 4 dots, a dot lit when any pixel of its area
// is lit. Blocks beyond MaxTextColumns x MaxTextRows are cut.
constexpr int MaxTextColumns = 1000;
constexpr int MaxTextRows = 500;

// Where the picture stands on a terminal of columns x rows cells (a cell's
// size in pixels, 0 when unknown), keeping spareRows free at the bottom for
// the status line: the largest block of the original monitor's shape,
// centred. Too small: no room for a readable picture.
struct PicturePlace {
  int Column, Row;   // the top left cell, from 1
  int Columns, Rows; // its size in cells
  bool TooSmall;
};
PicturePlace FitPictureInCells(int columns, int rows, int cellWidth, int cellHeight, int spareRows);

// The picture in a room of width by height device pixels: the window's
// surface, the page's room for its canvas (fit.cpp says the rule). Where
// whole factors fill most of the room, each emulated column is Across pixels
// wide and each row Down tall (2 by 5, 3 by 7 ...), the size whole pixels;
// otherwise Across and Down are 0 and the size is the largest 4:3 area, to
// a fraction of a pixel, to be scaled smoothly. Never larger than the room.
struct PictureFit {
  double Width, Height;
  int Across, Down;
};
PictureFit FitPicture(double roomWidth, double roomHeight);

// Readies the areas of the dots for a block of columns x rows cells (within
// the largest); worked out again only when the size changes.
void PlanBrailleCells(int columns, int rows);

// The values of the cells of text row r of the planned block, computed into
// one row that stays valid until the next call: in braille the index of the
// cell's dots, in ASCII (utf8 false) its character. Eight bytes of room
// follow the row, so that it can be compared eight cells at a time.
const std::uint8_t* BrailleRowCells(const std::uint8_t* display, int r, bool utf8);

// What a cell's value takes on the terminal, up to four bytes: in braille
// U+2800 + its dots in UTF-8 (a blank for no dots); in ASCII the character.
struct CellGlyphs {
  char Bytes[256][4];
  int Length[256];
};
const CellGlyphs& GlyphsOf(bool utf8);

// The cells of a block of columns x rows as text: each row of cells in UTF-8
// (a blank cell a space; without UTF-8 the ASCII characters), its trailing
// blanks dropped, then a line feed; appended to out. The terminal screen shows
// the same cells.
void BrailleText(const std::uint8_t* display, int columns, int rows, bool utf8, std::string& out);

// The status line as terminal text: the console's bottom row (ConsoleColumns
// characters) with the code-page-437 arrows 24 to 27 as arrows (in UTF-8
// ↑ ↓ → ←, else ^ v > <), anything else outside ASCII as a blank, trailing
// blanks dropped, cut at columns characters.
void StatusLineText(const char* row, int columns, bool utf8, std::string& text);
