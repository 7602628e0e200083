// The window screen, the real program on an X server of the test's own
// (Xvfb): the window opens where no terminal is, its picture is the display
// memory pixel for pixel at the monitor's shape, keys and drags act, and the
// ways out end the program. What the window should show is what the file
// screen draws of the same state: the program's own --output PBMs.

#include "tests/xvfb.h"

#include "app/app.h"
#include "platform/images/images.h"
#include "platform/platform.h"
#include "platform/screens/screen.h"
#include "tests/child.h"
#include "tests/temp_folder.h"
#include "tests/test_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <link.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

constexpr int Columns = 640;
constexpr int Rows = 200;
constexpr int RowBytes = Columns / 8;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The environment of every run: nothing of the person running the tests.
std::vector<std::string> RunEnvironment(const std::string& folder, const std::string& display) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                  "HOME=" + folder,
                                  "TERM=dumb",
                                  "LC_ALL=C",
                                  "XAUTHORITY=" + folder + "/Xauthority",
                                  "XDG_RUNTIME_DIR=" + folder};
  // On a display, the desktop's libraries (D-Bus, the GL driver, unloaded
  // before the leak check runs) leave allocations at the exit that are not
  // the program's; a sanitizer build still checks everything else there.
  if (!display.empty()) {
    env.push_back("DISPLAY=" + display);
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
  }
  return env;
}

// A run of the program that the test started: standard input from
// /dev/null, standard output into a pipe, standard error into the file
// stderr of the folder. With merged, standard error goes into standard
// output's pipe, so that the order of the two can be seen; with
// breakIgnored, the run starts with SIGINT ignored, as a shell starts a job
// in the background.
bool Start(Child& run, const std::vector<std::string>& words, const std::string& folder,
           const std::string& display, bool merged = false, bool breakIgnored = false,
           const std::vector<std::string>& moreEnvironment = {}) {
  Launch launch;
  launch.Words = {ONDRA_BINARY};
  launch.Words.insert(launch.Words.end(), words.begin(), words.end());
  launch.Environment = RunEnvironment(folder, display);
  launch.Environment.insert(launch.Environment.end(), moreEnvironment.begin(),
                            moreEnvironment.end());
  launch.Folder = folder;
  launch.Err = merged ? Stream::Merged : Stream::File;
  launch.ErrFile = folder + "/stderr";
  if (breakIgnored)
    launch.Ignored = {SIGINT};
  return StartChild(launch, run);
}

// The exit status of the run, 128 + the signal that ended it, or -1 when it
// has not ended within timeoutMs.
int WaitExit(Child& run, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    if (ChildEnded(run, 20))
      return run.Status >= KilledBy(0) ? 128 + run.Status - KilledBy(0) : run.Status;
  }
  return -1;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

#ifdef ONDRA_HAS_WINDOW

// ---- Pictures as the program draws them

// 200 rows of 80 bytes, bit 7 leftmost, a lit pixel set: the rows of a PBM
// that the program writes.
using Emulated = std::string;


// What `ondra --output=FILE.pbm` draws with these words.
Emulated DrawnToFile(const std::string& folder, const std::vector<std::string>& words) {
  std::string path = folder + "/drawn.pbm";
  std::vector<std::string> all = {"--output=" + path};
  all.insert(all.end(), words.begin(), words.end());
  Child run;
  std::string header = "P4\n640 200\n";
  if (!Start(run, all, folder, "") || WaitExit(run, 10000) != 0)
    return "";
  std::string file = ReadFile(path);
  std::filesystem::remove(path);
  if (file.size() != header.size() + Rows * RowBytes || file.compare(0, header.size(), header) != 0)
    return "";
  return file.substr(header.size());
}

// The views of one whole turn of the surface, frame 1 to 72, each as the
// file screen draws it.
std::vector<Emulated> OneTurn(const std::string& folder, const std::vector<std::string>& words) {
  std::vector<Emulated> views;
  for (int frame = 1; frame <= 72; frame++) {
    std::vector<std::string> all = {"--frames=" + std::to_string(frame)};
    all.insert(all.end(), words.begin(), words.end());
    views.push_back(DrawnToFile(folder, all));
  }
  return views;
}

// ---- Pictures as the window shows them

// Where the emulated picture stands in the window: its top left, and the
// window pixels of one emulated pixel across and down.
struct Place {
  int X;
  int Y;
  int Across;
  int Down;
};

