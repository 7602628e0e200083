// Ondra in a real kitty, on an X server of the test's own (Xvfb, drawn by
// Mesa's software OpenGL), alone and with tmux between them. The program
// asks the terminal what it can show and must choose kitty's graphics; the
// window, read back pixel by pixel, must show the image of one view of the
// surface at the place of the fit, as kitty scales the image that the
// renderer sends over the place's cells, with the status line as text on the
// bottom row. Inside tmux the picture goes through tmux's passthrough, or,
// with the passthrough off, comes as braille. Each way out (Esc, Ctrl-C,
// SIGTERM) gives the shell its screen and modes back with no image left on
// it. The screen's text comes from kitty itself, through its remote control
// on a socket in the test's folder.

#include <gtest/gtest.h>

#ifdef ONDRA_HAS_WINDOW

#include "app/app.h"
#include "display/display_internal.h"
#include "platform/images/images.h"
#include "platform/platform.h"
#include "platform/screens/terminal.h"
#include "surface/surface.h"
#include "tests/child.h"
#include "tests/temp_folder.h"
#include "tests/test_host.h"
#include "tests/xvfb.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <png.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
const char KittyPath[] = "/usr/bin/kitty";
const char TmuxPath[] = "/usr/bin/tmux";
const char DemoStatus[] = "eXit \xe2\x86\x90\xe2\x86\x92rot \xe2\x86\x91\xe2\x86\x93"
                          "elev(20) PgUp/Dn exag(1.0) x 0.30 y 0.20 sz 1.00 f -0.13/0.25";
constexpr std::uint32_t White = 0xFFFFFF;
constexpr std::uint32_t Black = 0x000000;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A kitty of the test's own on its own Xvfb, its settings from a file of the
// test's folder alone, its shell running a script that writes its pid and
// Ondra's into the folder. On the way out, also after a failed assertion,
// Ondra is ended by its pid, then kitty (and with it the shell), then the X
// server; then the folder goes.
struct Kitty {
  TempFolder Folder;
  XServer Server;
  Child Terminal;
  XWindow Window = 0;
  int CellWidth = 0, CellHeight = 0;

  ~Kitty() {
    if (Terminal.Pid <= 0)
      return;
    pid_t ondra = PidIn(Folder.File("ondra"));
    if (ondra > 0 && IsOndra(ondra))
      EndProcess(ondra);
    EndChild(Terminal);
  }
  std::string Socket() const { return "unix:" + Folder.File("kitty.socket"); }
};

// The shell's script: Ondra again after every Enter, on a cleared screen;
// the terminal's modes are read before the first run and after each, and
// the status of each is written to the screen and into the folder.
std::string LoopScript() {
  return "echo $$ > shell; stty -g > before; while :; do rm -f status; ( echo $BASHPID > ondra; "
         "exec " +
         std::string(ONDRA_BINARY) +
         " ); s=$?; echo EXIT=$s; stty -g > after; echo $s > status; read -r line; rm -f after; "
         "printf '\\033[H\\033[2J'; done";
}

