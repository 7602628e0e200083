// The window screen: the display memory in a desktop window of its own, with
// that window's keys and pointer. SDL2 does the talking to the desktop; this
// is the only file that knows it.
//
// The picture keeps the shape of the monitor the 640 by 200 mode was made
// for: 4:3, so an emulated row is 2.4 times as tall as a column is wide. It
// is fitted by the rule of the page's canvas too (FitPicture): whole factors,
// every row the same height and every column the same width, where they fill
// most of the window, else the largest 4:3 scaled smoothly; and centred on
// black.

#include "platform/host.h"
#include "platform/images/images.h"
#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/screens/screen.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// ---- SDL, loaded when a window is first asked for

// The program does not link SDL: its libraries (the desktop's, the sound's,
// the graphics') would be loaded at every start, the terminal's and the
// files' too, for a window that most runs never open. It is opened here by
// its name, and its calls are taken from it.
#define ONDRA_SDL_CALLS(X)                                                                         \
  X(CreateWindow)                                                                                  \
  X(DestroyWindow)                                                                                 \
  X(FillRect)                                                                                      \
  X(GetDisplayUsableBounds)                                                                        \
  X(GetError)                                                                                      \
  X(GetWindowFlags)                                                                                \
  X(GetWindowSize)                                                                                 \
  X(GetWindowSurface)                                                                              \
  X(InitSubSystem)                                                                                 \
  X(LockSurface)                                                                                   \
  X(MapRGB)                                                                                        \
  X(PollEvent)                                                                                     \
  X(SetHint)                                                                                       \
  X(StartTextInput)                                                                                \
  X(StopTextInput)                                                                                 \
  X(UnlockSurface)                                                                                 \
  X(UpdateWindowSurface)                                                                           \
  X(UpdateWindowSurfaceRects)                                                                      \
  X(WaitEventTimeout)

struct SdlCalls {
#define ONDRA_SDL_POINTER(name) decltype(&::SDL_##name) name;
  ONDRA_SDL_CALLS(ONDRA_SDL_POINTER)
#undef ONDRA_SDL_POINTER
};
SdlCalls Sdl;
void* SdlLibrary = nullptr;

bool LoadSdl(const char** note) {
  if (SdlLibrary != nullptr)
    return true;
  void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    *note = "cannot open a window: SDL2 (libSDL2-2.0.so.0) is not installed";
    return false;
  }
