// The iTerm2 inline-image renderer: its one sequence read back (the base64
// PNG, decoded by libpng, must be the picture at the size sent, over the
// cells asked for), which renderer the terminal screen takes by what the
// terminal answers and how it names itself, and the forced renderer's place
// on the terminal and its ways out.

#include "app/app.h"
#include "display/display_internal.h"
#include "platform/images/images.h"
#include "platform/screens/terminal.h"
#include "surface/surface.h"
#include "tests/child.h"
#include "tests/temp_folder.h"
#include "tests/test_host.h"
#ifdef ONDRA_HAS_WINDOW
#include "tests/xvfb.h"
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <png.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What one frame of the renderer sent: the arguments of its File= sequence
// in their order, and the file, decoded as base64 and then as a PNG (one
// byte a pixel, 0 or 255).
struct ItermImage {
  std::vector<std::pair<std::string, std::string>> Args;
  std::string File;
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Gray;
  std::string Arg(const std::string& key) const {
    for (const auto& [k, v] : Args)
      if (k == key)
        return v;
    return "(none)";
  }
};

bool DecodeBase64(const std::string& text, std::string& bytes) {
  static const std::string Alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0)
    return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t bits = 0;
    int pad = 0;
    for (int k = 0; k < 4; k++) {
      char c = text[i + k];
      std::size_t value = Alphabet.find(c);
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        pad++;
        value = 0;
      } else if (value == std::string::npos || pad > 0) {
        return false;
      }
      bits = bits << 6 | static_cast<std::uint32_t>(value);
    }
    bytes += static_cast<char>(bits >> 16);
    if (pad < 2)
      bytes += static_cast<char>(bits >> 8 & 0xFF);
    if (pad < 1)
      bytes += static_cast<char>(bits & 0xFF);
  }
  return true;
}

// Reads SyncBegin ESC ] 1337 ; File= args : base64 BEL SyncEnd; false (with
// the failure noted) for anything else.
bool DecodeIterm(const std::string& out, ItermImage& image) {
  const std::string begin = std::string(SyncBegin) + "\x1b]1337;File=";
  const std::string end = std::string("\a") + SyncEnd;
  if (out.compare(0, begin.size(), begin) != 0 || out.size() < begin.size() + end.size() ||
      out.compare(out.size() - end.size(), end.size(), end) != 0) {
    ADD_FAILURE() << "not one File= sequence inside a synchronized update";
    return false;
  }
  std::string body = out.substr(begin.size(), out.size() - begin.size() - end.size());
  std::size_t colon = body.find(':');
  if (colon == std::string::npos) {
    ADD_FAILURE() << "no colon before the file";
    return false;
  }
  std::string args = body.substr(0, colon);
  for (std::size_t at = 0; at <= args.size();) {
    std::size_t semi = args.find(';', at);
    std::string arg = args.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
    std::size_t equals = arg.find('=');
    image.Args.emplace_back(arg.substr(0, equals),
                            equals == std::string::npos ? "" : arg.substr(equals + 1));
    if (semi == std::string::npos)
      break;
    at = semi + 1;
  }
  if (!DecodeBase64(body.substr(colon + 1), image.File)) {
    ADD_FAILURE() << "the file is not base64";
    return false;
  }
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, image.File.data(), image.File.size())) {
    ADD_FAILURE() << "not a PNG: " << png.message;
    return false;
  }
  png.format = PNG_FORMAT_GRAY;
  image.Width = static_cast<int>(png.width);
  image.Height = static_cast<int>(png.height);
  image.Gray.assign(PNG_IMAGE_SIZE(png), 0);
  if (!png_image_finish_read(&png, nullptr, image.Gray.data(), 0, nullptr)) {
    ADD_FAILURE() << "the PNG does not decode: " << png.message;
    return false;
  }
  return true;
}

bool LitIn(const Display& display, int x, int y) {
  return (display[DisplayByte(x, y)] & (0x80 >> (x % 8))) != 0;
}

