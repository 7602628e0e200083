// Ondra in a real terminal emulator: tmux runs it in a pane of fixed size,
// capture-pane reads the screen, send-keys types. The picture must be the
// braille downscale of a view of the surface, the keys must act, and every
// way out must leave the terminal as it was.

#include "display/display.h"
#include "platform/screens/terminal.h"
#include "surface/surface.h"
#include "tests/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return out;
  char chunk[4096];
  std::size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    out.append(chunk, n);
  pclose(pipe);
  return out;
}

std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// One tmux server of our own, with one pane of the given size.
struct Pane {
  std::string Tmux;
  std::string Dir;
};

Pane OpenPane(int columns, int rows) {
  Pane pane;
  pane.Dir = testing::TempDir() + "ondra-tmux-" + std::to_string(getpid());
  Shell("mkdir -p " + pane.Dir);
  pane.Tmux = "tmux -u -L ondra-test-" + std::to_string(getpid()) + " -f /dev/null";
  Shell(pane.Tmux + " new-session -d -s s -x " + std::to_string(columns) + " -y " +
        std::to_string(rows) +
        " 'env -i PATH=/usr/bin:/bin TERM=screen LC_ALL=C.UTF-8 bash "
        "--norc --noprofile' 2>&1");
  Shell(pane.Tmux + " set-option -g status off");
  return pane;
}

void ClosePane(const Pane& pane) { Shell(pane.Tmux + " kill-server 2>/dev/null"); }

std::string Capture(const Pane& pane) { return Shell(pane.Tmux + " capture-pane -p -t s"); }

void Keys(const Pane& pane, const std::string& keys) {
  Shell(pane.Tmux + " send-keys -t s " + keys);
}

