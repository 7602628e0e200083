// The window screen of a build without SDL2: it says so when it is asked
// for, and auto passes it by.

#include "platform/screens/screen.h"

namespace {

bool NoWindowOpen(const char** note) {
  *note = "this build of Ondra has no window screen (it was built without SDL2); use the "
          "terminal or --output=FILE";
  return false;
}
bool NoWindowStart(const char** note) { return NoWindowOpen(note); }
void NoWindowShow(const std::uint8_t*, const char*) {}
bool NoWindowKeyWaiting() { return false; }
std::uint8_t NoWindowNextKey() { return 0; }
bool NoWindowBreakKeyed() { return false; }
void NoWindowTakePointer(int* dragX, int* dragY, int* wheel) { *dragX = *dragY = *wheel = 0; }
bool NoWindowStop(const char**) { return true; }
void NoWindowClose() {}

} // namespace

extern const Screen WindowScreen = {NoWindowOpen,        NoWindowStart,   NoWindowShow,
                                    NoWindowKeyWaiting,  NoWindowNextKey, NoWindowBreakKeyed,
                                    NoWindowTakePointer, NoWindowStop,    NoWindowClose};
