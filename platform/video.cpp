// The video procedures: the display memory and its grid of characters, the
// mode, and the frames that the screen in use shows.

#include "platform/host.h"
#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/screens/screen.h"

#include <cstring>

std::uint8_t DisplayMemory[DisplayBytes];
char ConsoleGrid[ConsoleRows][ConsoleColumns];

namespace {

int Mode = 3;
long Frames = 0;

// The screen could not do what was asked: its note, and exit status 1.
[[noreturn]] void ScreenFailed(const char* note) {
  HostNote(note);
  EndProgram(1);
}

} // namespace

// The console's text goes out first: opening a window may wait on its
// display, and the break key or the bound of that wait ends the program
// without passing the console. A break while the screen was opened (the
// wait for a FIFO's reader) ends the run here, before any work is done.
void OpenScreen() {
  FlushConsole();
  OpenScreenInUse();
  PollBreak();
}

void SetVideoMode(int mode) {
  FlushConsole();
  const char* note = "";
  if (mode == 6 && Mode != 6) {
    const Screen& screen = ScreenInUse() != nullptr ? *ScreenInUse() : OpenScreenInUse();
    if (!screen.Start(&note))
      ScreenFailed(note);
    Mode = 6;
    Frames = 0;
    ResetPace();
    ResetKeyboard();
  } else if (mode == 3 && Mode == 6) {
    Mode = 3;
    if (ScreenInUse() != nullptr && !ScreenInUse()->Stop(&note))
      ScreenFailed(note);
  }
}

void ClearScreen() {
  std::memset(DisplayMemory, 0, sizeof DisplayMemory);
  std::memset(ConsoleGrid, ' ', sizeof ConsoleGrid);
}

void PresentFrame() {
  Frames++;
  if (ScreenInUse() != nullptr)
    ScreenInUse()->Show(DisplayMemory, ConsoleGrid[ConsoleRows - 1]);
}

int VideoMode() { return Mode; }

long FramesShown() { return Frames; }

void ResetVideo() {
  CloseScreen();
  ResetScreenChoice();
  Mode = 3;
  Frames = 0;
  std::memset(ConsoleGrid, ' ', sizeof ConsoleGrid);
}