// Waits until the pane shows the text, for at most five seconds.
bool WaitFor(const Pane& pane, const std::string& text) {
  for (int i = 0; i < 100; i++) {
    if (Capture(pane).find(text) != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Starts ondra in the pane between two readings of the terminal's modes.
void StartOndra(const Pane& pane, const std::string& words) {
  std::string command = "stty -g > " + pane.Dir + "/before; " + ONDRA_BINARY + " " + words +
                        "; echo EXIT=$?; stty -g > " + pane.Dir + "/after";
  Keys(pane, "'" + command + "' Enter");
}

void ExpectRestored(const Pane& pane, const std::string& exit) {
  EXPECT_TRUE(WaitFor(pane, exit)) << Capture(pane);
  for (int i = 0; i < 50 && Slurp(pane.Dir + "/after").empty(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Slurp(pane.Dir + "/before"), Slurp(pane.Dir + "/after"));
  // Back on the shell's screen: the banner and the countdown are there again.
  EXPECT_NE(Capture(pane).find("Computing F (   0 left)."), std::string::npos) << Capture(pane);
}

// The cells of a block of the pane: a braille cell's dot bits, 0 for a blank.
std::vector<std::vector<int>> PaneCells(const std::string& screen, const PicturePlace& place) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= screen.size()) {
    std::size_t end = screen.find('\n', start);
    if (end == std::string::npos)
      end = screen.size();
    lines.push_back(screen.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::vector<int>> cells(place.Rows, std::vector<int>(place.Columns, 0));
  for (int r = 0; r < place.Rows; r++) {
    const std::string& line = lines[static_cast<std::size_t>(place.Row - 1 + r)];
    int column = 1;
    for (std::size_t i = 0; i < line.size(); column++) {
      int code = 0;
      unsigned char c = static_cast<unsigned char>(line[i]);
      if (c == 0xE2 && i + 2 < line.size()) {
        code = ((static_cast<unsigned char>(line[i + 1]) & 0x3F) << 6 |
                (static_cast<unsigned char>(line[i + 2]) & 0x3F)) -
               0x800;
        i += 3;
      } else {
        i += 1;
      }
      int at = column - place.Column;
      if (at >= 0 && at < place.Columns)
        cells[r][at] = code;
    }
  }
  return cells;
}

// The cells that a whole braille frame of the display memory shows.
std::vector<std::vector<int>> FrameCells(const PicturePlace& place) {
  std::string out;
  ForgetBrailleCells();
  RenderBraille(DisplayMemory, place.Columns, place.Rows, 1, 1, true, out);
  std::vector<std::vector<int>> cells(place.Rows, std::vector<int>(place.Columns, 0));
  int row = 1, column = 1;
  for (std::size_t i = 0; i < out.size();) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == 0x1b) {
      std::size_t end = i + 2;
      while (end < out.size() && !(out[end] >= 0x40 && out[end] <= 0x7e))
        end++;
      std::string body = out.substr(i + 2, end - i - 2);
      if (out[end] == 'H') {
        row = column = 1; // either number may be left out
        std::sscanf(body.c_str(), "%d;%d", &row, &column);
      } else if (out[end] == 'C')
        column += body.empty() ? 1 : std::atoi(body.c_str());
      i = end + 1;
      continue;
    }
    int code = 0;
    if (c == 0xE2) {
      code = ((static_cast<unsigned char>(out[i + 1]) & 0x3F) << 6 |
              (static_cast<unsigned char>(out[i + 2]) & 0x3F)) -
             0x800;
      i += 3;
    } else {
      i += 1;
    }
    if (row >= 1 && row <= place.Rows && column >= 1 && column <= place.Columns)
      cells[row - 1][column - 1] = code;
    column++;
  }
  return cells;
}

class Tmux : public testing::Test {
protected:
  void SetUp() override {
    if (Shell("tmux -V 2>/dev/null").find("tmux") == std::string::npos)
      GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(Tmux, ShowsTheDemoAndEndsWithEscLeavingTheTerminalAsItWas) {
  const int columns = 100, rows = 30;
  Pane pane = OpenPane(columns, rows);
  StartOndra(pane, "");
  ASSERT_TRUE(WaitFor(pane, "exag(1.0) x 0.30 y 0.20 sz 1.00 f -0.13/0.25")) << Capture(pane);
  EXPECT_NE(Capture(pane).find("eXit \xe2\x86\x90\xe2\x86\x92rot \xe2\x86\x91\xe2\x86\x93"
                               "elev(20) PgUp/Dn exag(1.0)"),
            std::string::npos);

  // Right stops the spin; the picture then holds one view of the 72.
  Keys(pane, "Right");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  PicturePlace place = PlacePicture(columns, rows, 0, 0, 1);
  std::vector<std::vector<int>> shown = PaneCells(Capture(pane), place);
  RunResult sampled = TestRun([] {
    SampleSurface("0.25*cos(28*x^2 + 20*y^2) / (9*x^2 + 6*y^2 + 1)", 0.3, 0.2, 1);
    BuildViewTables(1, 1, 20);
  });
  ASSERT_FALSE(sampled.Ended);
  int matches = 0;
  std::size_t fewest = 1000000;
  for (int a = 0; a < 72; a++) {
    DrawMesh(a / 18, a % 18);
    ShowFrame();
    std::vector<std::vector<int>> drawn = FrameCells(place);
    matches += drawn == shown;
    std::size_t differ = 0;
    for (int r = 0; r < place.Rows; r++)
      for (int c = 0; c < place.Columns; c++)
        differ += drawn[r][c] != shown[r][c];
    fewest = std::min(fewest, differ);
  }
  EXPECT_EQ(matches, 1) << Capture(pane) << "fewest cells differing: " << fewest;

  // Up and PgUp change the status fields at once.
  Keys(pane, "Up");
  EXPECT_TRUE(WaitFor(pane, "elev(25)"));
  Keys(pane, "PageUp");
  EXPECT_TRUE(WaitFor(pane, "exag(1.5)"));

  Keys(pane, "Escape");
  ExpectRestored(pane, "EXIT=0");
  ClosePane(pane);
}

TEST_F(Tmux, ARepaintAfterResizeAndTheOtherWaysOut) {
  Pane pane = OpenPane(100, 30);
  StartOndra(pane, "x*y");
  ASSERT_TRUE(WaitFor(pane, "sz 1.00 f -0.25/0.25")) << Capture(pane);
  Shell(pane.Tmux + " resize-window -t s -x 60 -y 20");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  std::string screen = Capture(pane);
  // The status line moved to the new bottom row.
  std::size_t lines = 0, last = 0, statusRow = 0;
  for (std::size_t i = 0; i < screen.size(); i++) {
    if (screen[i] == '\n') {
      lines++;
      if (screen.compare(last, 4, "eXit") == 0)
        statusRow = lines;
      last = i + 1;
    }
  }
  EXPECT_EQ(statusRow, 20u) << screen;
  Keys(pane, "C-c");
  ExpectRestored(pane, "EXIT=255");
  EXPECT_NE(Capture(pane).find("^C"), std::string::npos);

  StartOndra(pane, "x*y"); // on the 60 columns left, the status line is cut short
  ASSERT_TRUE(WaitFor(pane, "exag(1.0) x 0.00"));
  Shell("pkill -TERM -f '" + std::string(ONDRA_BINARY) + " x\\*y'");
  ExpectRestored(pane, "EXIT=143");
  ClosePane(pane);
}

} // namespace