// Starts kitty at columns x rows cells, black on white, no padding (its
// cells from the window's top left), a fixed font, nothing of the person's
// settings read, and the remote control on a socket of the folder; its
// shell runs the script through the words of inside where there are any
// (a multiplexer). skip is set, with the reason in error, where kitty
// cannot draw (no OpenGL 3.3).
bool StartKitty(Kitty& kitty, int columns, int rows, const std::vector<std::string>& inside,
                std::string& error, bool& skip) {
  skip = false;
  if (!StartXServer(kitty.Server, 1280, 1024, error))
    return false;
  const std::string& folder = kitty.Folder.Path;
  const std::string conf = kitty.Folder.File("kitty.conf");
  std::ofstream(conf) << "font_family DejaVu Sans Mono\n"
                         "font_size 10.0\n"
                         "remember_window_size no\n"
                         "initial_window_width "
                      << columns
                      << "c\n"
                         "initial_window_height "
                      << rows
                      << "c\n"
                         "window_padding_width 0\n"
                         "placement_strategy top-left\n"
                         "hide_window_decorations yes\n"
                         "foreground #000000\n"
                         "background #ffffff\n"
                         "cursor_blink_interval 0\n"
                         "enable_audio_bell no\n"
                         "update_check_interval 0\n"
                         "shell_integration disabled\n"
                         "allow_remote_control yes\n"
                         "confirm_os_window_close 0\n"
                         "linux_display_server x11\n"
                         "sync_to_monitor no\n"
                         "resize_debounce_time 0\n";
  std::vector<std::string> args = {
      KittyPath, "--config",     conf, "--listen-on",      kitty.Socket(),   "--title",
      "ondra",   "/usr/bin/env", "-i", "TERM=xterm-kitty", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
  args.insert(args.end(), inside.begin(), inside.end());
  for (const char* word : {"/bin/bash", "--norc", "--noprofile", "-c"})
    args.push_back(word);
  args.push_back(LoopScript());
  std::string log = kitty.Folder.File("kitty.log");
  Launch launch;
  launch.Words = args;
  // Its own folders for everything kitty reads or keeps, and Mesa's
  // software renderer, which Xvfb's GLX needs.
  launch.Environment = {"DISPLAY=" + DisplayName(kitty.Server),
                        "PATH=/usr/bin:/bin",
                        "HOME=" + folder,
                        "KITTY_CONFIG_DIRECTORY=" + folder,
                        "XDG_CONFIG_HOME=" + folder,
                        "XDG_CACHE_HOME=" + folder,
                        "XDG_RUNTIME_DIR=" + folder,
                        "LIBGL_ALWAYS_SOFTWARE=1",
                        "LC_ALL=C.UTF-8"};
  launch.Folder = folder;
  launch.Out = Stream::File;
  launch.OutFile = log;
  launch.Err = Stream::Merged;
  launch.Gentle = true;
  if (!StartChild(launch, kitty.Terminal)) {
    error = "cannot start kitty";
    return false;
  }
  // Up to ten seconds for the window, no longer than kitty runs.
  for (int i = 0; i < 100 && kitty.Window == 0 && !ChildEnded(kitty.Terminal, 0, false); i++)
    kitty.Window = FindWindowOf(kitty.Server, kitty.Terminal.Pid, 100);
  if (kitty.Window == 0) {
    std::string said = Slurp(log);
    skip = said.find("OpenGL") != std::string::npos || said.find("GLX") != std::string::npos ||
           said.find("GLFW") != std::string::npos;
    error = "no kitty window appeared: " + said;
    return false;
  }
  // Kitty may make the window a pixel larger than its cells; the cells
  // stand at its top left.
  int width = 0, height = 0;
  WindowSize(kitty.Server, kitty.Window, &width, &height);
  kitty.CellWidth = width / columns;
  kitty.CellHeight = height / rows;
  if (kitty.CellWidth == 0 || kitty.CellHeight == 0 || width % columns > 1 || height % rows > 1) {
    error = "the window is not the cells asked for: " + std::to_string(width) + " x " +
            std::to_string(height);
    return false;
  }
  FocusWindow(kitty.Server, kitty.Window);
  return true;
}

// The size of the shell's terminal, "rows columns", as stty reads it.
std::string ShellTerminalSize(const Kitty& kitty) {
  pid_t shell = PidIn(kitty.Folder.File("shell"));
  if (shell <= 0)
    return "";
  return RunChild("stty", {"-F", "/proc/" + std::to_string(shell) + "/fd/0", "size"}).Out;
}

// The screen's text as kitty has it, one string a row, trailing blanks cut.
std::vector<std::string> ScreenText(const Kitty& kitty) {
  Launch launch;
  launch.Words = {KittyPath, "@", "--to", kitty.Socket(), "get-text"};
  launch.Environment = {"PATH=/usr/bin:/bin", "HOME=" + kitty.Folder.Path, "LC_ALL=C.UTF-8"};
  std::string text = RunChild(launch, 10000).Out;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

std::string Base64Decoded(const std::string& text) {
  static const std::string Alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    std::size_t value = Alphabet.find(c);
    if (value == std::string::npos)
      break; // the padding
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

// The image that the renderer sends for the view over the place, as kitty
// shows it over the place's pixels: each pixel of the place the image pixel
// under its centre (the terminal's nearest-neighbour scaling). 1 for lit, 0
// for black, Either where the centre falls on the edge between two image
// pixels that differ (the GPU's rounding takes either); row by row; empty
// when the image does not decode.
using Bits = std::vector<std::uint8_t>;
constexpr std::uint8_t Either = 2;

// The image pixels under the centre of pixel i of count, the image being
// size pixels: one, or the two beside an edge that the centre (nearly)
// meets.
struct Under {
  int First, Last;
};
Under UnderCentre(int i, int count, int size) {
  double at = (i + 0.5) * size / count;
  int under = static_cast<int>(at);
  double off = at - under;
  if (off < 1e-3 && under > 0)
    return {under - 1, under};
  if (off > 1 - 1e-3 && under + 1 < size)
    return {under, under + 1};
  return {under, under};
}

Bits KittyView(const Display& view, const PicturePlace& place, int cellWidth, int cellHeight) {
  const int width = place.Columns * cellWidth, height = place.Rows * cellHeight;
  std::string out;
  RenderKitty(view.data(), place.Columns, place.Rows, width, height, out);
  // The payloads of the image's pieces, in order (the deletion has none).
  std::string base64;
  for (std::size_t at = out.find("\x1b_G"); at != std::string::npos;
       at = out.find("\x1b_G", at + 1)) {
    std::size_t semi = out.find(';', at), end = out.find("\x1b\\", at);
    if (semi != std::string::npos && semi < end)
      base64 += out.substr(semi + 1, end - semi - 1);
  }
  std::string file = Base64Decoded(base64);
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, file.data(), file.size()))
    return {};
  png.format = PNG_FORMAT_GRAY;
  std::vector<std::uint8_t> gray(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, gray.data(), 0, nullptr))
    return {};
  const int sentWidth = static_cast<int>(png.width), sentHeight = static_cast<int>(png.height);
  Bits bits(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; y++) {
    Under rows = UnderCentre(y, height, sentHeight);
    for (int x = 0; x < width; x++) {
      Under columns = UnderCentre(x, width, sentWidth);
      std::uint8_t bit = 3; // none seen yet
      for (int sy = rows.First; sy <= rows.Last; sy++) {
        for (int sx = columns.First; sx <= columns.Last; sx++) {
          std::uint8_t lit = gray[static_cast<std::size_t>(sy) * sentWidth + sx] == 255;
          bit = bit == 3 || bit == lit ? lit : Either;
        }
      }
      bits[static_cast<std::size_t>(y) * width + x] = bit;
    }
  }
  return bits;
}

