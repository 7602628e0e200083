// The terminal renderers: braille (or plain ASCII), sixel and kitty graphics.
//
// Braille and sixel scale the picture (pixel rows 0 to 191 of the display
// memory) by one rule: destination element i of n covers the source pixels
// from i * size / n up to (i + 1) * size / n, and at least the one where it
// starts. Shrinking, every source pixel falls into exactly one element and an
// element is lit when any of its pixels is, so no line is lost; enlarging,
// each element takes the pixel it falls on. Kitty graphics sends the picture
// as it is and lets the terminal scale it.
//
// All the working storage is fixed in size and lives here, so a frame
// allocates nothing but what its output string may need to grow.

#include "platform/terminal.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <zlib.h>

namespace {

constexpr int PictureWidth = 640;
constexpr int PictureHeight = 192;
constexpr int RowBytes = PictureWidth / 8;

const std::uint8_t* RowOf(const std::uint8_t* display, int y) {
  return display + 8192 * (y % 2) + RowBytes * (y / 2);
}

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
  std::memcpy(line, RowOf(display, y0), RowBytes);
  for (int y = y0 + 1; y < y1; y++) {
    const std::uint8_t* row = RowOf(display, y);
    for (int i = 0; i < RowBytes; i++)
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
  for (int i = 0; i < RowBytes; i++)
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

// The dot bits of a braille cell by dot column and dot row.
constexpr std::uint8_t DotBits[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};

// What each cell shows now: its dots, or in ASCII its character.
std::uint8_t Cells[MaxTextRows][MaxTextColumns];

// The block that Cells describes; nothing is known after a change of it.
bool CellsKnown = false;
int KnownColumns = 0;
int KnownRows = 0;
int KnownColumn = 0;
int KnownRow = 0;
bool KnownUtf8 = false;

int DotX0[2 * MaxTextColumns];
int DotX1[2 * MaxTextColumns];
int DotY0[4 * MaxTextRows];
int DotY1[4 * MaxTextRows];
std::uint8_t DotLines[4][RowBytes]; // the merged pixel rows of one text row's dots

// A cell's dots as one ASCII character that keeps the shape readable.
std::uint8_t AsciiOf(std::uint8_t dots) {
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

// The bytes that a cell's value takes on the terminal.
int CellCost(std::uint8_t value, bool utf8) { return utf8 && value != 0 ? 3 : 1; }

void PutCell(std::string& out, std::uint8_t value, bool utf8) {
  if (!utf8) {
    out += static_cast<char>(value);
  } else if (value == 0) {
    out += ' ';
  } else {
    // U+2800 + dots in UTF-8.
    out += static_cast<char>(0xE2);
    out += static_cast<char>(0xA0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

// The dots of cell c from the merged rows of its text row.
std::uint8_t CellDots(int c) {
  std::uint8_t dots = 0;
  for (int k = 0; k < 2; k++) {
    int x0 = DotX0[2 * c + k], x1 = DotX1[2 * c + k];
    for (int j = 0; j < 4; j++)
      if (AnyLit(DotLines[j], x0, x1))
        dots |= DotBits[k][j];
  }
  return dots;
}

// ===========================================================================
// Sixel
// ===========================================================================

int SixelX0[MaxSixelSize];
int SixelX1[MaxSixelSize];
std::uint8_t Band[MaxSixelSize]; // the six-pixel columns of one band
std::uint8_t SixelLine[RowBytes];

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

// The picture as a PNG: one bit a pixel, grey, rows unfiltered.
constexpr int RawBytes = PictureHeight * (1 + RowBytes);
std::uint8_t Raw[RawBytes];
constexpr int PngCapacity = RawBytes + RawBytes / 8 + 256; // beyond zlib's worst case
std::uint8_t Png[PngCapacity];
z_stream Deflater;
bool DeflaterReady = false;

void PutBigEndian(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// Closes the chunk whose length field is at start and whose data is length
// bytes; gives the place after its CRC.
int EndChunk(int start, int length) {
  PutBigEndian(Png + start, static_cast<std::uint32_t>(length));
  uLong crc = crc32(0L, Png + start + 4, static_cast<uInt>(4 + length));
  PutBigEndian(Png + start + 8 + length, static_cast<std::uint32_t>(crc));
  return start + 12 + length;
}

int BeginChunk(int start, const char* type) {
  std::memcpy(Png + start + 4, type, 4);
  return start + 8;
}

// Builds the PNG of the picture in Png; gives its size, or 0 if zlib failed.
int BuildPng(const std::uint8_t* display) {
  if (!DeflaterReady) {
    std::memset(&Deflater, 0, sizeof Deflater);
    if (deflateInit2(&Deflater, 6, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
      return 0;
    DeflaterReady = true;
  } else if (deflateReset(&Deflater) != Z_OK) {
    return 0;
  }
  for (int y = 0; y < PictureHeight; y++) {
    std::uint8_t* row = Raw + y * (1 + RowBytes);
    row[0] = 0; // filter: none
    std::memcpy(row + 1, RowOf(display, y), RowBytes);
  }

  static const std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::memcpy(Png, Signature, 8);
  int at = 8;

  int data = BeginChunk(at, "IHDR");
  PutBigEndian(Png + data, PictureWidth);
  PutBigEndian(Png + data + 4, PictureHeight);
  const std::uint8_t Rest[5] = {1, 0, 0, 0, 0}; // 1 bit, grey, deflate, no filter, no interlace
  std::memcpy(Png + data + 8, Rest, 5);
  at = EndChunk(at, 13);

  data = BeginChunk(at, "IDAT");
  Deflater.next_in = Raw;
  Deflater.avail_in = RawBytes;
  Deflater.next_out = Png + data;
  Deflater.avail_out = static_cast<uInt>(PngCapacity - data - 4 - 12);
  if (deflate(&Deflater, Z_FINISH) != Z_STREAM_END)
    return 0;
  at = EndChunk(at, static_cast<int>(Deflater.total_out));

  BeginChunk(at, "IEND");
  return EndChunk(at, 0);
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

void RenderBraille(const std::uint8_t* display, int columns, int rows, int column, int row,
                   bool utf8, std::string& out) {
  columns = std::min(columns, MaxTextColumns);
  rows = std::min(rows, MaxTextRows);
  if (columns <= 0 || rows <= 0)
    return;
  if (columns != KnownColumns || rows != KnownRows || column != KnownColumn || row != KnownRow ||
      utf8 != KnownUtf8)
    CellsKnown = false;
  FillSpans(DotX0, DotX1, 2 * columns, PictureWidth);
  FillSpans(DotY0, DotY1, 4 * rows, PictureHeight);

  bool written = false;
  int cursorRow = 0; // where the cursor stands; 0 while it is not known
  int cursorColumn = 0;
  for (int r = 0; r < rows; r++) {
    for (int j = 0; j < 4; j++)
      MergeRows(display, DotY0[4 * r + j], DotY1[4 * r + j], DotLines[j]);
    std::uint8_t* cells = Cells[r];
    for (int c = 0; c < columns; c++) {
      std::uint8_t dots = CellDots(c);
      std::uint8_t value = utf8 ? dots : AsciiOf(dots);
      if (CellsKnown && cells[c] == value)
        continue;
      if (!written) {
        out += SyncBegin;
        written = true;
      }
      int atRow = row + r, atColumn = column + c;
      if (cursorRow == atRow && cursorColumn < atColumn) {
        // Forward on the same row: over the unchanged cells between, by
        // writing them again or by a cursor move, whichever is shorter.
        int gap = atColumn - cursorColumn;
        int move = gap == 1 ? 3 : 3 + DigitCount(gap);
        int rewrite = 0;
        for (int i = c - gap; i < c && rewrite <= move; i++)
          rewrite += CellCost(cells[i], utf8);
        if (rewrite <= move) {
          for (int i = c - gap; i < c; i++)
            PutCell(out, cells[i], utf8);
        } else {
          out += "\x1b[";
          if (gap > 1)
            AppendNumber(out, gap);
          out += 'C';
        }
      } else if (cursorRow != atRow || cursorColumn != atColumn) {
        out += "\x1b[";
        AppendNumber(out, atRow);
        if (atColumn != 1) {
          out += ';';
          AppendNumber(out, atColumn);
        }
        out += 'H';
      }
      PutCell(out, value, utf8);
      cells[c] = value;
      cursorRow = atRow;
      cursorColumn = atColumn + 1;
    }
  }
  if (written)
    out += SyncEnd;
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
  FillSpans(SixelX0, SixelX1, width, PictureWidth);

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
      int y0 = SpanStart(y, PictureHeight, height);
      int y1 = std::max(y0 + 1, SpanStart(y + 1, PictureHeight, height));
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

void RenderKitty(const std::uint8_t* display, int columns, int rows, std::string& out) {
  if (columns <= 0 || rows <= 0)
    return;
  int size = BuildPng(display);
  if (size == 0)
    return;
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
    AppendBase64(out, Png + at, piece);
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