// The source pixels of element i of count over size, as the renderers
// reduce: at least one.
std::pair<int, int> Span(int i, int size, int count) {
  int first = i * size / count;
  return {first, std::max(first + 1, (i + 1) * size / count)};
}

TEST(ItermRenderer, SendsThePictureAsOnePngOverItsCells) {
  // Corners, a line, a lone dot, and lit pixels on the status rows, which
  // are no part of the picture.
  Pixels lit = {{0, 0}, {639, 0}, {0, 191}, {639, 191}, {321, 97}, {5, 195}, {600, 199}};
  for (int x = 100; x < 400; x++)
    lit.insert({x, 40 + x / 5});
  const Display display = DisplayOf(lit);
  struct Case {
    const char* Name;
    int Columns, Rows, Width, Height; // the place, in cells and in pixels
    int ImageWidth, ImageHeight;      // what is sent
  };
  const Case cases[] = {
      {"cells of unknown size", 64, 22, 0, 0, 640, 192},
      {"a place larger than the picture", 111, 40, 999, 720, 999, 720},
      {"a place larger one way", 160, 20, 1280, 160, 1280, 160},
      {"a place as large as the picture", 80, 24, 640, 192, 640, 192},
      {"a place narrower and taller", 66, 22, 396, 286, 396, 286},
      {"a place smaller both ways", 40, 12, 320, 96, 320, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string out;
    RenderIterm(display.data(), c.Columns, c.Rows, c.Width, c.Height, out);
    ItermImage image;
    ASSERT_TRUE(DecodeIterm(out, image));
    // Shown inline over the cells, stretched to fill them, the cursor asked
    // to stay; the size is the file's.
    std::vector<std::pair<std::string, std::string>> args = {
        {"inline", "1"},
        {"size", std::to_string(image.File.size())},
        {"width", std::to_string(c.Columns)},
        {"height", std::to_string(c.Rows)},
        {"preserveAspectRatio", "0"},
        {"doNotMoveCursor", "1"},
    };
    EXPECT_EQ(image.Args, args);
    ASSERT_EQ(image.Width, c.ImageWidth);
    ASSERT_EQ(image.Height, c.ImageHeight);
    // Every lit pixel of the picture lights its image pixel, and every lit
    // image pixel has a lit pixel of the picture in its span: white on black.
    for (int y = 0; y < image.Height; y++) {
      auto [y0, y1] = Span(y, PictureRows, image.Height);
      for (int x = 0; x < image.Width; x++) {
        auto [x0, x1] = Span(x, DisplayWidth, image.Width);
        bool any = false;
        for (int sy = y0; sy < y1; sy++)
          for (int sx = x0; sx < x1; sx++)
            any = any || LitIn(display, sx, sy);
        std::uint8_t pixel = image.Gray[static_cast<std::size_t>(y) * image.Width + x];
        ASSERT_EQ(pixel, any ? 255 : 0) << "pixel " << x << ", " << y;
      }
    }
  }
  std::string out;
  RenderIterm(display.data(), 0, 22, 0, 0, out);
  RenderIterm(display.data(), 64, 0, 0, 0, out);
  EXPECT_EQ(out, "") << "no place, no image";
}

const std::string Leave = "\x1b[?1006l\x1b[?1002l\x1b[?2004l\x1b[0m\x1b[?25h\x1b[?1049l";
const char ItermHead[] = "\x1b]1337;File=inline=1;";

// The renderer that a run's output shows: iTerm2 images, kitty's, a sixel
// image, or braille cells alone.
std::string RendererShown(const std::string& screen) {
  bool iterm = screen.find(ItermHead) != std::string::npos;
  bool kitty = screen.find("\x1b_Ga=T,f=100") != std::string::npos;
  bool sixel = screen.find("\x1bP9;1;0q") != std::string::npos;
  bool braille = false;
  for (const char* cells : {"\xe2\xa0", "\xe2\xa1", "\xe2\xa2", "\xe2\xa3"})
    braille = braille || screen.find(cells) != std::string::npos;
  if (iterm + kitty + sixel + braille != 1)
    return "mixed or none";
  return iterm ? "iterm" : kitty ? "kitty" : sixel ? "sixel" : "braille";
}

// The terminal screen takes, in this order: kitty graphics where the
// terminal answers kitty's query; iTerm2 images where the terminal names
// itself as one that shows them, by its XTVERSION answer (DCS > | ... ST),
// else by TERM, else by TERM_PROGRAM; sixel by the device attributes; else
// braille.
TEST(ItermChoice, TheTerminalScreenTakesItWhereTheTerminalNamesItselfAndHasNoKitty) {
  using Environment = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* Name;
    Environment Variables;
    std::string Answer;
    const char* Renderer;
    std::string Later = ""; // a second piece of the answer, 20 ms after the first
  };
  const std::string sixel = "\x1b[?63;1;2;4;6;9;15;16;22;28c", plain = "\x1b[?62;22c";
  auto named = [](const std::string& name) { return "\x1bP>|" + name + "\x1b\\"; };
  const Case cases[] = {
      {"iTerm2", {}, named("iTerm2 3.5.0") + "\x1b[?62;4c", "iterm"},
      {"WezTerm", {}, named("WezTerm 20240203-110809-5046fc22") + "\x1b[?65;4;6;18;22c", "iterm"},
      {"mintty", {}, named("mintty 3.7.0") + sixel, "iterm"},
      {"Konsole", {}, named("Konsole 23.08.5") + plain, "iterm"},
      {"mlterm", {}, named("mlterm(3.9.3)") + sixel, "iterm"},
      {"a name in any case", {}, named("WEZTERM 2024") + plain, "iterm"},
      {"a name ended by BEL", {}, "\x1bP>|WezTerm 2024\a" + sixel, "iterm"},
      {"a name in two reads", {}, "\x1bP>|WezT", "iterm", "erm 2024\x1b\\" + plain},
      {"kitty graphics first", {}, named("WezTerm 2024") + "\x1b_Gi=31;OK\x1b\\" + sixel, "kitty"},
      {"xterm", {}, named("XTerm(379)") + sixel, "sixel"},
      {"a name that only begins like one", {}, named("iTerm2x 1.0") + sixel, "sixel"},
      {"a name that only ends like one", {}, named("notmintty 1.0") + plain, "braille"},
      {"a name that never ends", {}, "\x1bP>|WezTerm 2024" + sixel, "sixel"},
      // The answer names the terminal before any variable does: TERM_PROGRAM
      // may come from the terminal that started this one.
      {"xterm started from iTerm2",
       {{"TERM_PROGRAM", "iTerm.app"}},
       named("XTerm(379)") + sixel,
       "sixel"},
      {"TERM_PROGRAM iTerm.app", {{"TERM_PROGRAM", "iTerm.app"}}, "\x1b[?62;4c", "iterm"},
      {"TERM_PROGRAM WezTerm", {{"TERM_PROGRAM", "WezTerm"}}, plain, "iterm"},
      {"TERM_PROGRAM mintty", {{"TERM_PROGRAM", "mintty"}}, sixel, "iterm"},
      {"TERM_PROGRAM with no answer at all", {{"TERM_PROGRAM", "iTerm.app"}}, "", "iterm"},
      // VS Code shows images only when they are enabled, and then says sixel.
      {"VS Code with images", {{"TERM_PROGRAM", "vscode"}}, sixel, "sixel"},
      {"VS Code without", {{"TERM_PROGRAM", "vscode"}}, plain, "braille"},
      {"TERM mlterm", {{"TERM", "mlterm"}}, "\x1b[?63;1;2;3;4;6;7;15;18;22;29c", "iterm"},
      {"TERM wezterm", {{"TERM", "wezterm"}}, plain, "iterm"},
      {"mlterm started from Terminal.app",
       {{"TERM", "mlterm"}, {"TERM_PROGRAM", "Apple_Terminal"}},
       sixel,
       "iterm"},
      {"TERM xterm-256color", {{"TERM", "xterm-256color"}}, sixel, "sixel"},
      {"TERM mlterm, named otherwise", {{"TERM", "mlterm"}}, named("XTerm(379)") + sixel, "sixel"},
  };
  for (const Case& c : cases) {
    TestSetEnvironment(c.Variables);
    TestSetTerminal(160, 50, 0, 0, true);
    TestSendInput(c.Answer);
    TestSendInput(c.Later, 20);
    RunResult r = TestRunProgram({"--frames=2"});
    TestSetTerminal(0, 0, 0, 0, true);
    TestSetEnvironment({});
    EXPECT_EQ(r.Code, 0) << c.Name;
    std::size_t asked = r.Out.find("\x1b[>0q");
    ASSERT_NE(asked, std::string::npos) << c.Name;
    EXPECT_EQ(RendererShown(r.Out.substr(asked)), c.Renderer) << c.Name;
    // The answers are not taken for keys.
    EXPECT_EQ(LastViewState().Elevation, 20) << c.Name;
    EXPECT_EQ(LastViewState().ExaggerationTenths, 10) << c.Name;
  }
}

