// The window screen of a build without SDL2: it says so when it is asked
// for, and auto passes it by.

#include "platform/screens/screen.h"

namespace {

bool Open(const char** note) {
  *note = "this build of Ondra has no window screen; use the terminal or --output=FILE";
  return false;
}
bool Start(const char** note) { return Open(note); }
void Show(const std::uint8_t*, const char*) {}
bool KeyWaiting() { return false; }
std::uint8_t NextKey() { return 0; }
bool BreakKeyed() { return false; }
void TakePointer(int* dragX, int* dragY, int* wheel) { *dragX = *dragY = *wheel = 0; }
bool Stop(const char**) { return true; }
void Close() {}

} // namespace

extern const Screen WindowScreen = {Open,       Start,       Show, KeyWaiting, NextKey,
                                    BreakKeyed, TakePointer, Stop, Close};
