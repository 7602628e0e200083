// The kitty graphics renderer: the picture as a PNG image placed over the
// terminal's cells for it, sent in base64 pieces. Two images take turns, so
// that the new one stands before the old one goes. Inside tmux each image
// is leased: it clears itself unless the next frame's replaces it in time.
//
// The picture's bits are fixed in size and live here; the PNG is made afresh
// for every frame.

#include "platform/screens/terminal.h"

#include "platform/images/images.h"
#include "platform/platform.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// The ids of the two images.
constexpr long KittyIds[2] = {6400192, 6400193};

// The image on the screen, and the picture at the size it is sent, and as a
// PNG.
struct KittyState {
  int Shown = -1;            // the index of the image on the screen
  int X0[DisplayWidth] = {}; // the source pixels of each column
  int X1[DisplayWidth] = {};
  std::uint8_t Bits[PictureRows * DisplayRowBytes] = {};
  std::uint8_t Line[DisplayRowBytes] = {};
  std::string Png;
};
KittyState Kitty;

// The image of the id given a second frame, wholly clear (a pixel of no
// colour on a clear canvas), which follows the picture after leaseMs and
// stays: an image that no newer one replaces in time takes itself away.
void LeaseKittyImage(std::string& out, long id, int leaseMs) {
  out += "\x1b_Ga=f,i=";
  AppendNumber(out, id);
  out += ",f=32,s=1,v=1,X=1,q=2;AAAAAA==\x1b\\\x1b_Ga=a,i=";
  AppendNumber(out, id);
  out += ",r=1,z=";
  AppendNumber(out, leaseMs);
  out += ",q=2\x1b\\\x1b_Ga=a,i=";
  AppendNumber(out, id);
  out += ",s=2,q=2\x1b\\";
}

// The command that takes the image of the id off the screen and frees its
// data, asking for no answer.
void DeleteKittyImage(std::string& out, long id) {
  out += "\x1b_Ga=d,d=I,i=";
  AppendNumber(out, id);
  out += ",q=2\x1b\\";
}

} // namespace

void RenderKitty(const std::uint8_t* display, int columns, int rows, int width, int height,
                 std::string& out, int leaseMs) {
  if (columns <= 0 || rows <= 0)
    return;
  // A place smaller than the picture gets the picture at its own size, since
  // the terminal's scaling would drop pixels; a larger one, or one of
  // unknown size, the picture as it is.
  if (width > 0 && height > 0 && (width < DisplayWidth || height < PictureRows)) {
    width = std::min(width, DisplayWidth);
    height = std::min(height, PictureRows);
    ScalePictureBits(display, width, height, Kitty.X0, Kitty.X1, Kitty.Line, Kitty.Bits);
  } else {
    width = DisplayWidth;
    height = PictureRows;
    for (int y = 0; y < PictureRows; y++)
      std::memcpy(Kitty.Bits + DisplayRowBytes * y, DisplayRow(display, y), DisplayRowBytes);
  }
  // Level 6, the default of zlib's scale: a smaller image to send is worth
  // the time.
  if (!EncodePng(Kitty.Bits, width, height, 1, 6, Kitty.Png))
    return;
  const std::uint8_t* png = reinterpret_cast<const std::uint8_t*>(Kitty.Png.data());
  int size = static_cast<int>(Kitty.Png.size());
  int next = Kitty.Shown == 0 ? 1 : 0;
  out += SyncBegin;
  // Base64 in chunks of 4096 characters, each from 3072 bytes.
  constexpr int Piece = 3072;
  for (int at = 0; at < size; at += Piece) {
    int piece = std::min(Piece, size - at);
    bool more = at + piece < size;
    out += "\x1b_G";
    if (at == 0) {
      out += "a=T,f=100,i=";
      AppendNumber(out, KittyIds[next]);
      out += ",c=";
      AppendNumber(out, columns);
      out += ",r=";
      AppendNumber(out, rows);
      out += ",C=1,q=2";
      if (more)
        out += ",m=1";
    } else {
      out += more ? "m=1,q=2" : "m=0,q=2";
    }
    out += ';';
    AppendBase64(out, png + at, piece);
    out += "\x1b\\";
  }
  if (leaseMs > 0)
    LeaseKittyImage(out, KittyIds[next], leaseMs);
  if (Kitty.Shown >= 0)
    DeleteKittyImage(out, KittyIds[Kitty.Shown]);
  Kitty.Shown = next;
  out += SyncEnd;
}

int KittyLeaseMs(int framesPerSecond) {
  return framesPerSecond > 0 ? std::max(1000, 3000 / framesPerSecond) : 1000;
}

void EraseKittyImage(std::string& out) {
  if (Kitty.Shown >= 0)
    DeleteKittyImage(out, KittyIds[Kitty.Shown]);
  Kitty.Shown = -1;
}