// The row and the height in cells of the first image of a run's output.
std::pair<int, int> FirstImagePlace(const std::string& out) {
  // The move to its place, then the update's beginning, then the image.
  std::size_t image = out.find(ItermHead);
  std::size_t begin = std::string(SyncBegin).size();
  std::size_t move = image < begin + 1 ? std::string::npos : out.rfind("\x1b[", image - begin - 1);
  int row = 0, column = 0;
  if (image == std::string::npos || move == std::string::npos ||
      std::sscanf(out.c_str() + move, "\x1b[%d;%dH", &row, &column) != 2)
    return {0, 0};
  std::size_t height = out.find(";height=", image);
  return {row, std::atoi(out.c_str() + height + 8)};
}

// Forced, the renderer needs no answer. Its images stand two rows clear of
// the bottom, so that a terminal that moves the cursor below an image never
// scrolls the screen; each frame is one synchronized update; and the way out
// is the other renderers' (the image goes with the alternate screen).
TEST(ItermChoice, ForcedTheImagesStandClearOfTheBottomAndTheWayOutIsTheOthers) {
  struct Case {
    const char* Name;
    int Columns, Rows, CellWidth, CellHeight;
    std::string Typed;
    int Code;
    std::string Tail; // after the leave bytes
    int ImageWidth;   // of the file sent; 0: the place's
  };
  const Case cases[] = {
      {"80 x 24, Esc", 80, 24, 0, 0, "\x1b", 0, "", 640},
      {"160 x 50, x", 160, 50, 9, 18, "x", 0, "", 0}, // the place's pixels
      {"300 x 30, Ctrl-C", 300, 30, 9, 18, "\x03", 255, "^C\r\n", 0},
      {"small cells", 100, 40, 4, 8, "\x1b", 0, "", 0},
      {"too tall for its width", 40, 100, 0, 0, "\x1b", 0, "", 640},
  };
  for (const Case& c : cases) {
    TestSetTerminal(c.Columns, c.Rows, c.CellWidth, c.CellHeight, true);
    TestSendInput(c.Typed, 200);
    RunResult r = TestRunProgram({"--screen=iterm", "--frames=100", "--fps=20"});
    TestSetTerminal(0, 0, 0, 0, true);
    EXPECT_EQ(r.Code, c.Code) << c.Name;
    EXPECT_FALSE(TestRawMode()) << c.Name;
    EXPECT_EQ(r.Out.find("\x1b[>0q"), std::string::npos) << c.Name << ": not asked";
    std::size_t enter = r.Out.find("\x1b[?1049h");
    ASSERT_NE(enter, std::string::npos) << c.Name;
    std::string screen = r.Out.substr(enter);
    EXPECT_EQ(RendererShown(screen), "iterm") << c.Name;
    auto [row, height] = FirstImagePlace(screen);
    EXPECT_GE(row, 1) << c.Name;
    EXPECT_GT(height, 0) << c.Name;
    EXPECT_LE(row + height - 1, c.Rows - 2) << c.Name;
    std::size_t leave = screen.rfind(Leave);
    ASSERT_NE(leave, std::string::npos) << c.Name;
    EXPECT_EQ(screen.substr(leave + Leave.size()), c.Tail) << c.Name;
    std::size_t begun = 0, ended = 0;
    for (std::size_t at = screen.find(SyncBegin); at != std::string::npos;
         at = screen.find(SyncBegin, at + 1))
      begun++;
    for (std::size_t at = screen.find(SyncEnd); at != std::string::npos;
         at = screen.find(SyncEnd, at + 1))
      ended++;
    EXPECT_EQ(begun, ended) << c.Name;
    // The file's width: the place's where its cells' size is known, else
    // the picture's.
    std::size_t image = screen.find(ItermHead);
    std::size_t bel = screen.find('\a', image);
    ItermImage decoded;
    ASSERT_TRUE(DecodeIterm(SyncBegin + screen.substr(image, bel + 1 - image) + SyncEnd, decoded))
        << c.Name;
    int columns = std::atoi(decoded.Arg("width").c_str());
    EXPECT_EQ(decoded.Width, c.ImageWidth > 0 ? c.ImageWidth : columns * c.CellWidth) << c.Name;
  }
}

