// The frame buffer and its way to the display memory.

#include "display/display.h"

#include <cstring>

std::uint8_t FrameBuffer[FrameBytes];

void ClearFrame() { std::memset(FrameBuffer, 0, sizeof FrameBuffer); }

void ShowFrame() {
  // Even rows go to bank 0, odd rows to bank 1; the status row (pixel rows
  // 192 to 199) and the bytes of no row are left alone.
  for (int k = 0; k < PictureRows / 2; k++) {
    std::memcpy(DisplayMemory + RowBytes * k, FrameBuffer + RowBytes * (2 * k), RowBytes);
    std::memcpy(DisplayMemory + 8192 + RowBytes * k, FrameBuffer + RowBytes * (2 * k + 1),
                RowBytes);
  }
  PresentFrame();
}