// The emulated picture read from the window: every emulated pixel must be a
// block of one colour, black or white, and nothing outside the picture lit.
// Empty, with what was wrong, when it is not so.
Emulated ReadPicture(const Picture& shown, const Place& place, std::string* wrong) {
  Emulated picture(Rows * RowBytes, '\0');
  int right = place.X + Columns * place.Across;
  int bottom = place.Y + Rows * place.Down;
  if (place.X < 0 || place.Y < 0 || right > shown.Width || bottom > shown.Height) {
    *wrong = "the picture does not fit the window";
    return "";
  }
  for (int y = 0; y < shown.Height; y++) {
    for (int x = 0; x < shown.Width; x++) {
      std::uint32_t pixel = shown.At(x, y);
      bool inside = x >= place.X && x < right && y >= place.Y && y < bottom;
      if (pixel != 0 && (!inside || pixel != 0xFFFFFF)) {
        *wrong = "pixel " + std::to_string(x) + "," + std::to_string(y) +
                 (inside ? " is neither black nor white" : " outside the picture is lit");
        return "";
      }
      if (!inside)
        continue;
      int column = (x - place.X) / place.Across;
      int row = (y - place.Y) / place.Down;
      std::uint32_t first = shown.At(place.X + column * place.Across, place.Y + row * place.Down);
      if (pixel != first) {
        *wrong = "the block of emulated pixel " + std::to_string(column) + "," +
                 std::to_string(row) + " is not of one colour";
        return "";
      }
      if (pixel != 0)
        picture[static_cast<std::size_t>(row * RowBytes + column / 8)] |=
            static_cast<char>(0x80 >> (column % 8));
    }
  }
  return picture;
}

// Reads the window until its picture, at the place, is one of the pictures
// given (a frame may be caught as it is drawn); the index of that one, or -1
// with what was last wrong.
int WaitForPicture(XServer& server, XWindow window, const Place& place,
                   const std::vector<Emulated>& pictures, std::string* wrong,
                   int timeoutMs = 5000) {
  for (int waited = 0; waited <= timeoutMs; waited += 50) {
    Picture shown;
    if (!GrabWindow(server, window, shown)) {
      *wrong = "the window cannot be read";
    } else {
      Emulated picture = ReadPicture(shown, place, wrong);
      for (std::size_t i = 0; i < pictures.size() && !picture.empty(); i++)
        if (picture == pictures[i])
          return static_cast<int>(i);
      if (!picture.empty())
        *wrong = "the picture is none of those expected";
    }
    Sleep(50);
  }
  return -1;
}

// The status line: rows 192 to 199.
std::string StatusRows(const Emulated& picture) { return picture.substr(192 * RowBytes); }

// Reads the window at 2 by 5 until its status line is the one of the
// picture given, for at most three seconds; the status line last read.
std::string WaitForStatus(XServer& server, XWindow window, const Emulated& expected) {
  std::string status;
  for (int waited = 0; waited < 3000 && status != StatusRows(expected); waited += 50) {
    Sleep(50);
    Picture shown;
    std::string wrong;
    if (GrabWindow(server, window, shown)) {
      Emulated picture = ReadPicture(shown, {0, 0, 2, 5}, &wrong);
      if (!picture.empty())
        status = StatusRows(picture);
    }
  }
  return status;
}

// ---- The fixture: an X server for each test, and a folder
//
// The surfaces are others than x*y, whose runs the tmux test ends by name.

class Window : public testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(Folder.Path.empty()); }

  // Xvfb with a screen of this size; the test fails (it does not skip) when
  // there is none, since a build with the window screen is tested with it.
  void StartServer(int width, int height) {
    std::string error;
    ASSERT_TRUE(StartXServer(Server, width, height, error)) << error;
  }

  // The program on the X server, with standard input and output no
  // terminal, and its window.
  XWindow StartOnServer(Child& run, const std::vector<std::string>& words) {
    if (!Start(run, words, Folder.Path, DisplayName(Server))) {
      ADD_FAILURE() << "cannot start " << ONDRA_BINARY;
      return 0;
    }
    XWindow window = FindWindowOf(Server, run.Pid, 10000);
    ReadChild(run);
    EXPECT_NE(window, 0u) << "no window; stdout: " << run.OutText
                          << "\nstderr: " << ReadFile(run.ErrPath);
    if (window != 0)
      FocusWindow(Server, window);
    return window;
  }

  TempFolder Folder;
  XServer Server;
};

TEST_F(Window, OpensWhereNoTerminalIsAndShowsTheViewsTheFileScreenDraws) {
  StartServer(1600, 1200);
  std::vector<Emulated> views = OneTurn(Folder.Path, {});
  ASSERT_FALSE(views[0].empty());
  Child run;
  XWindow window = StartOnServer(run, {});
  ASSERT_NE(window, 0u);
  EXPECT_NE(run.OutText.find("Ondra v0.1"), std::string::npos) << run.OutText;
  // The countdown, its last count written over the one before.
  EXPECT_NE(run.OutText.find("Computing F ( 961 left)."), std::string::npos) << run.OutText;
  EXPECT_NE(run.OutText.find("   0\r\n"), std::string::npos) << run.OutText;
  EXPECT_EQ(WindowTitle(Server, window), std::string("Ondra: ") + DemoExpression);
  int width = 0, height = 0;
  WindowSize(Server, window, &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 1000);

  // The surface turns: the window shows one view after another of the turn.
  std::string wrong;
  int first = WaitForPicture(Server, window, {0, 0, 2, 5}, views, &wrong);
  ASSERT_GE(first, 0) << wrong;
  std::vector<Emulated> others = views;
  others.erase(others.begin() + first);
  EXPECT_GE(WaitForPicture(Server, window, {0, 0, 2, 5}, others, &wrong), 0) << wrong;

  PressKeys(Server, {"Escape"});
  EXPECT_EQ(WaitExit(run, 5000), 0);
}