// ---------------------------------------------------------------------------
// mlterm, a real terminal that shows iTerm2 images, on an X server of the
// test's own
// ---------------------------------------------------------------------------

#ifdef ONDRA_HAS_WINDOW

const char MltermPath[] = "/usr/bin/mlterm";
constexpr std::uint32_t White = 0xFFFFFF;
constexpr std::uint32_t Black = 0x000000;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// An mlterm of the test's own on its own Xvfb, black on white, its text
// area at the window's top left (no border, no scroll bar), its settings
// from the test's folder (HOME), running a shell that writes Ondra's pid
// into the folder, runs Ondra (through script(1), which keeps its bytes in
// the folder) and then writes its status there. On the way
// out, also after a failed assertion, Ondra is ended by its pid, then mlterm
// (and with it the shell), then the X server; then the folder goes.
struct Mlterm {
  TempFolder Folder;
  XServer Server;
  Child Terminal;
  XWindow Window = 0;

  ~Mlterm() {
    if (Terminal.Pid <= 0)
      return;
    pid_t ondra = PidIn(Folder.File("ondra"));
    if (ondra > 0 && IsOndra(ondra))
      EndProcess(ondra);
    EndChild(Terminal);
  }
};

bool StartMlterm(Mlterm& mlterm, int columns, int rows, std::string& error) {
  if (!StartXServer(mlterm.Server, 1280, 1024, error))
    return false;
  const std::string& folder = mlterm.Folder.Path;
  // script(1) keeps what Ondra writes, for the test to see which renderer
  // it chose, and gives back its status.
  std::string script = "script -q -f -e -c 'echo $$ > ondra; exec " + std::string(ONDRA_BINARY) +
                       "' typescript; echo $? > status; exec sleep 600";
  std::vector<std::string> args = {MltermPath,
                                   "--geometry=" + std::to_string(columns) + "x" +
                                       std::to_string(rows) + "+0+0",
                                   "--sb=false",
                                   "--border=0",
                                   "--fg=black",
                                   "--bg=white",
                                   "--im=none",
                                   "--restart=false",
                                   "--logmsg=false",
                                   "--title=ondra",
                                   "-e",
                                   "/usr/bin/env",
                                   "-i",
                                   "TERM=mlterm",
                                   "LC_ALL=C.UTF-8",
                                   "PATH=/usr/bin:/bin",
                                   "/bin/bash",
                                   "--norc",
                                   "--noprofile",
                                   "-c",
                                   script};
  std::string log = mlterm.Folder.File("mlterm.log");
  Launch launch;
  launch.Words = args;
  launch.Environment = {"DISPLAY=" + DisplayName(mlterm.Server), "PATH=/usr/bin:/bin",
                        "HOME=" + folder, "LC_ALL=C.UTF-8"};
  launch.Folder = folder;
  launch.Out = Stream::File;
  launch.OutFile = log;
  launch.Err = Stream::Merged;
  launch.Gentle = true;
  if (!StartChild(launch, mlterm.Terminal)) {
    error = "cannot start mlterm";
    return false;
  }
  mlterm.Window = FindWindowOf(mlterm.Server, mlterm.Terminal.Pid, 10000);
  if (mlterm.Window == 0) {
    error = "no mlterm window appeared: " + Slurp(log);
    return false;
  }
  FocusWindow(mlterm.Server, mlterm.Window);
  return true;
}

