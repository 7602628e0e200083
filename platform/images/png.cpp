// PNG pictures made by libpng into memory: the files of the display memory
// (640 by 400, every row doubled, the shape a CGA screen had) and the
// terminal's kitty graphics (the picture at the size of its place).

#include "platform/images/images.h"
#include "platform/internal.h"
#include "platform/platform.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <png.h>

namespace {

// libpng reports a failure here; it ends in the setjmp of EncodeRows.
void PngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarned(png_structp, png_const_charp) {}

void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), size);
}
void FlushNothing(png_structp) {}

// Everything that the longjmp of a failure may cross lives here, so that no
// local object with a destructor stands between the setjmp and libpng.
bool EncodeRows(png_structp png, png_infop info, const std::uint8_t* bits, int width, int height,
                int repeat, int level, std::string* out) {
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_set_write_fn(png, out, AppendBytes, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width),
               static_cast<png_uint_32>(height * repeat), 1, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A wire-frame on black is mostly zero bytes, and a doubled row repeats the
  // one 80 bytes before it, which zlib's matching finds by itself: no filter
  // is both the smallest and the quickest here.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, level);
  png_write_info(png, info);
  const std::size_t rowBytes = static_cast<std::size_t>(width + 7) / 8;
  for (int y = 0; y < height; y++)
    for (int k = 0; k < repeat; k++)
      png_write_row(png, bits + rowBytes * static_cast<std::size_t>(y));
  png_write_end(png, nullptr);
  return true;
}

} // namespace

bool EncodePng(const std::uint8_t* bits, int width, int height, int repeat, int level,
               std::string& out) {
  out.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarned);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = info && EncodeRows(png, info, bits, width, height, repeat, level, &out);
  png_destroy_write_struct(&png, &info);
  if (!ok)
    errno = ENOMEM;
  return ok;
}

bool WritePng(int fd, const std::uint8_t* display) {
  // zlib's fastest level gives both the smallest and the quickest file here.
  static std::uint8_t rows[DisplayHeight * DisplayRowBytes];
  for (int y = 0; y < DisplayHeight; y++)
    std::memcpy(rows + DisplayRowBytes * y, DisplayRow(display, y), DisplayRowBytes);
  static std::string file;
  if (!EncodePng(rows, DisplayWidth, DisplayHeight, 2, 1, file))
    return CloseAfter(fd, false);
  return CloseAfter(fd, WriteAll(fd, file.data(), file.size()));
}
