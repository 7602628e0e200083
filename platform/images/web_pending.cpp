// The page's PNG and GIF writers, until they are built without their
// libraries: each says that it cannot write.

#include "platform/images/images.h"

#include <cerrno>

bool WritePng(int, const std::uint8_t*) {
  errno = ENOSYS;
  return false;
}

bool GifBegin(int, int) {
  errno = ENOSYS;
  return false;
}

bool GifAddFrame(const std::uint8_t*) { return false; }

bool GifEnd() { return false; }