std::vector<Bits> KittyViews(const std::vector<Display>& views, const PicturePlace& place,
                             int cellWidth, int cellHeight) {
  std::vector<Bits> images;
  for (const Display& view : views) {
    Bits bits = KittyView(view, place, cellWidth, cellHeight);
    if (bits.empty())
      return {};
    images.push_back(std::move(bits));
  }
  return images;
}

// The cells that Ondra has: the whole terminal, or its pane of tmux's. The
// top left cell, from 1, and the size.
struct Cells {
  int Column, Row, Columns, Rows;
};
Cells Whole(int columns, int rows) { return {1, 1, columns, rows}; }

// Which view the window shows over the place (-1 for none), the fewest
// pixels of the place that differ from a view, and the pixels outside it,
// within Ondra's cells above their status row, that are not the terminal's
// white.
struct Shown {
  int View = -1;
  long Fewest = -1;
  long Stray = 0;
};

Shown Compare(const Picture& picture, const std::vector<Bits>& views, const PicturePlace& place,
              int cellWidth, int cellHeight, const Cells& own) {
  Shown result;
  const int left = (place.Column - 1) * cellWidth, top = (place.Row - 1) * cellHeight;
  const int width = place.Columns * cellWidth, height = place.Rows * cellHeight;
  const int ownLeft = (own.Column - 1) * cellWidth, ownTop = (own.Row - 1) * cellHeight;
  const int ownRight = std::min(picture.Width, ownLeft + own.Columns * cellWidth);
  const int ownBottom = std::min(picture.Height, ownTop + (own.Rows - 1) * cellHeight);
  Bits shown(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 2);
  for (int y = ownTop; y < ownBottom; y++) {
    for (int x = ownLeft; x < ownRight; x++) {
      std::uint32_t pixel = picture.At(x, y);
      bool inside = x >= left && x < left + width && y >= top && y < top + height;
      if (!inside)
        result.Stray += pixel != White;
      else if (pixel == White || pixel == Black)
        shown[static_cast<std::size_t>(y - top) * width + (x - left)] = pixel == White;
    }
  }
  for (std::size_t v = 0; v < views.size(); v++) {
    long differ = 0;
    for (std::size_t i = 0; i < shown.size(); i++)
      differ += views[v][i] != Either && shown[i] != views[v][i];
    if (result.Fewest < 0 || differ < result.Fewest)
      result.Fewest = differ;
    if (differ == 0 && result.View < 0)
      result.View = static_cast<int>(v);
  }
  return result;
}