#define ONDRA_SDL_LOOKUP(name)                                                                     \
  Sdl.name = reinterpret_cast<decltype(Sdl.name)>(dlsym(library, "SDL_" #name));                   \
  if (Sdl.name == nullptr) {                                                                       \
    *note = "cannot open a window: this SDL2 lacks SDL_" #name;                                    \
    dlclose(library);                                                                              \
    return false;                                                                                  \
  }
  ONDRA_SDL_CALLS(ONDRA_SDL_LOOKUP)
#undef ONDRA_SDL_LOOKUP
  SdlLibrary = library;
  return true;
}

// Room for the picture's scaling: a window is at most this many pixels
// either way.
constexpr int MostPixels = 16384;
static_assert(MostPixels <= MostSmoothWidth, "a window row is scaled smoothly whole");

// Keys decoded and not yet read. An extended key takes two bytes and goes in
// whole or not at all.
constexpr int KeyCapacity = 64;

// What the window's events gave since it was made: set anew at its start.
struct WindowInput {
  std::uint8_t Keys[KeyCapacity] = {};
  int KeyHead = 0;
  int KeyCount = 0;
  bool Break = false;
  // The window was closed: one Esc is due after the keys already waiting, and
  // nothing that comes after it counts.
  bool Closed = false;
  bool CloseKeyDue = false;

  // The pointer since it was last taken: the drag in emulated pixels with
  // what is left over in window units, and the wheel in clicks.
  int DragX = 0;
  int DragY = 0;
  long long DragLeftX = 0;
  long long DragLeftY = 0;
  float WheelLeft = 0;
  int Wheel = 0;
};

// The window screen's whole state (SDL's calls apart, loaded once for the
// program's life).
struct WindowData {
  SDL_Window* Window = nullptr;
  bool VideoUp = false; // SDL's video subsystem is initialised
  bool Lost = false;    // the display went away: the program is ending

  char Note[256] = {};

  // The frame last drawn, and whether the window must be drawn again anyway
  // (exposed, resized, shown again, or nothing drawn yet).
  std::uint8_t Drawn[DisplayBytes] = {};
  bool DrawAgain = true;

  // The picture's scaling: each window column's and row's source, and one
  // row of window pixels.
  int SourceColumn[MostPixels] = {};
  int SourceRow[MostPixels] = {};
  std::uint32_t Line[MostPixels] = {};
  // Where no whole factors fit: the rows' grey levels and their working
  // storage, and the window's colour of each grey level.
  SmoothLines Smooth;
  std::uint8_t Grey[MostPixels] = {};
  std::uint32_t GreyColour[256] = {};
  std::uint32_t GreyFormat = 0; // the pixel format GreyColour was made for

  WindowInput Input;
};
WindowData Win;

// ---- Where the picture goes

// The picture's place in a window surface of width by height pixels: the
// fit of the page's canvas too, centred. Where no whole factors fill the
// window, it is scaled smoothly (smooth), each window pixel grey by the
// share of it that lit emulated pixels cover.
SDL_Rect WindowPictureRect(int width, int height, bool* smooth = nullptr) {
  PictureFit fit = FitPicture(width, height);
  int w = static_cast<int>(fit.Width);
  int h = static_cast<int>(fit.Height);
  if (smooth != nullptr)
    *smooth = fit.Across == 0;
  return {(width - w) / 2, (height - h) / 2, w, h};
}

// ---- Waiting on the display

// Opening a window waits on the display's answers; a display that took the
// connection and never answers is given up after this long.
constexpr long OpenBoundMs = 5000;

// The display the window opens on, as the environment names it; empty when
// it names none.
const char* DisplayNamed() {
  const char* name = HostEnv("DISPLAY");
  if (name == nullptr || *name == '\0')
    name = HostEnv("WAYLAND_DISPLAY");
  return name != nullptr ? name : "";
}

// Every operation that calls SDL runs inside the host's guard: a display
// that stops answering holds SDL waiting for ever, and the break key must
// end the program there too. The operations that open the window are
// bounded besides: the display's answers, then the window shown (SDL waits
// for it to be mapped, which a window manager may never do). What the
// display failed to do is said in the note.
void GuardOpening(const char* failed) {
  const char* name = DisplayNamed();
  char note[256];
  std::snprintf(note, sizeof note, "cannot open a window: the display%s%s %s for %ld seconds",
                *name != '\0' ? " " : "", name, failed, OpenBoundMs / 1000);
  HostGuardBegin(OpenBoundMs, note);
}

void GuardRunning() { HostGuardBegin(0, {}); }

// ---- A display that goes away

// Xlib's connection and the head of its XErrorEvent, as the X11 ABI fixes
// them; Xlib's own header is not included, its names (Screen, Font) being
// the program's too.
struct XConnection;
struct XErrorHead {
  int Type;
  XConnection* Display;
  unsigned long ResourceId;
  unsigned long Serial;
  unsigned char ErrorCode;
  unsigned char RequestCode;
  unsigned char MinorCode;
};
constexpr unsigned char XBadWindow = 3;
constexpr unsigned char XBadDrawable = 9;

// Xlib ends the program itself when the display goes away (the server ended,
// the connection killed as xkill does) or refuses a request (the window
// destroyed by another client): its message, then exit. These take its
// place: nothing more is asked of the display, and the program ends its own
// way, with one note.
[[noreturn]] void DisplayLost(const char* note) {
  if (Win.Lost)
    _exit(1); // the end's own steps met the display again
  Win.Lost = true;
  Win.Window = nullptr;
  HostKeptErrors(nullptr, 0, false); // lost while SDL opened it: the note is ours
  HostGuardEnd();
  ScreenLost(note);
}

int OnDisplayClosed(XConnection*) { DisplayLost("the window's display was lost"); }

int OnDisplayRefused(XConnection*, XErrorHead* error) {
  if (error->ErrorCode == XBadWindow || error->ErrorCode == XBadDrawable)
    DisplayLost("the window was destroyed by another program");
  std::snprintf(Win.Note, sizeof Win.Note,
                "the window's display refused a request (X error %d, request %d)", error->ErrorCode,
                error->RequestCode);
  DisplayLost(Win.Note);
}

// The handlers go in the Xlib that SDL opens, before SDL opens it where
// SDL is to try X11 (so that a display lost while SDL opens it is caught
// too), and after, where SDL loaded it of its own choice. Without Xlib there
// is nothing to catch.
void CatchDisplayLoss(bool load) {
  void* x11 = dlopen("libX11.so.6", load ? RTLD_LAZY | RTLD_LOCAL : RTLD_NOLOAD | RTLD_LAZY);
  if (x11 == nullptr)
    return;
  using ClosedHandler = int (*)(XConnection*);
  using RefusedHandler = int (*)(XConnection*, XErrorHead*);
  auto closed =
      reinterpret_cast<ClosedHandler (*)(ClosedHandler)>(dlsym(x11, "XSetIOErrorHandler"));
  auto refused =
      reinterpret_cast<RefusedHandler (*)(RefusedHandler)>(dlsym(x11, "XSetErrorHandler"));
  if (closed != nullptr)
    closed(OnDisplayClosed);
  if (refused != nullptr)
    refused(OnDisplayRefused);
}

// ---- The window

void Destroy() {
  if (Win.Window != nullptr)
    Sdl.DestroyWindow(Win.Window);
  Win.Window = nullptr;
}

// The window goes at once; SDL's connections to the desktop stay open until
// the program ends, which it does right after. Closing them would read the
// desktop's late answers, and an error among them (an event SDL sent to
// the window it had just destroyed) would end the program as a lost
// display does, with status 1, in place of the status the program ends
// with.
void QuitVideo() {
  if (Win.Window != nullptr)
    Sdl.StopTextInput();
  Destroy();
}

const char* Failed(const char* what) {
  std::snprintf(Win.Note, sizeof Win.Note, "%s: %s", what, Sdl.GetError());
  return Win.Note;
}

// The note of a display that cannot be opened: the first line that the
// display library wrote, else SDL's error.
const char* OpeningFailed(char* said) {
  char* line = said + std::strspn(said, " \t\r\n");
  line[std::strcspn(line, "\r\n")] = '\0';
  const char* name = DisplayNamed();
  std::snprintf(Win.Note, sizeof Win.Note, "cannot open a window%s%s: %s",
                *name != '\0' ? " on the display " : "", name,
                *line != '\0' ? line : Sdl.GetError());
  return Win.Note;
}

bool InitVideo(const char** note) {
  if (Win.VideoUp)
    return true;
  // Unless SDL_VIDEODRIVER says otherwise, only a desktop that is named: SDL
  // would fall back to drawing off the screen, where nobody sees the window,
  // and asking Wayland with no session writes to standard error. Without one
  // SDL is not even loaded.
  const char* driver = nullptr;
  const char* named = HostEnv("SDL_VIDEODRIVER");
  if (named == nullptr || *named == '\0') {
    const char* x11 = HostEnv("DISPLAY");
    const char* wayland = HostEnv("WAYLAND_DISPLAY");
    bool onX11 = x11 != nullptr && *x11 != '\0';
    bool onWayland = wayland != nullptr && *wayland != '\0';
    if (!onX11 && !onWayland) {
      *note = "cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
      return false;
    }
    driver = onX11 && onWayland ? "x11,wayland" : onX11 ? "x11" : "wayland";
  }
  if (!LoadSdl(note))
    return false;
  if (driver != nullptr)
    Sdl.SetHint(SDL_HINT_VIDEODRIVER, driver);
  // The host handles the break key and the ending signals itself; a plotter
  // does not keep the screen saver away nor turn the compositor off.
  Sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  Sdl.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  Sdl.SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // The window's surface is the desktop's own shared memory, not a texture
  // of a renderer: the rows that changed go straight to the screen.
  Sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const char* tried = driver != nullptr ? driver : named;
  CatchDisplayLoss(std::strstr(tried, "x11") != nullptr);
  // A display that refuses the connection (one that wants an authorisation
  // the program does not have) has Xlib say why on standard error, and SDL
  // only that it could not; Xlib's reason goes into the program's note.
  HostKeepErrors();
  bool up = Sdl.InitSubSystem(SDL_INIT_VIDEO) == 0;
  char said[200];
  std::size_t length = HostKeptErrors(said, sizeof said - 1, up);
  if (!up) {
    said[length] = '\0';
    *note = OpeningFailed(said);
    return false;
  }
  CatchDisplayLoss(false);
  Win.VideoUp = true;
  return true;
}

// The largest window that opens without asking for the whole of a large
// desktop: 2 by 5.
constexpr int MostOpeningWidth = 2 * DisplayWidth;
constexpr int MostOpeningHeight = 5 * DisplayHeight;

// The window opens at the picture that the desktop's usable area gives,
// within 2 by 5: 2 by 5 where the desktop has room for it (1280 by 1000),
// else the largest 4:3.
void OpeningSize(int* width, int* height) {
  SDL_Rect usable = {0, 0, MostOpeningWidth, MostOpeningHeight};
  if (Sdl.GetDisplayUsableBounds(0, &usable) != 0)
    usable = {0, 0, MostOpeningWidth, MostOpeningHeight};
  SDL_Rect place = WindowPictureRect(std::min(usable.w, MostOpeningWidth),
                                     std::min(usable.h, MostOpeningHeight));
  *width = place.w > 0 ? place.w : DisplayWidth;
  *height = place.h > 0 ? place.h : DisplayHeight;
}

bool Hidden() {
  return (Sdl.GetWindowFlags(Win.Window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
}

// The picture is drawn on the window's own surface, row by row: each window
// row takes the emulated row it falls in, each window column the emulated
// column, by the maps below, or where no whole factors fit, the grey levels
// of smooth scaling; only the rows whose emulated rows changed are drawn and
// sent to the desktop. A graphics card's renderer would scale it for
// nothing, but without one (a virtual desktop, a remote display) its scaling
// costs many times this.

// Whether any emulated row [first, end) differs from the frame last drawn.
bool RowsChanged(const std::uint8_t* display, int first, int end) {
  for (int r = first; r < end && r < DisplayHeight; r++)
    if (std::memcmp(DisplayRow(display, r), DisplayRow(Win.Drawn, r), DisplayRowBytes) != 0)
      return true;
  return false;
}

// Window row y of the picture, made into Line; false when its emulated rows
// are as last drawn (and the window need not be drawn again).
bool MakeLine(const std::uint8_t* display, const SDL_Rect& place, bool smooth, int y, int* made) {
  if (smooth) {
    int first, end;
    SmoothSources(y, DisplayHeight, place.h, &first, &end);
    if (!Win.DrawAgain && !RowsChanged(display, first, end))
      return false;
    SmoothRow(display, DisplayHeight, place.w, place.h, y, Win.Smooth, Win.Grey);
    for (int x = 0; x < place.w; x++)
      Win.Line[x] = Win.GreyColour[Win.Grey[x]];
    return true;
  }
  int source = Win.SourceRow[y];
  if (!Win.DrawAgain && !RowsChanged(display, source, source + 1))
    return false;
  if (*made != source) {
    const std::uint8_t* row = DisplayRow(display, source);
    const std::uint32_t lit = Win.GreyColour[255];
    const std::uint32_t dark = Win.GreyColour[0];
    for (int x = 0; x < place.w; x++) {
      int c = Win.SourceColumn[x];
      Win.Line[x] = (row[c >> 3] & (0x80 >> (c & 7))) != 0 ? lit : dark;
    }
    *made = source;
  }
  return true;
}

void Draw(const std::uint8_t* display) {
  SDL_Surface* surface = Sdl.GetWindowSurface(Win.Window);
  if (surface == nullptr || surface->format->BytesPerPixel != 4)
    return;
  bool smooth = false;
  SDL_Rect place = WindowPictureRect(surface->w, surface->h, &smooth);
  place.w = std::min(place.w, MostPixels);
  place.h = std::min(place.h, MostPixels);
  if (place.w <= 0 || place.h <= 0)
    return;
  if (Win.DrawAgain)
    Sdl.FillRect(surface, nullptr, Sdl.MapRGB(surface->format, 0, 0, 0));
  if (Win.GreyFormat != surface->format->format) {
    for (int level = 0; level < 256; level++) {
      auto v = static_cast<Uint8>(level);
      Win.GreyColour[level] = Sdl.MapRGB(surface->format, v, v, v);
    }
    Win.GreyFormat = surface->format->format;
  }
  if (smooth) {
    ForgetSmoothLines(Win.Smooth);
  } else {
    for (int x = 0; x < place.w; x++)
      Win.SourceColumn[x] = static_cast<int>(static_cast<long long>(x) * DisplayWidth / place.w);
    for (int y = 0; y < place.h; y++)
      Win.SourceRow[y] = static_cast<int>(static_cast<long long>(y) * DisplayHeight / place.h);
  }
  if (SDL_MUSTLOCK(surface) && Sdl.LockSurface(surface) != 0)
    return;
  int first = place.h, last = -1; // the window rows drawn
  int made = -1;                  // the emulated row that Line holds
  for (int y = 0; y < place.h; y++) {
    if (!MakeLine(display, place, smooth, y, &made))
      continue;
    auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                 (place.y + y) * surface->pitch) +
                place.x;
    std::memcpy(out, Win.Line, static_cast<std::size_t>(place.w) * 4);
    first = std::min(first, y);
    last = y;
  }
  if (SDL_MUSTLOCK(surface))
    Sdl.UnlockSurface(surface);
  if (Win.DrawAgain) {
    Sdl.UpdateWindowSurface(Win.Window);
  } else if (last >= 0) {
    SDL_Rect band = {place.x, place.y + first, place.w, last - first + 1};
    Sdl.UpdateWindowSurfaceRects(Win.Window, &band, 1);
  }
  std::memcpy(Win.Drawn, display, DisplayBytes);
  Win.DrawAgain = false;
}

// ---- Keys

bool PushKey(std::uint8_t code) {
  if (Win.Input.KeyCount == KeyCapacity)
    return false;
  Win.Input.Keys[(Win.Input.KeyHead + Win.Input.KeyCount) % KeyCapacity] = code;
  Win.Input.KeyCount++;
  return true;
}

void PushExtended(std::uint8_t scan) {
  if (Win.Input.KeyCount > KeyCapacity - 2)
    return;
  PushKey(0);
  PushKey(scan);
}

std::uint8_t PopKey() {
  std::uint8_t code = Win.Input.Keys[Win.Input.KeyHead];
  Win.Input.KeyHead = (Win.Input.KeyHead + 1) % KeyCapacity;
  Win.Input.KeyCount--;
  return code;
}

// The scan code of an extended key, or 0. The keypad's keys count as the
// keys printed on them when Num Lock is off; with it on their digits come as
// text.
std::uint8_t ExtendedScan(const SDL_Keysym& key) {
  static const struct {
    SDL_Keycode Key;
    SDL_Keycode Pad;
    std::uint8_t Scan;
  } Moves[] = {{SDLK_HOME, SDLK_KP_7, ScanHome},   {SDLK_UP, SDLK_KP_8, ScanUp},
               {SDLK_PAGEUP, SDLK_KP_9, ScanPgUp}, {SDLK_LEFT, SDLK_KP_4, ScanLeft},
               {SDLK_RIGHT, SDLK_KP_6, ScanRight}, {SDLK_END, SDLK_KP_1, ScanEnd},
               {SDLK_DOWN, SDLK_KP_2, ScanDown},   {SDLK_PAGEDOWN, SDLK_KP_3, ScanPgDn}};
  bool numLock = (key.mod & KMOD_NUM) != 0;
  for (const auto& move : Moves)
    if (key.sym == move.Key || (!numLock && key.sym == move.Pad))
      return move.Scan;
  if (key.sym >= SDLK_F1 && key.sym <= SDLK_F10) {
    int n = static_cast<int>(key.sym - SDLK_F1);
    return static_cast<std::uint8_t>(((key.mod & KMOD_SHIFT) != 0 ? ScanShiftF1 : ScanF1) + n);
  }
  return 0;
}

void KeyDown(const SDL_Keysym& key) {
  if ((key.mod & KMOD_CTRL) != 0 && (key.sym == SDLK_c || key.sym == SDLK_PAUSE)) {
    Win.Input.Break = true;
    return;
  }
  std::uint8_t scan = ExtendedScan(key);
  if (scan != 0) {
    PushExtended(scan);
    return;
  }
  switch (key.sym) {
  case SDLK_ESCAPE: PushKey(EscKey); break;
  case SDLK_RETURN:
  case SDLK_KP_ENTER: PushKey(13); break;
  case SDLK_BACKSPACE: PushKey(8); break;
  case SDLK_TAB: PushKey(9); break;
  default: break;
  }
}

// Ordinary characters come as text, so that any keyboard layout types what
// its keys say. Only printable ASCII has a code here.
void TextTyped(const char* text) {
  for (const char* c = text; *c != '\0'; c++)
    if (*c >= 32 && *c <= 126)
      PushKey(static_cast<std::uint8_t>(*c));
}

// ---- The pointer

// Window units to emulated pixels: window units to surface pixels (high-DPI
// desktops have more of the second), then pixels to emulated columns or rows
// of the picture as now placed. Remainders are carried, so a slow drag adds
// up as a fast one does.
void Dragged(int dx, int dy) {
  int windowWidth = 0, windowHeight = 0, width = 0, height = 0;
  Sdl.GetWindowSize(Win.Window, &windowWidth, &windowHeight);
  if (SDL_Surface* surface = Sdl.GetWindowSurface(Win.Window)) {
    width = surface->w;
    height = surface->h;
  }
  SDL_Rect place = WindowPictureRect(width, height);
  if (windowWidth <= 0 || windowHeight <= 0 || place.w <= 0 || place.h <= 0)
    return;
  long long perColumn = static_cast<long long>(windowWidth) * place.w;
  long long perRow = static_cast<long long>(windowHeight) * place.h;
  Win.Input.DragLeftX += static_cast<long long>(dx) * width * DisplayWidth;
  Win.Input.DragLeftY += static_cast<long long>(dy) * height * DisplayHeight;
  long long columns = Win.Input.DragLeftX / perColumn;
  long long rows = Win.Input.DragLeftY / perRow;
  Win.Input.DragLeftX -= columns * perColumn;
  Win.Input.DragLeftY -= rows * perRow;
  Win.Input.DragX += static_cast<int>(columns);
  Win.Input.DragY += static_cast<int>(rows);
}

void WheelTurned(const SDL_MouseWheelEvent& wheel) {
  float clicks = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.preciseY : wheel.preciseY;
  Win.Input.WheelLeft += clicks;
  int whole = static_cast<int>(Win.Input.WheelLeft);
  Win.Input.WheelLeft -= static_cast<float>(whole);
  Win.Input.Wheel += whole;
}

// ---- Events

void CloseRequested() {
  if (!Win.Input.Closed)
    Win.Input.CloseKeyDue = true;
  Win.Input.Closed = true;
}

void Handle(const SDL_Event& event) {
  switch (event.type) {
  case SDL_QUIT: CloseRequested(); break;
  case SDL_WINDOWEVENT:
    if (event.window.event == SDL_WINDOWEVENT_CLOSE)
      CloseRequested();
    else
      Win.DrawAgain = true; // shown, exposed, resized, restored: cheap to redraw on any of them
    break;
  case SDL_RENDER_TARGETS_RESET:
  case SDL_RENDER_DEVICE_RESET: Win.DrawAgain = true; break;
  case SDL_KEYDOWN:
    if (!Win.Input.Closed)
      KeyDown(event.key.keysym);
    break;
  case SDL_TEXTINPUT:
    if (!Win.Input.Closed)
      TextTyped(event.text.text);
    break;
  case SDL_MOUSEMOTION:
    if (!Win.Input.Closed && (event.motion.state & SDL_BUTTON_LMASK) != 0)
      Dragged(event.motion.xrel, event.motion.yrel);
    break;
  case SDL_MOUSEWHEEL:
    if (!Win.Input.Closed)
      WheelTurned(event.wheel);
    break;
  default: break;
  }
}

void HandleWaiting() {
  SDL_Event event;
  while (Sdl.PollEvent(&event))
    Handle(event);
}

bool BreakNow() { return Win.Input.Break || HostBreakPending(); }

// ---- The screen's operations

bool WindowOpen(const char** note) {
  GuardOpening("did not answer");
  bool up = InitVideo(note);
  HostGuardEnd();
  return up;
}

bool StartWindow(const char** note) {
  if (!InitVideo(note))
    return false;
  Destroy();
  int width = 0, height = 0;
  OpeningSize(&width, &height);
  char title[MaxTextLength + 16];
  std::string_view expression = ScreenTitle();
  std::snprintf(title, sizeof title, "Ondra: %.*s", static_cast<int>(expression.size()),
                expression.data());
  Win.Window = Sdl.CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (Win.Window == nullptr) {
    *note = Failed("cannot open a window");
    return false;
  }
  if (Sdl.GetWindowSurface(Win.Window) == nullptr) {
    *note = Failed("cannot draw in the window");
    Destroy();
    return false;
  }
  Sdl.StartTextInput();
  Win.Input = {};
  Win.DrawAgain = true;
  return true;
}

bool WindowStart(const char** note) {
  GuardOpening("did not show it");
  bool started = StartWindow(note);
  HostGuardEnd();
  return started;
}

// A window that cannot be seen is not drawn; the pace is kept all the same,
// waiting on the window's events so that the processor idles.
void ShowFrame(const std::uint8_t* display) {
  HandleWaiting();
  if (!Hidden())
    Draw(display);
  long due = NextFrameDue();
  if (due == 0) {
    HandleWaiting();
    return;
  }
  for (;;) {
    long left = due - HostNowMs();
    if (left <= 0 || BreakNow())
      return;
    SDL_Event event;
    if (Sdl.WaitEventTimeout(&event, static_cast<int>(left)))
      Handle(event);
  }
}

void WindowShow(const std::uint8_t* display, const char*) {
  if (Win.Window == nullptr)
    return;
  GuardRunning();
  ShowFrame(display);
  HostGuardEnd();
}

bool WindowKeyWaiting() {
  if (Win.Window != nullptr) {
    GuardRunning();
    HandleWaiting();
    HostGuardEnd();
  }
  return Win.Input.KeyCount > 0 || Win.Input.CloseKeyDue;
}

std::uint8_t NextKey() {
  for (;;) {
    if (Win.Window != nullptr)
      HandleWaiting();
    if (BreakNow())
      return 0;
    if (Win.Input.KeyCount > 0)
      return PopKey();
    if (Win.Input.CloseKeyDue) {
      Win.Input.CloseKeyDue = false;
      return EscKey;
    }
    if (Win.Window == nullptr || Win.Input.Closed)
      return 0; // no key can come any more
    SDL_Event event;
    if (Sdl.WaitEventTimeout(&event, 100))
      Handle(event);
  }
}

std::uint8_t WindowNextKey() {
  GuardRunning();
  std::uint8_t key = NextKey();
  HostGuardEnd();
  return key;
}

bool WindowBreakKeyed() { return Win.Input.Break; }

void WindowTakePointer(int* dragX, int* dragY, int* wheel) {
  if (Win.Window != nullptr) {
    GuardRunning();
    HandleWaiting();
    HostGuardEnd();
  }
  *dragX = Win.Input.DragX;
  *dragY = Win.Input.DragY;
  *wheel = Win.Input.Wheel;
  Win.Input.DragX = Win.Input.DragY = Win.Input.Wheel = 0;
}

// With no window there is nothing to ask of the display, and no guard: a
// break pending on the way out takes its ordinary course.
void GuardedQuit() {
  if (Win.Window == nullptr)
    return;
  GuardRunning();
  QuitVideo();
  HostGuardEnd();
}

bool WindowStop(const char**) {
  GuardedQuit();
  return true;
}

void WindowClose() { GuardedQuit(); }

} // namespace

extern const Screen WindowScreen = {
    .Open = WindowOpen,
    .Start = WindowStart,
    .Show = WindowShow,
    .KeyWaiting = WindowKeyWaiting,
    .NextKey = WindowNextKey,
    .BreakKeyed = WindowBreakKeyed,
    .TakePointer = WindowTakePointer,
    .Stop = WindowStop,
    .Close = WindowClose,
};
