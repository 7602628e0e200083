// The screen of a web page: its canvas shows the display memory, all 200
// rows, at the pace of --fps, and the keys and the pointer come from the
// canvas. In the page's build it is the window screen, so auto, which finds
// no terminal there, chooses it.
//
// With --output the file screen (file.cpp) writes the file, which the host
// keeps in memory and the page downloads once it is complete, and the canvas
// shows what the viewer shows as it goes, its keys coming from the script of
// --keys. The page's side of each call is in web/library.js.

#include "platform/images/images.h"
#include "platform/internal.h"
#include "platform/screens/screen.h"

extern "C" {
// The graphics mode comes on (live: the canvas's own keys and pointer) and
// goes off again.
void OndraPageStart(int live);
void OndraPageStop();
// A frame: the page keeps a copy of the display memory (count bytes) for the
// canvas, and the view that the viewer goes on from (the four numbers of
// --view: azimuth index, elevation, exaggeration in tenths, speed) for the
// address.
void OndraPageShow(const std::uint8_t* display, int count, int azimuthIndex, int elevation,
                   int exaggerationTenths, int speed);
// Waits until the frame is due (0: unpaced, the page yields now and then).
void OndraPageWait(double due);
// The canvas's keys as PC key bytes: the next one, or -1.
int OndraPageKeyWaiting();
int OndraPageNextKey();
// Ctrl-C on the canvas, once.
int OndraPageBreak();
// The drag in emulated pixels and the wheel's clicks since the last call.
void OndraPagePointer(int* dragXYWheel);

// The page's canvas fitted as the window fits its picture (FitPicture), in a
// room of device pixels: its width, its height, and its factor across, 0
// where it is to be scaled smoothly. The page asks them of an instance that
// never runs, so they answer before a run and between runs.
double OndraFitWidth(double roomWidth, double roomHeight);
double OndraFitHeight(double roomWidth, double roomHeight);
int OndraFitAcross(double roomWidth, double roomHeight);
}

// The file screen of file.cpp, which writes the file.
extern const Screen FileWriter;

double OndraFitWidth(double roomWidth, double roomHeight) {
  return FitPicture(roomWidth, roomHeight).Width;
}

double OndraFitHeight(double roomWidth, double roomHeight) {
  return FitPicture(roomWidth, roomHeight).Height;
}

int OndraFitAcross(double roomWidth, double roomHeight) {
  return FitPicture(roomWidth, roomHeight).Across;
}

namespace {

// ===========================================================================
// The canvas with the page's keys and pointer
// ===========================================================================

bool CanvasStart(const char**) {
  OndraPageStart(1);
  return true;
}

void CanvasShow(const std::uint8_t* display, const char*) {
  StartView view = ViewNoted();
  OndraPageShow(display, DisplayBytes, view.AzimuthIndex, view.Elevation, view.ExaggerationTenths,
                view.Speed);
  OndraPageWait(static_cast<double>(NextFrameDue()));
}

bool CanvasKeyWaiting() { return OndraPageKeyWaiting() != 0; }

// An extended key's two bytes wait together, so the second never has to be
// waited for.
std::uint8_t CanvasNextKey() {
  int key = OndraPageNextKey();
  return key < 0 ? 0 : static_cast<std::uint8_t>(key);
}

bool CanvasBreakKeyed() { return OndraPageBreak() != 0; }

void CanvasTakePointer(int* dragX, int* dragY, int* wheel) {
  int taken[3] = {0, 0, 0};
  OndraPagePointer(taken);
  *dragX = taken[0];
  *dragY = taken[1];
  *wheel = taken[2];
}

bool CanvasStop(const char**) {
  OndraPageStop();
  return true;
}

// ===========================================================================
// The canvas beside the file of --output
// ===========================================================================

// Each operation is the file screen's; the canvas shows the frames too, at
// the pace of --fps, and the file's keys are its script's.
bool ScriptOpen(const char** note) { return FileWriter.Open(note); }

bool ScriptStart(const char** note) {
  if (!FileWriter.Start(note))
    return false;
  OndraPageStart(0);
  return true;
}

void ScriptShow(const std::uint8_t* display, const char* statusRow) {
  FileWriter.Show(display, statusRow);
  CanvasShow(display, statusRow);
}

bool ScriptKeyWaiting() { return FileWriter.KeyWaiting(); }

std::uint8_t ScriptNextKey() { return FileWriter.NextKey(); }

// The picture stays on the canvas; the file is complete, and downloaded, or
// the run says why not as the program would.
bool ScriptStop(const char** note) {
  OndraPageStop();
  return FileWriter.Stop(note);
}

void ScriptClose() { FileWriter.Close(); }

} // namespace

extern const Screen WindowScreen = {
    .Start = CanvasStart,
    .Show = CanvasShow,
    .KeyWaiting = CanvasKeyWaiting,
    .NextKey = CanvasNextKey,
    .BreakKeyed = CanvasBreakKeyed,
    .TakePointer = CanvasTakePointer,
    .Stop = CanvasStop,
};

extern const Screen FileScreen = {
    .Open = ScriptOpen,
    .Start = ScriptStart,
    .Show = ScriptShow,
    .KeyWaiting = ScriptKeyWaiting,
    .NextKey = ScriptNextKey,
    .Stop = ScriptStop,
    .Close = ScriptClose,
};