// Waits (up to ten seconds) until the window shows one of the views at the
// place and nothing else in Ondra's cells above their status row.
Shown WaitForView(Kitty& kitty, const std::vector<Bits>& views, const PicturePlace& place,
                  const Cells& own) {
  Shown result;
  for (int i = 0; i < 50; i++) {
    Picture picture;
    if (GrabWindow(kitty.Server, kitty.Window, picture) &&
        picture.Height >= (own.Row - 1 + own.Rows) * kitty.CellHeight) {
      result = Compare(picture, views, place, kitty.CellWidth, kitty.CellHeight, own);
      if (result.View >= 0 && result.Stray == 0)
        return result;
    }
    Sleep(200);
  }
  return result;
}

// The pixels of the terminal's black from (x0, y0) up to (x1, y1).
long BlackIn(const Picture& picture, int x0, int y0, int x1, int y1) {
  long black = 0;
  for (int y = y0; y < std::min(y1, picture.Height); y++)
    for (int x = x0; x < std::min(x1, picture.Width); x++)
      black += picture.At(x, y) == Black;
  return black;
}

// The view that the window shows once an image's lease inside tmux (a
// second at the usual pace) has run out since the picture was seen: -1
// when none.
int ViewAfterALease(Kitty& kitty, const std::vector<Bits>& views, const PicturePlace& place,
                    const Cells& own) {
  Sleep(KittyLeaseMs(20) + 500);
  Picture picture;
  if (!GrabWindow(kitty.Server, kitty.Window, picture))
    return -1;
  return Compare(picture, views, place, kitty.CellWidth, kitty.CellHeight, own).View;
}

// Pixels that are not the terminal's white from the row given (from 0)
// down: what a picture left behind below the shell's text.
long DarkFromRow(Kitty& kitty, int row) {
  Picture picture;
  if (!GrabWindow(kitty.Server, kitty.Window, picture))
    return -1;
  long dark = 0;
  for (int y = row * kitty.CellHeight; y < picture.Height; y++)
    for (int x = 0; x < picture.Width; x++)
      dark += picture.At(x, y) != White;
  return dark;
}

// The demo's status line as a terminal columns wide shows it: its first
// columns characters, without the blanks at the end.
std::string StatusCut(int columns) {
  std::string status = DemoStatus;
  std::size_t at = 0;
  for (int c = 0; c < columns && at < status.size(); c++)
    do
      at++;
    while (at < status.size() && (status[at] & 0xC0) == 0x80);
  status.erase(at);
  status.erase(status.find_last_not_of(' ') + 1);
  return status;
}

// The status line on the bottom row of a terminal columns wide, waited for
// (it follows the picture).
bool WaitForStatus(const Kitty& kitty, int columns, int rows, std::vector<std::string>& lines) {
  for (int i = 0; i < 100; i++, Sleep(100)) {
    lines = ScreenText(kitty);
    if (static_cast<int>(lines.size()) == rows && lines.back() == StatusCut(columns))
      return true;
  }
  return false;
}

