// The pace of an interactive screen: at most --fps frames a second.

#include "platform/host.h"
#include "platform/internal.h"

namespace {

long Due = 0;

} // namespace

long NextFrameDue() {
  int framesPerSecond = FramesPerSecondChosen();
  if (framesPerSecond <= 0)
    return 0;
  long period = 1000 / framesPerSecond;
  long now = HostNowMs();
  if (Due == 0 || now - Due > period)
    Due = now; // late: start afresh rather than rush to catch up
  Due += period;
  return Due;
}

void ResetPace() { Due = 0; }
