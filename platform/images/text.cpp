// The picture as text to share: the braille cells that the terminal shows
// on a terminal of 80 columns whose cells are twice as high as they are wide,
// then the status line, in UTF-8 whatever the locale.

#include "platform/images/images.h"
#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/screens/terminal.h"

#include <string>

namespace {

constexpr int TextColumns = 80;

} // namespace

bool WriteText(int fd, const std::uint8_t* display, const char* statusRow) {
  // Rows to spare, so that the width decides the fit.
  PicturePlace place = PlacePicture(TextColumns, MaxTextRows, 0, 0, 0);
  std::string text;
  BrailleText(display, place.Columns, place.Rows, true, text);
  std::string status;
  StatusLineText(statusRow, TextColumns, true, status);
  text += status;
  text += '\n';
  return CloseAfter(fd, WriteAll(fd, text.data(), text.size()));
}