// Whether the screen's rows above the bottom one hold braille cells.
bool BrailleShown(const std::vector<std::string>& lines) {
  for (std::size_t r = 0; r + 1 < lines.size(); r++)
    for (const char* cells : {"\xe2\xa0", "\xe2\xa1", "\xe2\xa2", "\xe2\xa3"})
      if (lines[r].find(cells) != std::string::npos)
        return true;
  return false;
}

// A way out of the program, and the status the shell sees.
struct WayOut {
  const char* Name;
  std::vector<std::string> Keys; // pressed together; none: SIGTERM
  int Status;
};

// Ends the run the way given, and checks what the shell gets back: the
// status, its modes as before, its screen (the banner, the countdown, the
// exit's line) with nothing below the cursor's row, columns wide.
void EndAndExpectShellBack(Kitty& kitty, int columns, const WayOut& way) {
  pid_t ondra = PidIn(kitty.Folder.File("ondra"));
  ASSERT_TRUE(ondra > 0 && IsOndra(ondra));
  if (way.Keys.empty())
    kill(ondra, SIGTERM);
  else
    PressKeys(kitty.Server, way.Keys);
  // The shell writes the status once Ondra has ended; none at all means
  // that Ondra is still running, which no status may pass for.
  std::string status;
  for (int i = 0; i < 200 && status.empty(); i++, Sleep(50))
    status = Slurp(kitty.Folder.File("status"));
  ASSERT_FALSE(status.empty()) << "no status: Ondra did not end";
  EXPECT_EQ(status, std::to_string(way.Status) + "\n");
  EXPECT_EQ(Slurp(kitty.Folder.File("after")), Slurp(kitty.Folder.File("before")));
  const std::string exit = "EXIT=" + std::to_string(way.Status);
  std::vector<std::string> lines;
  for (int i = 0; i < 50; i++, Sleep(100)) {
    lines = ScreenText(kitty);
    if (std::find(lines.begin(), lines.end(), exit) != lines.end())
      break;
  }
  ASSERT_GE(lines.size(), 4u) << Joined(lines);
  EXPECT_EQ(lines[0], "Ondra v0.1  Halvard  April 91") << Joined(lines);
  EXPECT_EQ(lines[2].rfind("Computing F (   0 left).", 0), 0u) << Joined(lines);
  auto exitLine = std::find(lines.begin(), lines.end(), exit);
  ASSERT_NE(exitLine, lines.end()) << Joined(lines);
  for (auto line = exitLine + 1; line != lines.end(); ++line)
    EXPECT_EQ(*line, "") << Joined(lines);
  // The rows that the lines take down to the exit's (kitty gives a line
  // that wraps whole); the cursor's is the one after them.
  int cursorRow = 0;
  for (auto line = lines.begin(); line <= exitLine; ++line) {
    long characters =
        std::count_if(line->begin(), line->end(), [](char c) { return (c & 0xC0) != 0x80; });
    cursorRow += std::max(1, static_cast<int>((characters + columns - 1) / columns));
  }
  long dark = -1;
  for (int i = 0; i < 20 && dark != 0; i++, Sleep(100))
    dark = DarkFromRow(kitty, cursorRow + 1);
  EXPECT_EQ(dark, 0) << "pixels of the picture left on the shell's screen";
}

class KittyScreen : public testing::Test {
protected:
  void SetUp() override {
    if (access(KittyPath, X_OK) != 0)
      GTEST_SKIP() << "kitty is not installed (tools/setup.sh installs it)";
  }
};

