// The window screen of a build without SDL2: it says so when it is asked
// for, and auto passes it by.

#include "platform/screens/screen.h"

namespace {

bool WindowOpen(const char** note) {
  *note = "this build of Ondra has no window screen (it was built without SDL2); use the "
          "terminal or --output=FILE";
  return false;
}

bool WindowStart(const char** note) { return WindowOpen(note); }
void WindowShow(const std::uint8_t*, const char*) {}
bool WindowKeyWaiting() { return false; }
std::uint8_t WindowNextKey() { return 0; }
bool WindowBreakKeyed() { return false; }
void WindowTakePointer(int* dragX, int* dragY, int* wheel) { *dragX = *dragY = *wheel = 0; }
bool WindowStop(const char**) { return true; }
void WindowClose() {}

} // namespace

extern const Screen WindowScreen = {WindowOpen,        WindowStart,   WindowShow,
                                    WindowKeyWaiting,  WindowNextKey, WindowBreakKeyed,
                                    WindowTakePointer, WindowStop,    WindowClose};
