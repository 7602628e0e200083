// The window screen of a build without SDL2: it cannot be opened, and says
// why.

#include "platform/screens/screen.h"

namespace {

bool WindowOpen(const char** reason) {
  *reason = "this build of Ondra has no window screen (it was built without SDL2)";
  return false;
}

bool WindowStart(const char** reason) { return WindowOpen(reason); }
void WindowShow(const std::uint8_t*) {}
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
