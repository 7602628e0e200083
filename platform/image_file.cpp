// PBM, PNG and GIF files of the display memory.

#include "platform/files.h"

bool WritePbm(int, const std::uint8_t*) { return false; }
bool WritePng(int, const std::uint8_t*) { return false; }
bool GifBegin(int, int) { return false; }
bool GifAddFrame(const std::uint8_t*) { return false; }
bool GifEnd() { return false; }