TEST_F(Window, OpensAtTheLargestShapeThatTheDesktopHasRoomFor) {
  const struct {
    int ScreenWidth, ScreenHeight; // Xvfb's screen, the desktop's usable area
    int Width, Height;             // the window as it opens
  } cases[] = {
      {2560, 1600, 1280, 1000}, // 2 by 5 even where 3 by 7 would fit
      {1280, 1024, 1280, 1000},
      {1366, 768, 1024, 768}, // the largest 4:3, not 1 by 3's 640 by 600
      {1024, 768, 1024, 768},
      {800, 500, 666, 500},
      {600, 400, 533, 400},
      // 2 by 5 exactly at its size, and a pixel short of it; the rooms of
      // 1 by 3 and 1 by 2, whose shapes are a quarter and a fifth off.
      {1280, 1000, 1280, 1000},
      {1279, 1000, 1279, 959},
      {1280, 999, 1280, 960},
      {640, 600, 640, 480},
      {640, 599, 640, 480},
      {640, 400, 533, 400},
      {639, 400, 533, 400},
      {640, 399, 532, 399},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ScreenWidth) + "x" + std::to_string(c.ScreenHeight));
    XServer server;
    std::string error;
    ASSERT_TRUE(StartXServer(server, c.ScreenWidth, c.ScreenHeight, error)) << error;
    Child run;
    ASSERT_TRUE(Start(run, {"y*x"}, Folder.Path, DisplayName(server)));
    XWindow window = FindWindowOf(server, run.Pid, 10000);
    ASSERT_NE(window, 0u) << ReadFile(run.ErrPath);
    int width = 0, height = 0;
    WindowSize(server, window, &width, &height);
    EXPECT_EQ(width, c.Width);
    EXPECT_EQ(height, c.Height);
  }
}

