// The null screen: shows nothing and has no pointer. The viewer runs on it
// until its frame limit; without one, Esc waits at the first frame, so that
// a run always ends.

#include "platform/internal.h"
#include "platform/screens/screen.h"

namespace {

bool EscRead = false;

bool Open(const char**) { return true; }
bool Start(const char**) {
  EscRead = false;
  return true;
}
void Show(const std::uint8_t*, const char*) {}
bool KeyWaiting() { return FrameLimit() == 0 && !EscRead; }
std::uint8_t NextKey() {
  if (!KeyWaiting())
    return 0;
  EscRead = true;
  return 27;
}
bool BreakKeyed() { return false; }
void TakePointer(int* dragX, int* dragY, int* wheel) { *dragX = *dragY = *wheel = 0; }
bool Stop(const char**) { return true; }
void Close() {}

} // namespace

extern const Screen NullScreen = {Open,       Start,       Show, KeyWaiting, NextKey,
                                  BreakKeyed, TakePointer, Stop, Close};