// The views as the renderer sends them over columns x rows cells of the
// size given, read back: 1 for a lit pixel, 0 for black, row by row.
std::vector<std::vector<std::uint8_t>> ItermViews(const std::vector<Display>& views, int columns,
                                                  int rows, int cellWidth, int cellHeight) {
  std::vector<std::vector<std::uint8_t>> images;
  for (const Display& view : views) {
    std::string out;
    RenderIterm(view.data(), columns, rows, columns * cellWidth, rows * cellHeight, out);
    ItermImage image;
    if (!DecodeIterm(out, image) || image.Width != columns * cellWidth ||
        image.Height != rows * cellHeight)
      return {};
    std::vector<std::uint8_t> bits(image.Gray.size());
    for (std::size_t i = 0; i < bits.size(); i++)
      bits[i] = image.Gray[i] == 255;
    images.push_back(std::move(bits));
  }
  return images;
}

// Which view the window shows over the place (-1 for none), and the pixels
// outside it, above the bottom two rows, that are not the terminal's white.
struct Shown {
  int View = -1;
  long Fewest = -1; // pixels of the place that differ from the nearest view
  long Stray = 0;
};

Shown Compare(const Picture& picture, const std::vector<std::vector<std::uint8_t>>& views,
              const PicturePlace& place, int cellWidth, int cellHeight, int rows) {
  Shown result;
  const int left = (place.Column - 1) * cellWidth, top = (place.Row - 1) * cellHeight;
  const int width = place.Columns * cellWidth, height = place.Rows * cellHeight;
  std::vector<std::uint8_t> shown(static_cast<std::size_t>(width) * height, 2);
  for (int y = 0; y < std::min(picture.Height, (rows - 2) * cellHeight); y++) {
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

// Waits (up to ten seconds) until the window shows one of the views at the
// place and nothing else above the bottom rows.
Shown WaitForView(Mlterm& mlterm, const std::vector<std::vector<std::uint8_t>>& views,
                  const PicturePlace& place, int cellWidth, int cellHeight, int rows) {
  Shown result;
  for (int i = 0; i < 50; i++) {
    Picture picture;
    if (GrabWindow(mlterm.Server, mlterm.Window, picture)) {
      result = Compare(picture, views, place, cellWidth, cellHeight, rows);
      if (result.View >= 0 && result.Stray == 0)
        return result;
    }
    Sleep(200);
  }
  return result;
}

class MltermScreen : public testing::Test {
protected:
  void SetUp() override {
    if (access(MltermPath, X_OK) != 0)
      GTEST_SKIP() << "mlterm is not installed (tools/setup.sh installs it)";
  }
};

// Ondra asks mlterm what it can show; mlterm names itself by its TERM and
// offers no kitty graphics, so the picture comes as iTerm2 images. The
// window, read back pixel by pixel, must show the image of one view of the
// surface at the place and size of the fit, the picture reduced or enlarged
// to the place's pixels (mlterm shows a file at its own size, whatever cells
// it is given). Each way out (Esc, Ctrl-C, SIGTERM) gives its status and
// leaves the shell's screen with nothing of the picture on it.
TEST_F(MltermScreen, ShowsTheItermPictureOfAViewAndEachWayOutTakesItAway) {
  struct WayOut {
    const char* Name;
    int Columns, Rows;
    std::vector<std::string> Keys; // pressed together; none: SIGTERM
    int Status;
  };
  const WayOut ways[] = {
      {"Esc, 40 x 12: the picture reduced", 40, 12, {"Escape"}, 0},
      {"Ctrl-C, 80 x 24: enlarged", 80, 24, {"Control_L", "c"}, 255},
      {"SIGTERM, 100 x 30", 100, 30, {}, 128 + SIGTERM},
  };
  const std::vector<Display> views = DemoViews();
  ASSERT_EQ(views.size(), 72u);
  for (const WayOut& way : ways) {
    SCOPED_TRACE(way.Name);
    Mlterm mlterm;
    std::string error;
    const int Columns = way.Columns, Rows = way.Rows;
    ASSERT_TRUE(StartMlterm(mlterm, Columns, Rows, error)) << error;
    int width = 0, height = 0;
    WindowSize(mlterm.Server, mlterm.Window, &width, &height);
    ASSERT_EQ(width % Columns, 0) << width;
    ASSERT_EQ(height % Rows, 0) << height;
    const int cellWidth = width / Columns, cellHeight = height / Rows;
    // Two rows spare at the bottom, the status line on the last.
    PicturePlace place = FitPictureInCells(Columns, Rows, cellWidth, cellHeight, 2);
    ASSERT_FALSE(place.TooSmall);
    const std::vector<std::vector<std::uint8_t>> images =
        ItermViews(views, place.Columns, place.Rows, cellWidth, cellHeight);
    ASSERT_EQ(images.size(), 72u);

    Shown shown = WaitForView(mlterm, images, place, cellWidth, cellHeight, Rows);
    EXPECT_GE(shown.View, 0) << "fewest pixels differing from a view: " << shown.Fewest << "\n"
                             << Slurp(mlterm.Folder.File("mlterm.log"));
    EXPECT_EQ(shown.Stray, 0) << "pixels outside the picture";
    // Right holds the spin still: the picture then stays one view.
    PressKeys(mlterm.Server, {"Right"});
    shown = WaitForView(mlterm, images, place, cellWidth, cellHeight, Rows);
    EXPECT_GE(shown.View, 0) << "fewest pixels differing from a view: " << shown.Fewest;

    pid_t ondra = PidIn(mlterm.Folder.File("ondra"));
    ASSERT_TRUE(ondra > 0 && IsOndra(ondra));
    if (way.Keys.empty())
      kill(ondra, SIGTERM);
    else
      PressKeys(mlterm.Server, way.Keys);
    // The shell writes the status once Ondra has ended (its close may wait
    // up to two seconds for the answers still on their way); none at all
    // means that Ondra is still running, which no status may pass for.
    std::string status;
    for (int i = 0; i < 200 && status.empty(); i++, Sleep(50))
      status = Slurp(mlterm.Folder.File("status"));
    ASSERT_FALSE(status.empty()) << "no status: Ondra did not end";
    EXPECT_EQ(status, std::to_string(way.Status) + "\n");
    // The shell's screen is back: its text on the top rows (the banner and
    // the demo's line), and nothing of the picture below them.
    long dark = 0;
    Picture picture;
    for (int i = 0; i < 20; i++, Sleep(100)) {
      ASSERT_TRUE(GrabWindow(mlterm.Server, mlterm.Window, picture));
      dark = 0;
      for (int y = 6 * cellHeight; y < picture.Height; y++)
        for (int x = 0; x < picture.Width; x++)
          dark += picture.At(x, y) != White;
      if (dark == 0)
        break;
    }
    EXPECT_EQ(dark, 0) << "pixels of the picture left on the shell's screen";
    long text = 0;
    for (int y = 0; y < cellHeight; y++)
      for (int x = 0; x < picture.Width; x++)
        text += picture.At(x, y) != White;
    EXPECT_GT(text, 0) << "the banner is back";
    // What Ondra wrote: iTerm2 images, and no other renderer's.
    std::string typescript = Slurp(mlterm.Folder.File("typescript"));
    EXPECT_NE(typescript.find(ItermHead), std::string::npos);
    EXPECT_EQ(typescript.find("\x1bP9;1;0q"), std::string::npos) << "sixel";
    EXPECT_EQ(typescript.find("\x1b_Ga=T"), std::string::npos) << "kitty";
  }
}

#else

TEST(MltermScreen, NeedsTheXHelpers) {
  GTEST_SKIP() << "this build has no window screen, so the tests link no Xlib";
}

#endif

} // namespace
