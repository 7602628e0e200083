// Ondra in a real xterm acting as a VT340, on an X server of the test's own
// (Xvfb). The program asks the terminal what it can show and must choose
// sixel; the picture that xterm then shows, read back from its window pixel
// by pixel, must be the sixel image of one view of the surface, at the place
// and size that the terminal's cells and its largest graphic (1000 x 1000)
// allow, with the status line as text on the bottom row. After a resize the
// picture is fitted anew, and Esc ends the program with the shell's screen
// back. The text of the screen comes from xterm itself: a key bound to its
// print-immediate action writes the screen to a file of the test's folder.

#include <gtest/gtest.h>

#ifdef ONDRA_HAS_WINDOW

#include "app/app.h"
#include "display/display_internal.h"
#include "platform/platform.h"
#include "platform/screens/terminal.h"
#include "surface/surface.h"
#include "tests/child.h"
#include "tests/sixel_image.h"
#include "tests/temp_folder.h"
#include "tests/test_host.h"
#include "tests/xvfb.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char XtermPath[] = "/usr/bin/xterm";
const char DemoStatus[] = "eXit \xe2\x86\x90\xe2\x86\x92rot \xe2\x86\x91\xe2\x86\x93"
                          "elev(20) PgUp/Dn exag(1.0) x 0.30 y 0.20 sz 1.00 f -0.13/0.25";
constexpr std::uint32_t White = 0xFFFFFF;
constexpr std::uint32_t Black = 0x000000;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The parent of a process, from /proc; 0 when it is gone.
pid_t ParentOf(pid_t pid) {
  std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos)
    return 0;
  int parent = 0;
  char state = 0;
  return std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

// An xterm of the test's own on its own Xvfb, with a shell in it that writes
// its pid and Ondra's into the test's folder, runs Ondra, says how it ended
// and waits. On the way out, also after a failed assertion, it ends Ondra,
// the shell and xterm by their pids, then the X server; then the folder goes.
struct Xterm {
  TempFolder Folder;
  XServer Server;
  Child Terminal; // xterm itself, ended gently when the test is done with it
  XWindow Window = 0;

  ~Xterm() {
    if (Terminal.Pid <= 0)
      return;
    pid_t ondra = PidIn(Folder.File("ondra"));
    if (ondra > 0 && IsOndra(ondra))
      EndProcess(ondra);
    pid_t shell = PidIn(Folder.File("shell"));
    if (shell > 0 && ParentOf(shell) == Terminal.Pid)
      EndProcess(shell);
    EndChild(Terminal);
  }
};

