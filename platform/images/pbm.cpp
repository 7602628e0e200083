// The display memory as a binary PBM: P4, 640 by 200, a lit pixel a 1 bit,
// rows top to bottom.

#include "platform/images/images.h"
#include "platform/internal.h"
#include "platform/platform.h"

#include <cstring>

bool WritePbm(int fd, const std::uint8_t* display) {
  static constexpr char Header[] = "P4\n640 200\n";
  constexpr std::size_t HeaderSize = sizeof Header - 1;
  std::uint8_t file[HeaderSize + DisplayHeight * DisplayRowBytes];
  std::memcpy(file, Header, HeaderSize);
  for (int y = 0; y < DisplayHeight; y++)
    std::memcpy(file + HeaderSize + y * DisplayRowBytes, DisplayRow(display, y), DisplayRowBytes);
  return CloseAfter(fd, WriteAll(fd, file, sizeof file));
}