TEST_F(Window, KeepsTheMonitorsShapeCrispOrSmoothAtEverySize) {
  StartServer(2048, 1536);
  std::vector<Emulated> views = OneTurn(Folder.Path, {"x*x-y*y"});
  ASSERT_FALSE(views[0].empty());
  Child run;
  XWindow window = StartOnServer(run, {"x*x-y*y"});
  ASSERT_NE(window, 0u);
  // Right stops the spin: from then on the window holds one view.
  PressKeys(Server, {"Right"});
  Sleep(300);
  std::string wrong;
  int held = WaitForPicture(Server, window, {0, 0, 2, 5}, views, &wrong);
  ASSERT_GE(held, 0) << wrong;
  std::vector<Emulated> view = {views[static_cast<std::size_t>(held)]};
  ASSERT_EQ(WaitForPicture(Server, window, {0, 0, 2, 5}, view, &wrong, 0), 0)
      << "the spin did not stop: " << wrong;

  const struct {
    int Width, Height;
    Place Expected;
  } cases[] = {
      {1920, 1400, {0, 0, 3, 7}},    // 2.33: the next shape after 2 by 5
      {2000, 1100, {360, 50, 2, 5}}, // wide: 3 across would need 7 down
      {1300, 1050, {10, 25, 2, 5}},  // centred in what is left
      {1280, 1000, {0, 0, 2, 5}},
      // Each factor pair exactly at its size, and a pixel short of it.
      {1920, 1399, {320, 199, 2, 5}},
      {1919, 1400, {319, 200, 2, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
    ResizeWindow(Server, window, c.Width, c.Height);
    EXPECT_EQ(WaitForPicture(Server, window, c.Expected, view, &wrong), 0) << wrong;
  }

  // Where no whole factors of the shape fit (below 1280 by 1000, or 1280
  // across and under 1000 down) the picture is scaled to the largest 4:3
  // that fits, centred on black: 600 by 450 under and over a bar of 25, a
  // pixel short of 2 by 5 either way, and the rooms of 1 by 3 and 1 by 2,
  // whose shapes are a quarter and a fifth off. It is scaled smoothly: each
  // window pixel is the grey of the share of it that lit emulated pixels
  // cover, so that every stroke has the same weight.
  std::vector<std::uint8_t> display(DisplayBytes, 0);
  for (int y = 0; y < Rows; y++)
    std::memcpy(DisplayRow(display.data(), y), view[0].data() + RowBytes * y, RowBytes);
  auto lines = std::make_unique<SmoothLines>();
  std::vector<std::uint8_t> grey;
  const struct {
    int Width, Height;
    int X, Y, W, H; // the picture's area
  } scaled[] = {
      {600, 500, 0, 25, 600, 450},    {639, 400, 53, 0, 533, 400},   {640, 399, 54, 0, 532, 399},
      {1279, 1000, 0, 20, 1279, 959}, {1280, 999, 0, 19, 1280, 960}, {1000, 599, 101, 0, 798, 599},
      {640, 600, 0, 60, 640, 480},    {640, 599, 0, 59, 640, 480},   {640, 400, 53, 0, 533, 400},
  };
  for (const auto& c : scaled) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
    ResizeWindow(Server, window, c.Width, c.Height);
    Sleep(500);
    Picture shown;
    ASSERT_TRUE(GrabWindow(Server, window, shown));
    ASSERT_EQ(shown.Width, c.Width);
    ASSERT_EQ(shown.Height, c.Height);
    grey.assign(static_cast<std::size_t>(c.W), 0);
    int mismatched = 0, lit = 0, between = 0;
    for (int y = 0; y < shown.Height; y++) {
      bool inside = y >= c.Y && y < c.Y + c.H;
      if (inside)
        SmoothRow(display.data(), Rows, c.W, c.H, y - c.Y, *lines, grey.data());
      for (int x = 0; x < shown.Width; x++) {
        std::uint32_t level = 0;
        if (inside && x >= c.X && x < c.X + c.W)
          level = grey[static_cast<std::size_t>(x - c.X)];
        lit += level == 255;
        between += level > 0 && level < 255;
        mismatched += shown.At(x, y) != level * 0x010101u;
      }
    }
    EXPECT_EQ(mismatched, 0);
    EXPECT_GT(lit, 100);
    EXPECT_GT(between, 1000);
  }

  // Hidden and shown again, the window is drawn again though the picture
  // has not changed.
  ResizeWindow(Server, window, 1280, 1000);
  ASSERT_EQ(WaitForPicture(Server, window, {0, 0, 2, 5}, view, &wrong), 0) << wrong;
  HideWindow(Server, window);
  ASSERT_TRUE(WaitMapped(Server, window, false, 2000));
  Sleep(200);
  ShowWindowAgain(Server, window);
  ASSERT_TRUE(WaitMapped(Server, window, true, 2000));
  EXPECT_EQ(WaitForPicture(Server, window, {0, 0, 2, 5}, view, &wrong), 0) << wrong;
  PressKeys(Server, {"Escape"});
  EXPECT_EQ(WaitExit(run, 5000), 0);
}

TEST_F(Window, KeysActAsTheirNamesInTheKeyScriptDo) {
  StartServer(1600, 1200);
  // Each step's keys, and what they stand for in --keys. The keypad's keys
  // count as the keys printed on them, Num Lock being off.
  const struct {
    const char* Keysym;
    const char* Script;
  } steps[] = {{"Up", "up"},        {"KP_Up", "up"},  {"Prior", "pgup"}, {"KP_Next", "pgdn"},
               {"KP_Down", "down"}, {"Next", "pgdn"}, {"End", "end"}};
  Child run;
  XWindow window = StartOnServer(run, {"y*x"});
  ASSERT_NE(window, 0u);
  std::string script = "--keys=";
  for (std::size_t i = 0; i < std::size(steps); i++) {
    SCOPED_TRACE(steps[i].Keysym);
    script += std::string(i > 0 ? "," : "") + steps[i].Script;
    Emulated expected =
        DrawnToFile(Folder.Path, {"--frames=" + std::to_string(i + 1), script, "y*x"});
    ASSERT_FALSE(expected.empty());
    PressKeys(Server, {steps[i].Keysym});
    EXPECT_EQ(WaitForStatus(Server, window, expected), StatusRows(expected));
  }
  PressKeys(Server, {"Escape"});
  EXPECT_EQ(WaitExit(run, 5000), 0);
}

// Within a frame the last key read decides whether the run ends: x, then a
// key that the window passes on, and the run goes on; x, then one that it
// does not, and x ends the run. At one frame a second the keys typed in a
// go land within one frame (a go that a frame happens to cut in two is
// typed again where the run should end).
//
// The keys that wait for a frame hold 64 bytes; a key that comes when they
// are full is lost, and an extended key (0 and its scan code) goes in whole
// or not at all: Up where only one byte is left leaves x last, where two
// are left it goes in. A 0 alone in the last place would be read as the
// last key, and a dropped Up would leave x. F10 is a key; a character that
// has no code (é) is none.
TEST_F(Window, TheKeysOfAFrameGoInWholeOrNotAtAll) {
  StartServer(1600, 1200);
  MapKeysym(Server, "eacute");
  const struct {
    const char* Name;
    int Before; // ordinary keys before the x
    const char* After;
    bool Ends;
  } cases[] = {
      {"Up where one byte is left", 62, "Up", true},
      {"Up where two bytes are left", 61, "Up", false},
      {"F10", 0, "F10", false},
      {"a character without a code", 0, "eacute", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Child run;
    XWindow window = StartOnServer(run, {"--fps=1", "y*x"});
    ASSERT_NE(window, 0u);
    Sleep(1500); // the viewer's first frames
    int status = -1;
    for (int attempt = 0; attempt < 3 && status == -1; attempt++) {
      for (int i = 0; i < c.Before; i++)
        PressKeys(Server, {"a"});
      PressKeys(Server, {"x"});
      PressKeys(Server, {c.After});
      status = WaitExit(run, c.Ends ? 2500 : 1500);
      if (!c.Ends)
        break;
    }
    if (c.Ends) {
      EXPECT_EQ(status, 0) << "the x was not the last key";
    } else {
      EXPECT_EQ(status, -1) << c.After << " did not go in after the x";
      PressKeys(Server, {"Escape"});
      EXPECT_EQ(WaitExit(run, 5000), 0);
    }
  }
}

// A sideways drag stops the spin and turns the view a step for every 8
// columns, the near side following the pointer; an upward drag raises the
// eye a step (as Up) for every 4 rows, and a click of the wheel away from
// the user is PgUp. At 2 by 5, 16 window pixels across are 8 columns and 20
// down are 4 rows.
TEST_F(Window, DragsAndTheWheelTurnRaiseAndExaggerate) {
  StartServer(1600, 1200);
  std::vector<Emulated> views = OneTurn(Folder.Path, {"x*x-y*y"});
  ASSERT_FALSE(views[0].empty());
  Child run;
  XWindow window = StartOnServer(run, {"x*x-y*y"});
  ASSERT_NE(window, 0u);
  std::string wrong;
  ASSERT_GE(WaitForPicture(Server, window, {0, 0, 2, 5}, views, &wrong), 0) << wrong;

  Drag(Server, window, 600, 500, 616, 500);
  Sleep(300);
  int held = WaitForPicture(Server, window, {0, 0, 2, 5}, views, &wrong);
  ASSERT_GE(held, 0) << wrong;
  Sleep(300);
  std::vector<Emulated> view = {views[static_cast<std::size_t>(held)]};
  ASSERT_EQ(WaitForPicture(Server, window, {0, 0, 2, 5}, view, &wrong, 0), 0)
      << "the spin did not stop: " << wrong;

  const struct {
    int Across; // window pixels, rightwards
    int Steps;  // of the 72 views, in the order the spin shows them
  } turns[] = {{32, -2}, {-48, 3}, {5, 0}, {11, -1}};
  for (const auto& turn : turns) {
    SCOPED_TRACE(turn.Across);
    Drag(Server, window, 600, 500, 600 + turn.Across, 500);
    held = (held + turn.Steps + 72) % 72;
    view = {views[static_cast<std::size_t>(held)]};
    EXPECT_EQ(WaitForPicture(Server, window, {0, 0, 2, 5}, view, &wrong), 0) << wrong;
  }

  Emulated raised = DrawnToFile(Folder.Path, {"--keys=up", "x*x-y*y"});
  Drag(Server, window, 600, 500, 600, 480);
  Emulated exaggerated = DrawnToFile(Folder.Path, {"--frames=2", "--keys=up,pgup", "x*x-y*y"});
  EXPECT_EQ(WaitForStatus(Server, window, raised), StatusRows(raised))
      << "an upward drag of 4 rows is not Up";
  TurnWheel(Server, 1);
  EXPECT_EQ(WaitForStatus(Server, window, exaggerated), StatusRows(exaggerated))
      << "a click of the wheel away is not PgUp";
  PressKeys(Server, {"Escape"});
  EXPECT_EQ(WaitExit(run, 5000), 0);
}

// The environment of a run whose SDL is the stand-in, answering as a
// desktop that Xvfb is not: these words of ONDRA_TEST_... set.
std::vector<std::string> StandInSdl(const TempFolder& folder,
                                    const std::vector<std::string>& asked) {
  void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
  link_map* loaded = nullptr;
  if (sdl == nullptr || dlinfo(sdl, RTLD_DI_LINKMAP, &loaded) != 0) {
    ADD_FAILURE() << "no SDL to stand in front of";
    return {};
  }
  std::string real = loaded->l_name;
  dlclose(sdl);
  std::string stand = folder.File("sdl");
  std::filesystem::create_directory(stand);
  std::filesystem::copy_file(ONDRA_SDL_STAND_IN, stand + "/libSDL2-2.0.so.0",
                             std::filesystem::copy_options::overwrite_existing);
  std::vector<std::string> env = {"LD_LIBRARY_PATH=" + stand, "ONDRA_TEST_SDL=" + real};
  for (const std::string& word : asked)
    env.push_back("ONDRA_TEST_" + word + "=1");
  return env;
}

// Where the desktop scrolls naturally, SDL gives the wheel's turn the other
// way and says that it is flipped: a click away from the user is PgUp all
// the same.
TEST_F(Window, TheWheelKeepsItsWayWhereTheDesktopScrollsNaturally) {
  StartServer(1600, 1200);
  Emulated exaggerated = DrawnToFile(Folder.Path, {"--keys=pgup", "x*x-y*y"});
  Emulated lessened = DrawnToFile(Folder.Path, {"--keys=pgdn", "x*x-y*y"});
  ASSERT_NE(StatusRows(exaggerated), StatusRows(lessened));
  Child run;
  ASSERT_TRUE(Start(run, {"x*x-y*y"}, Folder.Path, DisplayName(Server), false, false,
                    StandInSdl(Folder, {"FLIP_WHEEL"})));
  XWindow window = FindWindowOf(Server, run.Pid, 10000);
  ASSERT_NE(window, 0u) << ReadFile(run.ErrPath);
  FocusWindow(Server, window);
  Sleep(300);
  TurnWheel(Server, 1);
  EXPECT_EQ(WaitForStatus(Server, window, exaggerated), StatusRows(exaggerated))
      << "a click of the wheel away is not PgUp";
  TurnWheel(Server, -2);
  EXPECT_EQ(WaitForStatus(Server, window, lessened), StatusRows(lessened))
      << "two clicks towards are not PgDn twice";
  PressKeys(Server, {"Escape"});
  EXPECT_EQ(WaitExit(run, 5000), 0);
}

// A desktop that does not say how much of its screen a window may take:
// the window opens at 2 by 5, whatever the screen, as it would on a screen
// with room for it.
TEST_F(Window, OpensAt2By5WhereTheDesktopDoesNotSayItsRoom) {
  StartServer(800, 500);
  Child run;
  ASSERT_TRUE(Start(run, {"y*x"}, Folder.Path, DisplayName(Server), false, false,
                    StandInSdl(Folder, {"NO_USABLE_AREA"})));
  XWindow window = FindWindowOf(Server, run.Pid, 10000);
  ASSERT_NE(window, 0u) << ReadFile(run.ErrPath);
  int width = 0, height = 0;
  WindowSize(Server, window, &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 1000);
}

// The ways out: the exit keys, the close box as Esc, and the break key
// whether it comes through the window (Ctrl-C) or from the terminal that
// started the program (SIGINT): "^C" and status 255.
TEST_F(Window, EveryWayOutEndsTheProgram) {
  StartServer(1600, 1200);
  enum Way { Keys, CloseBox, Interrupt };
  const struct {
    const char* Name;
    Way By;
    std::vector<std::string> Keysyms;
    int Status;
  } cases[] = {
      {"Esc", Keys, {"Escape"}, 0},
      {"x, typed", Keys, {"x"}, 0},
      {"X, typed", Keys, {"Shift_L", "x"}, 0},
      {"the close box", CloseBox, {}, 0},
      {"Ctrl-C", Keys, {"Control_L", "c"}, 255},
      {"Ctrl-Break", Keys, {"Control_L", "Pause"}, 255},
      // The PC's Shift-F5 comes as 0 and 88, the code of X.
      {"Shift-F5", Keys, {"Shift_L", "F5"}, 0},
      {"SIGINT", Interrupt, {}, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Child run;
    XWindow window = StartOnServer(run, {"y*x"});
    ASSERT_NE(window, 0u);
    if (c.By == Keys)
      PressKeys(Server, c.Keysyms);
    else if (c.By == CloseBox)
      SendCloseRequest(Server, window);
    else
      kill(run.Pid, SIGINT);
    EXPECT_EQ(WaitExit(run, 5000), c.Status) << ReadFile(run.ErrPath);
    bool broken = run.OutText.find("^C") != std::string::npos;
    EXPECT_EQ(broken, c.Status == 255) << run.OutText;
  }
}

// ---- A display that hangs or goes away

const char Banner[] = "Ondra v0.1  Halvard  April 91\r\n";

// A display that takes the connection and never answers (Xvfb stopped):
// opening the window, whether asked for by name or tried by auto, is given
// up after 5 seconds with a note of the program's own and status 1, the
// banner already out; the break key ends the wait at once, as it does
// anywhere else. The runs go side by side, so the bound is waited out once.
TEST_F(Window, AHungDisplayIsGivenUpAfterABoundOrAtTheBreak) {
  StartServer(1600, 1200);
  StopXServer(Server);
  enum Way { WaitedOut, BrokenOff, BreakIgnored };
  const struct {
    const char* Name;
    std::vector<std::string> Words;
    Way By;
  } cases[] = {
      {"--screen=window, waited out", {"--screen=window", "y*x"}, WaitedOut},
      {"auto, waited out", {"y*x"}, WaitedOut},
      {"--screen=window, broken off", {"--screen=window", "y*x"}, BrokenOff},
      {"auto, broken off", {"y*x"}, BrokenOff},
      // A break key that the parent ignored stays ignored: the bound ends it.
      {"auto, the break ignored", {"y*x"}, BreakIgnored},
  };
  constexpr int Count = static_cast<int>(std::size(cases));
  Child runs[Count];
  for (int i = 0; i < Count; i++) {
    std::string folder = Folder.File("run" + std::to_string(i));
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ASSERT_TRUE(Start(runs[i], cases[i].Words, folder, DisplayName(Server), false,
                      cases[i].By == BreakIgnored));
  }
  auto started = std::chrono::steady_clock::now();
  Sleep(700);
  for (int i = 0; i < Count; i++)
    if (cases[i].By != WaitedOut)
      kill(runs[i].Pid, SIGINT);
  std::string note = "ondra: cannot open a window: the display " + DisplayName(Server) +
                     " did not answer for 5 seconds\n";
  for (int i = 0; i < Count; i++) {
    SCOPED_TRACE(cases[i].Name);
    int status = WaitExit(runs[i], cases[i].By == BrokenOff ? 2000 : 10000);
    long waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
    std::string errors = ReadFile(runs[i].ErrPath);
    if (cases[i].By == BrokenOff) {
      EXPECT_EQ(status, 255) << errors;
      EXPECT_EQ(runs[i].OutText, std::string(Banner) + "^C\r\n");
      EXPECT_EQ(errors, "");
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_GE(waited, 4500) << "given up before the bound";
      EXPECT_EQ(runs[i].OutText, Banner);
      EXPECT_EQ(errors, note);
    }
  }
}

// A window manager that never maps the window holds SDL waiting for it to
// be shown: the run is given up after the same bound, or ended by the break
// key, once the console has said all it had to say.
TEST_F(Window, AWindowThatIsNeverShownIsGivenUpAfterABoundOrAtTheBreak) {
  StartServer(1600, 1200);
  NeverMapWindows(Server);
  Child runs[2];
  for (int i = 0; i < 2; i++) {
    std::string folder = Folder.File("run" + std::to_string(i));
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ASSERT_TRUE(Start(runs[i], {"y*x"}, folder, DisplayName(Server)));
  }
  Sleep(1000);
  kill(runs[1].Pid, SIGINT);
  EXPECT_EQ(WaitExit(runs[1], 2000), 255) << ReadFile(runs[1].ErrPath);
  EXPECT_EQ(ReadFile(runs[1].ErrPath), "");
  EXPECT_EQ(WaitExit(runs[0], 10000), 1);
  EXPECT_EQ(ReadFile(runs[0].ErrPath), "ondra: cannot open a window: the display " +
                                           DisplayName(Server) +
                                           " did not show it for 5 seconds\n");
  const char* ends[] = {"   0\r\n", "   0\r\n^C\r\n"};
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i == 0 ? "waited out" : "broken off");
    std::string end = ends[i];
    ASSERT_GE(runs[i].OutText.size(), end.size()) << runs[i].OutText;
    EXPECT_EQ(runs[i].OutText.substr(runs[i].OutText.size() - end.size()), end);
  }
}

// A display behind a slow link (each piece of the talk held 35 ms, as over
// a long network path) takes longer than the bound to open the window in
// all, but answers all the while: the window opens, and the run goes on.
TEST_F(Window, ASlowDisplayThatAnswersAllTheWhileIsNotGivenUp) {
  StartServer(1600, 1200);
  SlowLink link;
  std::string error;
  ASSERT_TRUE(StartSlowLink(link, Server, 35, error)) << error;
  auto started = std::chrono::steady_clock::now();
  Child run;
  ASSERT_TRUE(Start(run, {"y*x"}, Folder.Path, DisplayName(link)));
  XWindow window = FindWindowOf(Server, run.Pid, 40000);
  long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
  ASSERT_NE(window, 0u) << ReadFile(run.ErrPath);
  EXPECT_GT(took, 5000) << "the link is too fast to pass the bound";
  FocusWindow(Server, window);
  PressKeys(Server, {"Escape"});
  EXPECT_EQ(WaitExit(run, 20000), 0) << ReadFile(run.ErrPath);
}

// The display goes away while the window is being opened (the link to it
// cut a second into a slow opening): the run ends with status 1 and one note
// of its own, in place of the display library's message.
TEST_F(Window, ADisplayLostWhileTheWindowOpensEndsWithOneNoteOfItsOwn) {
  StartServer(1600, 1200);
  SlowLink link;
  std::string error;
  ASSERT_TRUE(StartSlowLink(link, Server, 35, error)) << error;
  Child run;
  ASSERT_TRUE(Start(run, {"y*x"}, Folder.Path, DisplayName(link)));
  Sleep(1000);
  CutSlowLink(link);
  EXPECT_EQ(WaitExit(run, 10000), 1);
  EXPECT_EQ(ReadFile(run.ErrPath), "ondra: the window's display was lost\n");
  EXPECT_EQ(run.OutText, Banner);
}

// A display that stops answering while the window is up holds the program
// in the library's wait for its answer; the break key ends it all the same.
TEST_F(Window, TheBreakEndsARunWhoseDisplayStopsAnswering) {
  StartServer(1600, 1200);
  Child run;
  XWindow window = StartOnServer(run, {"y*x"});
  ASSERT_NE(window, 0u);
  StopXServer(Server);
  Sleep(500);
  kill(run.Pid, SIGINT);
  EXPECT_EQ(WaitExit(run, 3000), 255);
  EXPECT_GE(run.OutText.size(), 4u);
  EXPECT_EQ(run.OutText.substr(run.OutText.size() >= 4 ? run.OutText.size() - 4 : 0), "^C\r\n");
  EXPECT_EQ(ReadFile(run.ErrPath), "");
}

// The display goes away under the window: the server ends, the program's
// client is killed as xkill does, or another client destroys the window. The
// run ends with status 1 and one line of its own after the console's text,
// in place of the display library's message.
TEST_F(Window, ALostDisplayEndsTheRunWithOneNoteOfItsOwn) {
  enum Loss { ServerEnds, ClientKilled, WindowDestroyed };
  const struct {
    const char* Name;
    Loss By;
    const char* Note;
  } cases[] = {
      {"the server ends", ServerEnds, "ondra: the window's display was lost\n"},
      {"the client is killed", ClientKilled, "ondra: the window's display was lost\n"},
      {"the window is destroyed", WindowDestroyed,
       "ondra: the window was destroyed by another program\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    XServer server;
    std::string error;
    ASSERT_TRUE(StartXServer(server, 1600, 1200, error)) << error;
    Child run;
    ASSERT_TRUE(Start(run, {"y*x"}, Folder.Path, DisplayName(server), true));
    XWindow window = FindWindowOf(server, run.Pid, 10000);
    ASSERT_NE(window, 0u) << run.OutText;
    Sleep(300);
    if (c.By == ServerEnds)
      EndXServer(server);
    else if (c.By == ClientKilled)
      KillClientOf(server, window);
    else
      DestroyWindowOf(server, window);
    EXPECT_EQ(WaitExit(run, 5000), 1);
    // The countdown's last count, then the note.
    std::string tail = std::string("   0\r\n") + c.Note;
    EXPECT_EQ(run.OutText.substr(0, sizeof Banner - 1), Banner);
    ASSERT_GE(run.OutText.size(), tail.size()) << run.OutText;
    EXPECT_EQ(run.OutText.substr(run.OutText.size() - tail.size()), tail) << run.OutText;
  }
}

// An authority file of one cookie for any display, as xauth writes it:
// family, address, display number, protocol and cookie, each with its
// length before it in two bytes, high byte first.
void WriteAuthority(const std::string& path) {
  std::string entry;
  auto field = [&entry](const std::string& bytes) {
    entry += static_cast<char>(bytes.size() >> 8);
    entry += static_cast<char>(bytes.size() & 0xFF);
    entry += bytes;
  };
  entry += "\xFF\xFF"; // FamilyWild
  field("");
  field("");
  field("MIT-MAGIC-COOKIE-1");
  field("0123456789abcdef");
  std::ofstream(path, std::ios::binary) << entry;
}

// A display that refuses the program (it wants a cookie that the program
// has not got): Xlib's reason is said in the program's own note, by name and
// in auto's, in place of Xlib's line and SDL's "x11 not available".
TEST_F(Window, ADisplayThatRefusesTheProgramIsNamedWithTheReason) {
  std::string authority = Folder.File("server-authority");
  WriteAuthority(authority);
  std::string error;
  ASSERT_TRUE(StartXServer(Server, 1600, 1200, error, authority)) << error;
  std::string reason = " on the display " + DisplayName(Server) +
                       ": Authorization required, but no authorization protocol specified";
  const struct {
    std::vector<std::string> Words;
    std::string Note;
  } cases[] = {
      {{"--screen=window", "y*x"}, "ondra: cannot open a window" + reason + "\n"},
      {{"y*x"},
       "ondra: no screen to show the picture on: standard input and output are not a terminal, "
       "and no window can be opened" +
           reason + "; give --output=FILE (.pbm, .png, .gif or .txt)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Words[0]);
    Child run;
    ASSERT_TRUE(Start(run, c.Words, Folder.Path, DisplayName(Server)));
    EXPECT_EQ(WaitExit(run, 10000), 1);
    EXPECT_EQ(ReadFile(run.ErrPath), c.Note);
    EXPECT_EQ(run.OutText, Banner);
  }
}

#else

TEST(Window, NeedsABuildWithTheWindowScreen) { GTEST_SKIP() << "this build has no window screen"; }

#endif

// Where no window can be opened, --screen=window ends the program with a note
// that says why: no display to open it on, or no window screen in the build.
TEST(WindowScreen, SaysWhyItCannotOpen) {
  TempFolder folder;
  ASSERT_FALSE(folder.Path.empty());
  Child run;
  ASSERT_TRUE(Start(run, {"--screen=window", "y*x"}, folder.Path, ""));
  EXPECT_EQ(WaitExit(run, 10000), 1);
  std::string note = ReadFile(run.ErrPath);
#ifdef ONDRA_HAS_WINDOW
  EXPECT_NE(note.find("cannot open a window"), std::string::npos) << note;
#else
  EXPECT_NE(note.find("this build of Ondra has no window screen (it was built without SDL2)"),
            std::string::npos)
      << note;
#endif
  EXPECT_EQ(run.OutText.find("Computing"), std::string::npos) << "sampled before the screen opened";
}

#ifdef ONDRA_HAS_WINDOW
// The window asks the host for the display, as every other screen does: a
// display in the process's own environment that the host does not name is
// not tried (SDL is not even loaded), and the note says there is none.
TEST(WindowScreen, TakesTheDisplayFromTheHost) {
  const char* const names[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  std::vector<std::pair<const char*, std::string>> kept;
  for (const char* name : names)
    if (const char* value = std::getenv(name))
      kept.emplace_back(name, value);
  setenv("DISPLAY", ":ondra-none", 1);
  setenv("WAYLAND_DISPLAY", "ondra-none", 1);
  setenv("SDL_VIDEODRIVER", "ondra-none", 1);
  TestSetEnvironment({});
  const char* note = "";
  bool opened = WindowScreen.Open(&note);
  WindowScreen.Close();
  for (const char* name : names)
    unsetenv(name);
  for (const auto& [name, value] : kept)
    setenv(name, value.c_str(), 1);
  EXPECT_FALSE(opened);
  EXPECT_STREQ(note,
               "cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
}
#endif

} // namespace
