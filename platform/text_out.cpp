// The console's bytes on their way to standard output: gathered in one
// buffer and handed to the host in large writes, with the cursor's column
// kept so that a late message can start on a fresh line.

#include "platform/host.h"
#include "platform/internal.h"

namespace {

constexpr int ScreenColumns = 80;

char OutBuffer[8192];
std::size_t OutLength = 0;

// CR goes to column 1, BS one left but not past it, and text passing column
// 80 wraps.
int CursorColumn = 1;

void TrackCursor(unsigned char c) {
  if (c == '\r') {
    CursorColumn = 1;
  } else if (c == '\n') {
    // one row down, same column
  } else if (c == 8) {
    if (CursorColumn > 1)
      CursorColumn--;
  } else if (++CursorColumn > ScreenColumns) {
    CursorColumn = 1;
  }
}

} // namespace

void PutTextBytes(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; i++) {
    if (OutLength == sizeof OutBuffer)
      FlushConsole();
    OutBuffer[OutLength++] = bytes[i];
    TrackCursor(static_cast<unsigned char>(bytes[i]));
  }
}

void FlushConsole() {
  if (OutLength > 0) {
    HostWrite(OutBuffer, OutLength);
    OutLength = 0;
  }
}

bool TextAtLineStart() { return CursorColumn == 1; }

void ResetTextOut() {
  OutLength = 0;
  CursorColumn = 1;
}
