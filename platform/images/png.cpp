// PNG pictures made into memory: the files of the display memory (640 by
// 400, every row doubled, the shape a CGA screen had) and the terminal's
// kitty and iTerm2 graphics (the picture at the size of its place). A file
// is the signature and three chunks: IHDR (one-bit grey), one IDAT of the
// rows as a zlib stream (deflate.cpp), and IEND.

#include "platform/images/deflate.h"
#include "platform/images/images.h"
#include "platform/internal.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstring>

namespace {

// The CRC-32 of PNG's chunks, a byte at a time from a table.
struct CrcTable {
  std::uint32_t Of[256];
};
constexpr CrcTable MakeCrcTable() {
  CrcTable t = {};
  for (std::uint32_t n = 0; n < 256; n++) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; k++)
      c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t.Of[n] = c;
  }
  return t;
}
constexpr CrcTable Crc = MakeCrcTable();

std::uint32_t Crc32(const char* data, std::size_t size) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; i++)
    c = Crc.Of[(c ^ static_cast<std::uint8_t>(data[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Appends a number in four bytes, the highest first.
void PutWord(std::string& out, std::uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((word >> shift) & 0xFF));
}

// Starts a chunk of the type: its length (filled in by EndChunk) and type.
std::size_t BeginChunk(std::string& out, const char* type) {
  const std::size_t start = out.size();
  PutWord(out, 0);
  out.append(type, 4);
  return start;
}

// Ends the chunk begun at start: its length, then the CRC of its type and
// data.
void EndChunk(std::string& out, std::size_t start) {
  const std::size_t length = out.size() - start - 8;
  for (int i = 0; i < 4; i++)
    out[start + static_cast<std::size_t>(i)] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
  PutWord(out, Crc32(out.data() + start + 4, length + 4));
}

// The rows as the IDAT's data holds them before compressing: each row led by
// its filter type, 0 (none): a wire-frame on black is mostly zero bytes, and
// a repeated row matches the one before it in deflate by itself, so no filter
// is both the smallest and the quickest here.
// Room for the largest picture (MaxPngSide square); only what a picture fills
// is ever touched.
constexpr std::size_t MaxRowBytes = MaxPngSide / 8 + 1;
std::uint8_t Filtered[MaxPngSide * MaxRowBytes];

} // namespace

bool EncodePng(const std::uint8_t* bits, int width, int height, int repeat, int level,
               std::string& out) {
  out.clear();
  const std::size_t rowBytes = static_cast<std::size_t>(width + 7) / 8;
  const long rows = static_cast<long>(height) * repeat;
  if (width <= 0 || width > MaxPngSide || height <= 0 || repeat <= 0 || rows > MaxPngSide) {
    errno = EINVAL;
    return false;
  }
  std::size_t size = 0;
  for (int y = 0; y < height; y++)
    for (int k = 0; k < repeat; k++) {
      Filtered[size++] = 0;
      std::memcpy(Filtered + size, bits + rowBytes * static_cast<std::size_t>(y), rowBytes);
      size += rowBytes;
    }
  static const char Signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  out.append(Signature, sizeof Signature);
  // The header: the size, one bit a pixel, grey, deflate, the usual
  // filtering, no interlace.
  std::size_t chunk = BeginChunk(out, "IHDR");
  PutWord(out, static_cast<std::uint32_t>(width));
  PutWord(out, static_cast<std::uint32_t>(rows));
  static const char Form[5] = {1, 0, 0, 0, 0};
  out.append(Form, sizeof Form);
  EndChunk(out, chunk);
  chunk = BeginChunk(out, "IDAT");
  ZlibCompress(Filtered, size, level, out);
  EndChunk(out, chunk);
  chunk = BeginChunk(out, "IEND");
  EndChunk(out, chunk);
  return true;
}

bool WritePng(int fd, const std::uint8_t* display) {
  // The usual level: a file a sixteenth smaller than the quickest level's,
  // for a tenth of a millisecond.
  static std::uint8_t rows[DisplayHeight * DisplayRowBytes];
  for (int y = 0; y < DisplayHeight; y++)
    std::memcpy(rows + DisplayRowBytes * y, DisplayRow(display, y), DisplayRowBytes);
  static std::string file;
  if (!EncodePng(rows, DisplayWidth, DisplayHeight, 2, 6, file))
    return CloseAfter(fd, false);
  return CloseAfter(fd, WriteAll(fd, file.data(), file.size()));
}
