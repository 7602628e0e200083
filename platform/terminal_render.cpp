// The terminal renderers: braille, ASCII, sixel and kitty graphics.

#include "platform/terminal.h"

void RenderBraille(const std::uint8_t*, int, int, int, int, bool, std::string&) {}
void ForgetBrailleCells() {}
void RenderSixel(const std::uint8_t*, int, int, std::string&) {}
void RenderKitty(const std::uint8_t*, int, int, std::string&) {}