// The runs after the first come after the window has been resized, so that
// each size of place meets its image: smaller than the picture both ways
// (the image sent at the place's size), and larger (sent as it is, for
// kitty to enlarge).
TEST_F(KittyScreen, ShowsTheKittyPictureOfAViewAndEachWayOutTakesItAway) {
  struct Run {
    WayOut Way;
    int Columns, Rows;
  };
  const Run runs[] = {
      {{"Esc, 80 x 24: enlarged downwards", {"Escape"}, 0}, 80, 24},
      {{"Ctrl-C, 40 x 12: reduced both ways", {"Control_L", "c"}, 255}, 40, 12},
      {{"SIGTERM, 100 x 30: enlarged both ways", {}, 128 + SIGTERM}, 100, 30},
  };
  const std::vector<Display> views = DemoViews();
  ASSERT_EQ(views.size(), 72u);
  Kitty kitty;
  std::string error;
  bool skip = false;
  if (!StartKitty(kitty, runs[0].Columns, runs[0].Rows, {}, error, skip)) {
    if (skip)
      GTEST_SKIP() << "kitty cannot draw here (it needs OpenGL 3.3): " << error;
    FAIL() << error;
  }
  for (const Run& run : runs) {
    SCOPED_TRACE(run.Way.Name);
    if (&run != &runs[0]) {
      ResizeWindow(kitty.Server, kitty.Window, run.Columns * kitty.CellWidth,
                   run.Rows * kitty.CellHeight);
      // The next run starts once the shell's terminal has the new size.
      const std::string size = std::to_string(run.Rows) + " " + std::to_string(run.Columns) + "\n";
      for (int i = 0; i < 100 && ShellTerminalSize(kitty) != size; i++)
        Sleep(20);
      ASSERT_EQ(ShellTerminalSize(kitty), size);
      PressKeys(kitty.Server, {"Return"}); // the next run, at the new size
    }
    std::vector<std::string> lines;
    ASSERT_TRUE(WaitForStatus(kitty, run.Columns, run.Rows, lines))
        << Joined(lines) << Slurp(kitty.Folder.File("kitty.log"));
    // Kitty takes no sixel and names itself as none that shows iTerm2
    // images: the picture is no text, and the status line is.
    for (std::size_t r = 0; r + 1 < lines.size(); r++)
      EXPECT_EQ(lines[r], "") << "row " << r + 1;
    PicturePlace place =
        FitPictureInCells(run.Columns, run.Rows, kitty.CellWidth, kitty.CellHeight, 1);
    ASSERT_FALSE(place.TooSmall);
    const std::vector<Bits> images = KittyViews(views, place, kitty.CellWidth, kitty.CellHeight);
    ASSERT_EQ(images.size(), 72u);
    PressKeys(kitty.Server, {"Right"}); // the spin stops: one view of the 72
    Shown shown = WaitForView(kitty, images, place, Whole(run.Columns, run.Rows));
    EXPECT_GE(shown.View, 0) << "fewest pixels differing from a view: " << shown.Fewest;
    EXPECT_EQ(shown.Stray, 0) << "pixels outside the picture";
    EndAndExpectShellBack(kitty, run.Columns, run.Way);
  }
}

// A tmux server of the test's own, its socket in the folder, which kitty's
// shell runs in; ended by that socket before the folder goes, also after a
// failed assertion.
struct TmuxServer {
  std::string Tmux; // tmux and its socket, for the test's commands
  explicit TmuxServer(const std::string& folder)
      : Tmux("env -i PATH=/usr/bin:/bin tmux -S " + folder + "/socket") {}
  ~TmuxServer() { Command("kill-server 2>/dev/null"); }
  std::string Command(const std::string& words) const {
    return RunChild("sh", {"-c", Tmux + " " + words}).Out;
  }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;
};