// An xterm of columns x rows cells in the font given, as a VT340 (whose
// device attributes say sixel) with xterm's default largest graphic, its
// text area at the window's top left (no borders), black on white; F12
// writes the screen's text to a file starting with "screen" in the folder.
// Its shell runs the script given (by default Ondra once, then it waits),
// through the words of inside where there are any (a multiplexer).
bool StartXterm(Xterm& xterm, const std::string& font, int columns, int rows, std::string& error,
                const std::vector<std::string>& inside = {}, std::string script = "") {
  if (!StartXServer(xterm.Server, 1280, 1024, error))
    return false;
  const std::string& folder = xterm.Folder.Path;
  if (script.empty())
    script = "echo $$ > shell; ( echo $BASHPID > ondra; exec " + std::string(ONDRA_BINARY) +
             " --screen=auto ); echo EXIT=$?; exec sleep 600";
  // The first three say what -ti and xterm's defaults say already, since the
  // test relies on them.
  const std::string resources[] = {
      "decTerminalID: vt340",
      "maxGraphicSize: 1000x1000",
      "sixelScrolling: true",
      "printFileImmediate: " + folder + "/screen",
      "printOptsImmediate: 0", // the alternate screen alone while it is in use
      "VT100.translations: #override <Key>F12: print-immediate()",
  };
  std::string geometry = std::to_string(columns) + "x" + std::to_string(rows) + "+0+0";
  std::vector<std::string> args = {XtermPath, "-ti",   "vt340",  "-u8",   "-fn",       font,
                                   "-b",      "0",     "-bw",    "0",     "-fg",       "black",
                                   "-bg",     "white", "-title", "ondra", "-geometry", geometry};
  for (const std::string& resource : resources) {
    args.push_back("-xrm");
    args.push_back("XTerm*" + resource);
  }
  // Ondra's environment is the shell's, and nothing of the person's.
  for (const char* word :
       {"-e", "/usr/bin/env", "-i", "TERM=xterm", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"})
    args.push_back(word);
  args.insert(args.end(), inside.begin(), inside.end());
  for (const char* word : {"/bin/bash", "--norc", "--noprofile", "-c"})
    args.push_back(word);
  args.push_back(script);
  std::string log = xterm.Folder.File("xterm.log");
  Launch launch;
  launch.Words = args;
  launch.Environment = {"DISPLAY=" + DisplayName(xterm.Server), "PATH=/usr/bin:/bin",
                        "HOME=" + folder, "LC_ALL=C.UTF-8"};
  launch.Folder = folder;
  launch.Out = Stream::File;
  launch.OutFile = log;
  launch.Err = Stream::Merged;
  launch.Gentle = true;
  if (!StartChild(launch, xterm.Terminal)) {
    error = "cannot start xterm";
    return false;
  }
  xterm.Window = FindWindowOf(xterm.Server, xterm.Terminal.Pid, 10000);
  if (xterm.Window == 0) {
    error = "no xterm window appeared: " + Slurp(log);
    return false;
  }
  FocusWindow(xterm.Server, xterm.Window);
  return true;
}

// The screen's text as xterm writes it, one string a row; empty when no
// file came.
std::vector<std::string> ScreenText(Xterm& xterm) {
  namespace fs = std::filesystem;
  auto dumped = [&] {
    std::string found;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(xterm.Folder.Path, ignored))
      if (entry.path().filename().string().rfind("screen", 0) == 0)
        found = entry.path().string();
    return found;
  };
  std::error_code failed;
  for (std::string old = dumped(); !old.empty() && fs::remove(old, failed); old = dumped()) {
  }
  PressKeys(xterm.Server, {"F12"});
  std::string path, text;
  for (int i = 0; i < 100 && path.empty(); i++, Sleep(20))
    path = dumped();
  // Written at once; read when it no longer grows.
  for (int i = 0; i < 50 && !path.empty(); i++, Sleep(20)) {
    std::string now = Slurp(path);
    if (!now.empty() && now == text)
      break;
    text = now;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(start, end - start));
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

// The views as the sixel renderer sends them at width x height pixels, read
// back by the test's decoder: 1 for a lit pixel, 0 for black, row by row.
using Bits = std::vector<std::uint8_t>;
std::vector<Bits> SixelViews(const std::vector<Display>& views, int width, int height) {
  std::vector<Bits> images;
  for (const Display& view : views) {
    std::string out;
    RenderSixel(view.data(), width, height, out);
    SixelImage image;
    if (!DecodeSixel(out, image) || image.Width != width || image.Height != height)
      return {};
    Bits bits(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        bits[static_cast<std::size_t>(y) * width + x] =
            static_cast<std::uint8_t>(image.Pixels[y][x] == 1);
    images.push_back(std::move(bits));
  }
  return images;
}

// Where the picture stands: its top left cell, from 1, and its size in cells.
struct Place {
  int Column, Row, Columns, Rows;
};

// How the window's picture compares with the views at the place: which view
// it shows (-1 for none), the fewest pixels of the image that differ from a
// view, and the pixels outside the image, above the status row, that are not
// the terminal's white (an image too large or misplaced, or text).
struct Comparison {
  int View = -1;
  long Fewest = -1;
  long Stray = 0;
};

Comparison Compare(const Picture& picture, const std::vector<Bits>& views, const Place& place,
                   int cellWidth, int cellHeight, int rows) {
  Comparison result;
  const int left = (place.Column - 1) * cellWidth, top = (place.Row - 1) * cellHeight;
  const int width = place.Columns * cellWidth, height = place.Rows * cellHeight;
  const int statusTop = (rows - 1) * cellHeight;
  Bits shown(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 2);
  for (int y = 0; y < std::min(picture.Height, statusTop); y++) {
    for (int x = 0; x < picture.Width; x++) {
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
      differ += shown[i] != views[v][i];
    if (result.Fewest < 0 || differ < result.Fewest)
      result.Fewest = differ;
    if (differ == 0 && result.View < 0)
      result.View = static_cast<int>(v);
  }
  return result;
}

// Waits (up to ten seconds, for xterm to catch up with the frames) until the
// window shows one of the views at the place and nothing else above the
// status row.
Comparison WaitForView(Xterm& xterm, const std::vector<Bits>& views, const Place& place,
                       int cellWidth, int cellHeight, int rows) {
  Comparison result;
  for (int i = 0; i < 50; i++) {
    Picture picture;
    if (GrabWindow(xterm.Server, xterm.Window, picture) &&
        picture.Width >= (place.Column - 1 + place.Columns) * cellWidth &&
        picture.Height >= rows * cellHeight) {
      result = Compare(picture, views, place, cellWidth, cellHeight, rows);
      if (result.View >= 0 && result.Stray == 0)
        return result;
    }
    Sleep(200);
  }
  return result;
}

// The screen's text while Ondra runs: every row blank (the picture is no
// text) but the bottom one, the status line; waited for a moment, since the
// status follows the picture.
void ExpectStatusAlone(Xterm& xterm, int rows) {
  std::vector<std::string> lines;
  for (int i = 0; i < 20; i++, Sleep(100)) {
    lines = ScreenText(xterm);
    if (static_cast<int>(lines.size()) == rows && lines.back() == DemoStatus)
      break;
  }
  ASSERT_EQ(static_cast<int>(lines.size()), rows) << Joined(lines);
  for (int r = 0; r + 1 < rows; r++)
    EXPECT_EQ(lines[r].find_first_not_of(' '), std::string::npos) << "row " << r + 1;
  EXPECT_EQ(lines[rows - 1], DemoStatus);
}

bool WaitForStatus(Xterm& xterm) {
  for (int i = 0; i < 100; i++) {
    std::vector<std::string> lines = ScreenText(xterm);
    if (!lines.empty() && lines.back().rfind("eXit", 0) == 0)
      return true;
    Sleep(100);
  }
  return false;
}

class Xterm340 : public testing::Test {
protected:
  void SetUp() override {
    if (access(XtermPath, X_OK) != 0)
      GTEST_SKIP() << "xterm is not installed (tools/setup.sh installs it)";
  }
};

TEST_F(Xterm340, ShowsTheSixelPictureOfAViewRefitsItAfterAResizeAndEndsWithEsc) {
  struct Size {
    int Columns, Rows;
    Place Picture;
  };
  struct Case {
    const char* Name;
    const char* Font;
    int CellWidth, CellHeight;
    Size First, Resized;
    bool AtTheLimit; // the first picture is as wide as 1000 pixels allow
  };
  const Case cases[] = {
      // 80 x 24 cells: 22 rows free above the two of the status line, 66
      // columns wide at the picture's shape. Grown to 200 x 70, the largest
      // graphic holds the picture to 166 columns (996 pixels).
      {"small",
       "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1",
       6,
       13,
       {80, 24, {8, 1, 66, 22}},
       {200, 70, {18, 7, 166, 55}},
       false},
      // 140 x 45 cells, 1260 x 810 pixels: the largest graphic holds the
      // picture to 111 columns (999 pixels) by 40 rows. Shrunk to 100 x 30,
      // the 28 rows free hold it.
      {"large",
       "-misc-fixed-medium-r-normal--18-120-100-100-c-90-iso10646-1",
       9,
       18,
       {140, 45, {15, 2, 111, 40}},
       {100, 30, {12, 1, 78, 28}},
       true},
  };
  const std::vector<Display> views = DemoViews();
  ASSERT_EQ(views.size(), 72u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Xterm xterm;
    std::string error;
    ASSERT_TRUE(StartXterm(xterm, c.Font, c.First.Columns, c.First.Rows, error)) << error;
    // The cell's size is the font's: the window is the text area alone.
    int width = 0, height = 0;
    WindowSize(xterm.Server, xterm.Window, &width, &height);
    ASSERT_EQ(width, c.First.Columns * c.CellWidth);
    ASSERT_EQ(height, c.First.Rows * c.CellHeight);
    ASSERT_TRUE(WaitForStatus(xterm)) << Slurp(xterm.Folder.File("xterm.log"));

    // Right stops the spin: the picture then holds one view of the 72.
    PressKeys(xterm.Server, {"Right"});
    for (bool resized : {false, true}) {
      const Size& size = resized ? c.Resized : c.First;
      if (resized) {
        ResizeWindow(xterm.Server, xterm.Window, size.Columns * c.CellWidth,
                     size.Rows * c.CellHeight);
        for (int i = 0;
             i < 100 && (width != size.Columns * c.CellWidth || height != size.Rows * c.CellHeight);
             i++, Sleep(20))
          WindowSize(xterm.Server, xterm.Window, &width, &height);
      }
      const Place& place = size.Picture;
      std::string what = std::to_string(size.Columns) + " x " + std::to_string(size.Rows);
      const int imageWidth = place.Columns * c.CellWidth, imageHeight = place.Rows * c.CellHeight;
      EXPECT_LE(imageWidth, 1000) << what;
      EXPECT_LE(imageHeight, 1000) << what;
      if (c.AtTheLimit && !resized) {
        EXPECT_GT(imageWidth + c.CellWidth, 1000) << what << ": as large as fits";
      }
      std::vector<Bits> images = SixelViews(views, imageWidth, imageHeight);
      ASSERT_EQ(images.size(), 72u);
      Comparison shown = WaitForView(xterm, images, place, c.CellWidth, c.CellHeight, size.Rows);
      EXPECT_GE(shown.View, 0) << what << ": fewest pixels differing from a view: " << shown.Fewest;
      EXPECT_EQ(shown.Stray, 0) << what << ": pixels outside the picture";
      ExpectStatusAlone(xterm, size.Rows);
    }

    // Esc ends the program with status 0, and the shell's screen is back as
    // it was, also after the resize: the banner, the countdown and the
    // status on its top rows, nothing else, and nothing of the program's
    // pushed into the lines saved above it.
    PressKeys(xterm.Server, {"Escape"});
    const std::vector<std::string> shell = {"Ondra v0.1  Halvard  April 91",
                                            "/? for help.  Running demo F: " +
                                                std::string(DemoExpression),
                                            "Computing F (   0 left).", "EXIT=0"};
    std::vector<std::string> lines;
    for (int i = 0; i < 50; i++, Sleep(100)) {
      lines = ScreenText(xterm);
      if (std::find(lines.begin(), lines.end(), "EXIT=0") != lines.end())
        break;
    }
    std::vector<std::string> expected(static_cast<std::size_t>(c.Resized.Rows));
    std::copy(shell.begin(), shell.end(), expected.begin());
    for (std::string& line : lines)
      line.erase(line.find_last_not_of(' ') + 1);
    EXPECT_EQ(lines, expected) << Joined(lines);
    Picture picture;
    ASSERT_TRUE(GrabWindow(xterm.Server, xterm.Window, picture));
    long dark = 0; // below the rows of text and the cursor's
    for (int y = 5 * c.CellHeight; y < picture.Height; y++)
      for (int x = 0; x < picture.Width; x++)
        dark += picture.At(x, y) != White;
    EXPECT_EQ(dark, 0);
  }
}

// A tmux server of the test's own, its socket in the folder, which the
// xterm's shell runs in; ended by that socket before the folder goes, also
// after a failed assertion.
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

// Whether the screen's rows above the bottom one hold braille cells.
bool BrailleShown(const std::vector<std::string>& lines) {
  for (std::size_t r = 0; r + 1 < lines.size(); r++)
    for (const char* cells : {"\xe2\xa0", "\xe2\xa1", "\xe2\xa2", "\xe2\xa3"})
      if (lines[r].find(cells) != std::string::npos)
        return true;
  return false;
}

// Pixels that are not the terminal's white below the shell's rows of text
// and its cursor's: what a picture left behind.
long DarkBelowRow(Xterm& xterm, int row, int cellHeight) {
  Picture picture;
  if (!GrabWindow(xterm.Server, xterm.Window, picture))
    return -1;
  long dark = 0;
  for (int y = row * cellHeight; y < picture.Height; y++)
    for (int x = 0; x < picture.Width; x++)
      dark += picture.At(x, y) != White;
  return dark;
}

// Ondra in tmux in the VT340. With tmux's passthrough on, it asks the xterm
// outside through it and shows the sixel picture there, where the pane's
// cursor puts it and as large as the pane's cells allow, and draws it again
// after tmux has shown another window over it; with the passthrough off,
// braille, which tmux draws. In each, Esc, Ctrl-C and SIGTERM give the
// shell its terminal and its screen back with nothing of the picture left.
TEST_F(Xterm340, InsideTmuxThePassthroughCarriesTheSixelPicture) {
  if (access("/usr/bin/tmux", X_OK) != 0)
    GTEST_SKIP() << "tmux is not installed";
  const int columns = 80, rows = 24, cellWidth = 6, cellHeight = 13;
  const Place place = {8, 1, 66, 22}; // as xterm alone gives it at this size
  const std::vector<Display> views = DemoViews();
  ASSERT_EQ(views.size(), 72u);
  std::vector<Bits> images = SixelViews(views, place.Columns * cellWidth, place.Rows * cellHeight);
  ASSERT_EQ(images.size(), 72u);
  for (bool passthrough : {true, false}) {
    SCOPED_TRACE(passthrough ? "passthrough on" : "passthrough off");
    Xterm xterm;
    TmuxServer tmux(xterm.Folder.Path);
    const std::string conf = xterm.Folder.File("tmux.conf");
    std::ofstream(conf) << "set -g allow-passthrough " << (passthrough ? "on" : "off")
                        << "\nset -g status off\nset -s escape-time 10\n";
    // Ondra again after every Enter, on a cleared screen; the terminal's
    // modes are read before the first run and after each.
    const std::string script = "echo $$ > shell; stty -g > before; while :; do ( echo $BASHPID > "
                               "ondra; exec " +
                               std::string(ONDRA_BINARY) +
                               " ); echo EXIT=$?; stty -g > after; read -r line; rm -f after; "
                               "printf '\\033[H\\033[2J'; done";
    std::string error;
    ASSERT_TRUE(StartXterm(
        xterm, "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1", columns, rows,
        error, {"/usr/bin/tmux", "-S", xterm.Folder.File("socket"), "-f", conf, "new-session"},
        script))
        << error;

    struct WayOut {
      const char* Name;
      const char* Exit;
    };
    for (const WayOut& way :
         {WayOut{"Esc", "EXIT=0"}, WayOut{"Ctrl-C", "EXIT=255"}, WayOut{"SIGTERM", "EXIT=143"}}) {
      SCOPED_TRACE(way.Name);
      ASSERT_TRUE(WaitForStatus(xterm)) << Slurp(xterm.Folder.File("xterm.log"));
      PressKeys(xterm.Server, {"Right"}); // the spin stops: one view of the 72
      if (passthrough) {
        Comparison shown = WaitForView(xterm, images, place, cellWidth, cellHeight, rows);
        EXPECT_GE(shown.View, 0) << "fewest pixels differing from a view: " << shown.Fewest;
        EXPECT_EQ(shown.Stray, 0) << "pixels outside the picture";
        ExpectStatusAlone(xterm, rows);
        if (std::string(way.Name) == "Esc") {
          // Another window of tmux drawn over the picture, then this one
          // again: the picture comes back whole, though it holds still and
          // tmux (its focus-events off, as by default) reports no focus.
          tmux.Command("new-window");
          long dark = -1;
          for (int i = 0; i < 50 && dark != 0; i++, Sleep(100))
            dark = DarkBelowRow(xterm, 1, cellHeight);
          EXPECT_EQ(dark, 0) << "the other window shows the picture";
          tmux.Command("select-window -t :0");
          shown = WaitForView(xterm, images, place, cellWidth, cellHeight, rows);
          EXPECT_GE(shown.View, 0) << "again: fewest pixels differing: " << shown.Fewest;
          EXPECT_EQ(shown.Stray, 0) << "again: pixels outside the picture";
        }
      } else {
        std::vector<std::string> lines;
        for (int i = 0; i < 50 && !BrailleShown(lines); i++, Sleep(100))
          lines = ScreenText(xterm);
        EXPECT_TRUE(BrailleShown(lines)) << Joined(lines);
        EXPECT_EQ(DarkBelowRow(xterm, 0, cellHeight) > 0, true);
      }

      if (std::string(way.Name) == "Esc") {
        PressKeys(xterm.Server, {"Escape"});
      } else if (std::string(way.Name) == "Ctrl-C") {
        PressKeys(xterm.Server, {"Control_L", "c"});
      } else {
        pid_t ondra = PidIn(xterm.Folder.File("ondra"));
        ASSERT_TRUE(ondra > 0 && IsOndra(ondra));
        kill(ondra, SIGTERM);
      }
      std::vector<std::string> lines;
      for (int i = 0; i < 50; i++, Sleep(100)) {
        lines = ScreenText(xterm);
        if (std::find(lines.begin(), lines.end(), way.Exit) != lines.end())
          break;
      }
      for (std::string& line : lines)
        line.erase(line.find_last_not_of(' ') + 1);
      // The shell's screen: the banner, the countdown and how Ondra ended.
      ASSERT_GE(lines.size(), 4u) << Joined(lines);
      EXPECT_EQ(lines[0], "Ondra v0.1  Halvard  April 91") << Joined(lines);
      EXPECT_EQ(lines[2].rfind("Computing F (   0 left).", 0), 0u) << Joined(lines);
      auto exit = std::find(lines.begin(), lines.end(), way.Exit);
      ASSERT_NE(exit, lines.end()) << Joined(lines);
      std::string after;
      for (int i = 0; i < 50 && after.empty(); i++, Sleep(100))
        after = Slurp(xterm.Folder.File("after"));
      EXPECT_EQ(after, Slurp(xterm.Folder.File("before")));
      EXPECT_EQ(tmux.Command("display -p '#{alternate_on} #{cursor_flag} #{mouse_button_flag} "
                             "#{mouse_sgr_flag}'"),
                "0 1 0 0\n");
      // Below the exit's line and the cursor's.
      int cursorRow = static_cast<int>(exit - lines.begin()) + 1;
      EXPECT_EQ(DarkBelowRow(xterm, cursorRow + 1, cellHeight), 0) << "the picture left behind";
      PressKeys(xterm.Server, {"Return"}); // the next run
    }
  }
}

} // namespace

#else

TEST(Xterm340, NeedsTheXHelpers) {
  GTEST_SKIP() << "this build has no window screen, so the tests link no Xlib";
}

#endif
