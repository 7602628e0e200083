// The iTerm2 inline-image renderer: the picture as a PNG file that the
// terminal shows over the picture's cells, one OSC 1337 sequence a frame.
// The image stands in its cells as text does: the next frame's image takes
// the old one's place, and leaving the alternate screen takes it away, so
// nothing is left to erase on the way out.
//
// The image is sent at the size of its place in pixels where the terminal
// says its cells' size: some terminals show a file at its own size whatever
// cells it is given, and none then scales it with a filter of its own.
// The picture's bits are fixed in size and live here; the PNG is made afresh
// for every frame.

#include "platform/screens/terminal.h"

#include "platform/images/images.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>

namespace {

// The picture at the size it is sent, and as a PNG.
struct ItermState {
  int X0[MaxItermSize] = {}; // the source pixels of each column
  int X1[MaxItermSize] = {};
  std::uint8_t Bits[MaxItermSize / 8 * MaxItermSize] = {};
  std::uint8_t Line[DisplayRowBytes] = {};
  std::string Png;
};
ItermState Iterm;

} // namespace

void RenderIterm(const std::uint8_t* display, int columns, int rows, int width, int height,
                 std::string& out) {
  if (columns <= 0 || rows <= 0)
    return;
  if (width > 0 && height > 0) {
    width = std::min(width, MaxItermSize);
    height = std::min(height, MaxItermSize);
    ScalePictureBits(display, width, height, Iterm.X0, Iterm.X1, Iterm.Line, Iterm.Bits);
  } else {
    width = DisplayWidth;
    height = PictureRows;
    for (int y = 0; y < PictureRows; y++)
      std::memcpy(Iterm.Bits + DisplayRowBytes * y, DisplayRow(display, y), DisplayRowBytes);
  }
  // Level 6, the default of zlib's scale: a smaller image to send is worth
  // the time.
  if (!EncodePng(Iterm.Bits, width, height, 1, 6, Iterm.Png))
    return;
  int size = static_cast<int>(Iterm.Png.size());
  out += SyncBegin;
  // The width and height in cells, the picture stretched to fill them; the
  // cursor asked to stay where it is (where the terminal ignores that, it
  // moves below the image, which the spare rows keep from scrolling).
  out += "\x1b]1337;File=inline=1;size=";
  AppendNumber(out, size);
  out += ";width=";
  AppendNumber(out, columns);
  out += ";height=";
  AppendNumber(out, rows);
  out += ";preserveAspectRatio=0;doNotMoveCursor=1:";
  AppendBase64(out, reinterpret_cast<const std::uint8_t*>(Iterm.Png.data()), size);
  out += '\a';
  out += SyncEnd;
}