// Ondra in tmux in kitty. With tmux's passthrough on, it asks kitty through
// it and shows kitty's picture where the pane's cursor puts it, and takes
// it away when tmux shows another window and draws it again on coming back;
// with the passthrough off, braille, which tmux draws. In each, Esc, Ctrl-C
// and SIGTERM give the shell its terminal and its screen back with no image
// left.
void ExpectInsideTmux(bool passthrough) {
  if (access(TmuxPath, X_OK) != 0)
    GTEST_SKIP() << "tmux is not installed (tools/setup.sh installs it)";
  const int columns = 80, rows = 24;
  const std::vector<Display> views = DemoViews();
  ASSERT_EQ(views.size(), 72u);
  const WayOut ways[] = {
      {"Esc", {"Escape"}, 0}, {"Ctrl-C", {"Control_L", "c"}, 255}, {"SIGTERM", {}, 128 + SIGTERM}};
  Kitty kitty;
  TmuxServer tmux(kitty.Folder.Path);
  const std::string conf = kitty.Folder.File("tmux.conf");
  std::ofstream(conf) << "set -g allow-passthrough " << (passthrough ? "on" : "off")
                      << "\nset -g status off\nset -s escape-time 10\n";
  std::string error;
  bool skip = false;
  if (!StartKitty(kitty, columns, rows,
                  {TmuxPath, "-S", kitty.Folder.File("socket"), "-f", conf, "new-session"}, error,
                  skip)) {
    if (skip)
      GTEST_SKIP() << "kitty cannot draw here (it needs OpenGL 3.3): " << error;
    FAIL() << error;
  }
  PicturePlace place = FitPictureInCells(columns, rows, kitty.CellWidth, kitty.CellHeight, 1);
  const std::vector<Bits> images = KittyViews(views, place, kitty.CellWidth, kitty.CellHeight);
  ASSERT_EQ(images.size(), 72u);
  for (const WayOut& way : ways) {
    SCOPED_TRACE(way.Name);
    std::vector<std::string> lines;
    ASSERT_TRUE(WaitForStatus(kitty, columns, rows, lines))
        << Joined(lines) << Slurp(kitty.Folder.File("kitty.log"));
    PressKeys(kitty.Server, {"Right"}); // the spin stops: one view of the 72
    if (passthrough) {
      Shown shown = WaitForView(kitty, images, place, Whole(columns, rows));
      EXPECT_GE(shown.View, 0) << "fewest pixels differing from a view: " << shown.Fewest;
      EXPECT_EQ(shown.Stray, 0) << "pixels outside the picture";
      lines = ScreenText(kitty);
      for (std::size_t r = 0; r + 1 < lines.size(); r++)
        EXPECT_EQ(lines[r], "") << "row " << r + 1;
      if (std::string(way.Name) == "Esc") {
        // Another window of tmux shown in place of this one: no picture
        // over it; then this one again: the picture back whole.
        tmux.Command("new-window");
        long dark = -1;
        for (int i = 0; i < 50 && dark != 0; i++, Sleep(100))
          dark = DarkFromRow(kitty, 1);
        EXPECT_EQ(dark, 0) << "the other window shows the picture";
        tmux.Command("select-window -t :0");
        shown = WaitForView(kitty, images, place, Whole(columns, rows));
        EXPECT_GE(shown.View, 0) << "again: fewest pixels differing: " << shown.Fewest;
        EXPECT_EQ(shown.Stray, 0) << "again: pixels outside the picture";
        // Each frame's image replaces the last before it clears itself.
        EXPECT_GE(ViewAfterALease(kitty, images, place, Whole(columns, rows)), 0)
            << "the picture went";
      }
    } else {
      for (int i = 0; i < 50 && !BrailleShown(lines); i++, Sleep(100))
        lines = ScreenText(kitty);
      EXPECT_TRUE(BrailleShown(lines)) << Joined(lines);
    }
    EndAndExpectShellBack(kitty, columns, way);
    EXPECT_EQ(tmux.Command("display -p '#{alternate_on} #{cursor_flag} #{mouse_button_flag} "
                           "#{mouse_sgr_flag}'"),
              "0 1 0 0\n");
    PressKeys(kitty.Server, {"Return"}); // the next run
  }
}

TEST_F(KittyScreen, InsideTmuxWithThePassthroughOnThePictureGoesThroughIt) {
  ExpectInsideTmux(true);
}

TEST_F(KittyScreen, InsideTmuxWithThePassthroughOffItIsBraille) { ExpectInsideTmux(false); }

