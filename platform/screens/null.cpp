// The null screen: shows nothing and has no pointer. The viewer runs on it
// until its frame limit; without one, Esc waits at the first frame, so that
// a run always ends.

#include "platform/internal.h"
#include "platform/screens/screen.h"

namespace {

bool EscRead = false;

bool NullOpen(const char**) { return true; }
bool NullStart(const char**) {
  EscRead = false;
  return true;
}
void NullShow(const std::uint8_t*, const char*) {}
bool NullKeyWaiting() { return FrameLimit() == 0 && !EscRead; }
std::uint8_t NullNextKey() {
  if (!NullKeyWaiting())
    return 0;
  EscRead = true;
  return EscKey;
}
bool NullBreakKeyed() { return false; }
void NullTakePointer(int* dragX, int* dragY, int* wheel) { *dragX = *dragY = *wheel = 0; }
bool NullStop(const char**) { return true; }
void NullClose() {}

} // namespace

extern const Screen NullScreen = {NullOpen,        NullStart,   NullShow,
                                  NullKeyWaiting,  NullNextKey, NullBreakKeyed,
                                  NullTakePointer, NullStop,    NullClose};
