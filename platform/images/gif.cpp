// Animated GIFs of the display memory: 640 by 400 frames (every row
// doubled) in two colours, looping, each frame after the first only the box
// that changed. The header, the palette, the looping extension, each frame's
// graphic control extension and image descriptor are a few fixed bytes
// written here; the images are interlaced, their data coded by gif_lzw.cpp.
//
// Every step leaves errno at the cause of the first failure, so that the
// caller can name it.

#include "platform/images/gif_lzw.h"
#include "platform/images/images.h"
#include "platform/internal.h"
#include "platform/platform.h"

#include <bit>
#include <cerrno>
#include <cstring>

namespace {

// The one GIF being written. Its bytes gather in Out and go to the
// descriptor in large pieces.
struct GifData {
  bool Open = false; // whether a GIF is being written
  int Fd = -1;
  int Delay = 0; // each frame's, in hundredths of a second
  bool Ok = false;
  int Cause = 0; // the errno of the first failure
  int Frames = 0;
  std::uint8_t Previous[DisplayBytes] = {}; // the display memory of the last frame
  std::uint8_t Out[1 << 16] = {};
  std::size_t OutFill = 0;
  // The rows of the display memory as colour indices, a pixel a byte; the
  // rows of an image as the file holds them; and the image's data.
  std::uint8_t PixelRows[DisplayHeight][DisplayWidth] = {};
  const std::uint8_t* ImageRows[2 * DisplayHeight] = {};
  std::uint8_t ImageData[GifLzwMaxBytes] = {};
};
GifData Gif;

void GifFail(int cause) {
  if (Gif.Ok)
    Gif.Cause = cause;
  Gif.Ok = false;
}

bool FlushOut() {
  if (Gif.Ok && !WriteAll(Gif.Fd, Gif.Out, Gif.OutFill))
    GifFail(errno);
  Gif.OutFill = 0;
  return Gif.Ok;
}

// Adds bytes to the file; false once any step has failed.
bool PutBytes(const std::uint8_t* bytes, std::size_t size) {
  if (Gif.OutFill + size > sizeof Gif.Out && !FlushOut())
    return false;
  if (size > sizeof Gif.Out) {
    if (!WriteAll(Gif.Fd, bytes, size))
      GifFail(errno);
  } else {
    std::memcpy(Gif.Out + Gif.OutFill, bytes, size);
    Gif.OutFill += size;
  }
  return Gif.Ok;
}

// Ends the file, however far it got: the trailer, the rest of the bytes, the
// descriptor. True when every step since GifBegin succeeded.
bool FinishGif() {
  static const std::uint8_t Trailer[1] = {';'};
  PutBytes(Trailer, sizeof Trailer);
  Gif.Open = false;
  FlushOut();
  bool ok = CloseAfter(Gif.Fd, Gif.Ok);
  if (!Gif.Ok)
    errno = Gif.Cause;
  Gif.Fd = -1;
  return ok;
}

// The rectangle of a frame, in pixels of the display memory.
struct Box {
  int Left, Top, Right, Bottom; // inclusive
};

// The smallest box around the pixels that differ from the last frame; when
// none do, the top left pixel alone, so that the frame still counts.
Box ChangedBox(const std::uint8_t* display) {
  Box box = {DisplayWidth, DisplayHeight, -1, -1};
  for (int y = 0; y < DisplayHeight; y++) {
    const std::uint8_t* now = DisplayRow(display, y);
    const std::uint8_t* before = DisplayRow(Gif.Previous, y);
    if (std::memcmp(now, before, DisplayRowBytes) == 0)
      continue;
    int first = 0;
    while (now[first] == before[first])
      first++;
    int last = DisplayRowBytes - 1;
    while (now[last] == before[last])
      last--;
    int left = first * 8 + std::countl_zero(static_cast<std::uint8_t>(now[first] ^ before[first]));
    int right =
        last * 8 + 7 - std::countr_zero(static_cast<std::uint8_t>(now[last] ^ before[last]));
    if (box.Bottom < 0)
      box.Top = y;
    box.Bottom = y;
    if (left < box.Left)
      box.Left = left;
    if (right > box.Right)
      box.Right = right;
  }
  if (box.Bottom < 0)
    box = {0, 0, 0, 0};
  return box;
}

// The eight pixels of each byte as eight indices, the leftmost first.
struct PixelTable {
  std::uint8_t Of[256][8];
};
constexpr PixelTable MakePixelTable() {
  PixelTable t = {};
  for (int byte = 0; byte < 256; byte++)
    for (int bit = 0; bit < 8; bit++)
      t.Of[byte][bit] = static_cast<std::uint8_t>((byte >> (7 - bit)) & 1);
  return t;
}
constexpr PixelTable Pixels = MakePixelTable();

// The box of the display memory as an interlaced image of twice its rows:
// the file holds image rows 0, 8, 16 ..., then 4, 12 ..., then 2, 6 ...,
// then the odd ones, and image row r shows display row Top + r / 2. Coded
// so, the doubled rows make a smaller file than in their order (see
// gif_lzw.cpp). Into Gif.ImageData; gives its size.
std::size_t CodeImage(const std::uint8_t* display, Box box) {
  for (int y = box.Top; y <= box.Bottom; y++) {
    const std::uint8_t* bytes = DisplayRow(display, y);
    for (int i = 0; i < DisplayRowBytes; i++)
      std::memcpy(Gif.PixelRows[y] + 8 * i, Pixels.Of[bytes[i]], 8);
  }
  const int height = 2 * (box.Bottom - box.Top + 1);
  static constexpr int PassStart[4] = {0, 4, 2, 1};
  static constexpr int PassStep[4] = {8, 8, 4, 2};
  int count = 0;
  for (int pass = 0; pass < 4; pass++)
    for (int r = PassStart[pass]; r < height; r += PassStep[pass])
      Gif.ImageRows[count++] = Gif.PixelRows[box.Top + r / 2] + box.Left;
  return GifLzwImage(Gif.ImageRows, box.Right - box.Left + 1, height, Gif.ImageData);
}

// The image descriptor: the box in the file's pixels, no colour table of its
// own, interlaced (bit 6 of the last byte).
constexpr int DescriptorSize = 10;
void Describe(Box box, std::uint8_t* descriptor) {
  const int fields[4] = {box.Left, 2 * box.Top, box.Right - box.Left + 1,
                         2 * (box.Bottom - box.Top + 1)};
  descriptor[0] = ',';
  for (int i = 0; i < 4; i++) {
    descriptor[1 + 2 * i] = static_cast<std::uint8_t>(fields[i] & 0xFF);
    descriptor[2 + 2 * i] = static_cast<std::uint8_t>(fields[i] >> 8);
  }
  descriptor[9] = 0x40;
}

// The start of the file: GIF89a, the logical screen of 640 by 400 with a
// global table of two colours (black, white; bit 7 of the packed byte, one
// bit of colour resolution, background 0, no aspect ratio), and the
// application extension that browsers read, looping forever.
// clang-format off
constexpr std::uint8_t GifHead[] = {
    'G', 'I', 'F', '8', '9', 'a',
    DisplayWidth & 0xFF, DisplayWidth >> 8, (2 * DisplayHeight) & 0xFF, (2 * DisplayHeight) >> 8,
    0x80, 0, 0,
    0, 0, 0, 255, 255, 255,
    0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
// clang-format on

} // namespace

bool GifBegin(int fd, int delayCentiseconds) {
  if (Gif.Open) { // one GIF at a time
    CloseAfter(fd, false);
    errno = EBUSY;
    return false;
  }
  Gif.Open = true;
  Gif.Fd = fd;
  Gif.Delay = delayCentiseconds;
  Gif.Ok = true;
  Gif.Cause = 0;
  Gif.Frames = 0;
  Gif.OutFill = 0;
  bool ok = PutBytes(GifHead, sizeof GifHead);
  if (!ok)
    FinishGif();
  return ok;
}

// After the first frame, only the box that changed is written; the frames
// are not disposed of, so the rest of the picture stays as it was.
bool GifAddFrame(const std::uint8_t* display) {
  if (!Gif.Open || !Gif.Ok) {
    errno = Gif.Open ? Gif.Cause : EINVAL;
    return false;
  }
  Box box = Gif.Frames == 0 ? Box{0, 0, DisplayWidth - 1, DisplayHeight - 1} : ChangedBox(display);
  // The graphic control extension: not disposed of (1 in bits 2 to 4), no
  // user input, no transparent colour, the delay.
  const auto low = static_cast<std::uint8_t>(Gif.Delay & 0xFF);
  const auto high = static_cast<std::uint8_t>((Gif.Delay >> 8) & 0xFF);
  const std::uint8_t control[8] = {0x21, 0xF9, 4, 1 << 2, low, high, 0xFF, 0};
  std::uint8_t descriptor[DescriptorSize];
  Describe(box, descriptor);
  const std::size_t dataSize = CodeImage(display, box);
  bool ok = PutBytes(control, sizeof control) && PutBytes(descriptor, DescriptorSize) &&
            PutBytes(Gif.ImageData, dataSize);
  std::memcpy(Gif.Previous, display, DisplayBytes);
  Gif.Frames++;
  if (!ok)
    errno = Gif.Cause;
  return ok;
}

bool GifEnd() {
  if (!Gif.Open) {
    errno = EINVAL;
    return false;
  }
  return FinishGif();
}