// In a pane of its own, below and right of tmux's others, the picture
// stands over the pane's cells alone, where tmux's cursor moves put it: the
// pane's own fit, at the pane's place on the terminal. Esc takes it away.
TEST_F(KittyScreen, InsideAPaneOfTmuxThePictureStandsOverThePane) {
  if (access(TmuxPath, X_OK) != 0)
    GTEST_SKIP() << "tmux is not installed (tools/setup.sh installs it)";
  const int columns = 80, rows = 24;
  Kitty kitty;
  TmuxServer tmux(kitty.Folder.Path);
  const std::string conf = kitty.Folder.File("tmux.conf");
  std::ofstream(conf) << "set -g allow-passthrough on\nset -g status off\nset -s escape-time 10\n";
  std::string error;
  bool skip = false;
  if (!StartKitty(kitty, columns, rows,
                  {TmuxPath, "-S", kitty.Folder.File("socket"), "-f", conf, "new-session",
                   "/bin/sh", ";", "split-window", "-v", "-l", "15", "/bin/sh", ";", "split-window",
                   "-h", "-l", "45"},
                  error, skip)) {
    if (skip)
      GTEST_SKIP() << "kitty cannot draw here (it needs OpenGL 3.3): " << error;
    FAIL() << error;
  }
  // The pane that the last split made, where Ondra runs.
  Cells pane = {};
  std::string geometry;
  for (int i = 0; i < 100 && PidIn(kitty.Folder.File("ondra")) <= 0; i++)
    Sleep(20);
  geometry = tmux.Command("display -p '#{pane_left} #{pane_top} #{pane_width} #{pane_height}'");
  ASSERT_EQ(std::sscanf(geometry.c_str(), "%d %d %d %d", &pane.Column, &pane.Row, &pane.Columns,
                        &pane.Rows),
            4)
      << geometry;
  pane.Column++;
  pane.Row++;
  ASSERT_GT(pane.Column, 1) << geometry;
  ASSERT_GT(pane.Row, 1) << geometry;
  PicturePlace place =
      FitPictureInCells(pane.Columns, pane.Rows, kitty.CellWidth, kitty.CellHeight, 1);
  ASSERT_FALSE(place.TooSmall);
  place.Column += pane.Column - 1;
  place.Row += pane.Row - 1;
  const std::vector<Display> views = DemoViews();
  ASSERT_EQ(views.size(), 72u);
  const std::vector<Bits> images = KittyViews(views, place, kitty.CellWidth, kitty.CellHeight);
  ASSERT_EQ(images.size(), 72u);
  Shown shown = WaitForView(kitty, images, place, pane);
  EXPECT_GE(shown.View, 0) << "fewest pixels differing from a view: " << shown.Fewest << "\n"
                           << Slurp(kitty.Folder.File("kitty.log"));
  EXPECT_EQ(shown.Stray, 0) << "pixels of the pane outside the picture";
  // Nothing of it over the other panes, whose cells hold a prompt and
  // tmux's borders at most: far less black than the picture has.
  const long area =
      static_cast<long>(place.Columns) * kitty.CellWidth * place.Rows * kitty.CellHeight;
  Picture picture;
  ASSERT_TRUE(GrabWindow(kitty.Server, kitty.Window, picture));
  const int paneLeft = (pane.Column - 1) * kitty.CellWidth;
  const int paneTop = (pane.Row - 1) * kitty.CellHeight;
  const int right = columns * kitty.CellWidth, bottom = rows * kitty.CellHeight;
  EXPECT_LT(BlackIn(picture, 0, 0, right, paneTop) + BlackIn(picture, 0, paneTop, paneLeft, bottom),
            area / 10)
      << "black pixels outside the pane";

  PressKeys(kitty.Server, {"Escape"});
  std::string status;
  for (int i = 0; i < 200 && status.empty(); i++, Sleep(50))
    status = Slurp(kitty.Folder.File("status"));
  EXPECT_EQ(status, "0\n");
  long black = area;
  for (int i = 0; i < 20 && black >= area / 10; i++, Sleep(100)) {
    ASSERT_TRUE(GrabWindow(kitty.Server, kitty.Window, picture));
    const int left = (place.Column - 1) * kitty.CellWidth, top = (place.Row - 1) * kitty.CellHeight;
    black = BlackIn(picture, left, top, left + place.Columns * kitty.CellWidth,
                    top + place.Rows * kitty.CellHeight);
  }
  EXPECT_LT(black, area / 10) << "the picture is left over the pane";
}

} // namespace

#else

TEST(KittyScreen, NeedsTheXHelpers) {
  GTEST_SKIP() << "this build has no window screen, so the tests link no Xlib";
}

#endif
