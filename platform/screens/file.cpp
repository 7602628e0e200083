// The file screen: what the viewer shows goes to an image file, written
// under a temporary name in the target folder, flushed to the disk and
// renamed when complete, so a failed run never leaves a half-written file.
// Its keyboard is the script of --keys: entry i holds the keys waiting at
// pass i + 1; once the file cannot be written, it has Esc waiting, so that
// the viewer ends and the failure is told without drawing the frames left.

#include "platform/host.h"
#include "platform/images/images.h"
#include "platform/internal.h"
#include "platform/screens/screen.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string TempPath;
int TempFd = -1;
bool GifStarted = false; // GifBegin has been called: the writer owns the file
bool GifOpen = false;    // and has not yet closed it
bool GifFailed = false;
int GifErrno = 0;
std::string Note;

// The last frame shown: what a PBM or PNG holds.
const std::uint8_t* LastFrame = nullptr;
const std::uint8_t NoFrame[16384] = {};

// Once the GIF has failed, Esc waits at every pass until it is read: the
// pass at which it was read last.
long EscReadAt = 0;

// Each frame is held for 1/fps seconds, the pace of an interactive screen
// (20 a second unless --fps says otherwise; unpaced keeps 20), in the GIF's
// hundredths of a second.
int FrameDelayCentiseconds() {
  int fps = FramesPerSecondChosen();
  if (fps <= 0)
    fps = 20;
  int delay = (100 + fps / 2) / fps;
  return delay > 0 ? delay : 1;
}

// "cannot write PATH: reason", for the note.
const char* CannotWrite(const char* reason) {
  Note = "cannot write ";
  Note += OutputPath();
  Note += ": ";
  Note += reason;
  return Note.c_str();
}

void StartGif() {
  GifStarted = true;
  GifOpen = GifBegin(TempFd, FrameDelayCentiseconds());
  TempFd = -1; // the writer closes it
  if (!GifOpen) {
    GifFailed = true;
    GifErrno = errno;
  }
}

void RemoveTemp() {
  if (TempFd >= 0)
    close(TempFd);
  TempFd = -1;
  if (!TempPath.empty())
    unlink(TempPath.c_str());
  TempPath.clear();
  HostRemoveOnExit(nullptr);
}

// The temporary file, created exclusively in the target's folder:
// ".NAME.XXXXXX", or ".ondra-XXXXXX" where that is a longer name than the
// folder takes. -1 with errno at the cause when it cannot be made.
int CreateTemp(const std::string& path, std::string& temp) {
  std::size_t slash = path.rfind('/');
  std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  temp.assign(path, 0, name);
  temp += '.';
  temp.append(path, name);
  temp += ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0 && errno == ENAMETOOLONG) {
    temp.assign(path, 0, name);
    temp += ".ondra-XXXXXX";
    fd = mkstemp(temp.data());
  }
  return fd;
}

// ===========================================================================
// The screen's operations
// ===========================================================================

bool FileOpen(const char** note) {
  std::string path(OutputPath());
  struct stat info;
  bool exists = stat(path.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    *note = CannotWrite(std::strerror(EISDIR));
    return false;
  }
  std::string temp;
  int fd = CreateTemp(path, temp);
  if (fd < 0) {
    *note = CannotWrite(std::strerror(errno));
    return false;
  }
  HostRemoveOnExit(temp.c_str());
  // The finished file keeps the permissions of the file it replaces, or
  // gets those a newly created file would.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, exists && S_ISREG(info.st_mode) ? info.st_mode & 0777 : 0666 & ~mask);
  TempFd = fd;
  TempPath = temp;
  GifStarted = false;
  GifOpen = false;
  GifFailed = false;
  return true;
}

bool FileStart(const char**) {
  StartKeyScript();
  LastFrame = NoFrame;
  EscReadAt = 0;
  return true;
}

void FileShow(const std::uint8_t* display, const char*) {
  KeyScriptFrameShown();
  LastFrame = display;
  if (OutputKindChosen() != GifOutput || GifFailed)
    return;
  if (!GifStarted)
    StartGif();
  if (!GifFailed && !GifAddFrame(display)) {
    GifFailed = true;
    GifErrno = errno;
  }
}

bool FileKeyWaiting() {
  if (GifFailed)
    return EscReadAt != KeyScriptFrames() + 1;
  return KeyScriptWaiting();
}

std::uint8_t FileNextKey() {
  if (GifFailed) {
    EscReadAt = KeyScriptFrames() + 1;
    return 27; // Esc: the frames left cannot be kept
  }
  return KeyScriptNext();
}

bool FileBreakKeyed() { return false; }

void FileTakePointer(int* dragX, int* dragY, int* wheel) { *dragX = *dragY = *wheel = 0; }

// Writes what was shown last (or every frame, for a GIF) and gives the file
// its name.
bool FileStop(const char** note) {
  if (TempPath.empty()) {
    *note = CannotWrite("the output is not open");
    return false;
  }
  const std::uint8_t* display = LastFrame != nullptr ? LastFrame : NoFrame;
  bool written = false;
  errno = 0;
  switch (OutputKindChosen()) {
  case PbmOutput: written = WritePbm(TempFd, display); break;
  case PngOutput: written = WritePng(TempFd, display); break;
  case TextOutput: written = WriteText(TempFd, display, ConsoleGrid[ConsoleRows - 1]); break;
  case GifOutput:
    if (!GifStarted)
      StartGif();
    written = GifOpen && GifEnd() && !GifFailed;
    GifOpen = false;
    if (GifFailed)
      errno = GifErrno;
    break;
  case NoOutput: break;
  }
  TempFd = -1; // the writers close it
  if (written && rename(TempPath.c_str(), std::string(OutputPath()).c_str()) == 0) {
    TempPath.clear();
    HostRemoveOnExit(nullptr);
    return true;
  }
  *note = CannotWrite(std::strerror(errno != 0 ? errno : EIO));
  RemoveTemp();
  return false;
}

// An output that was not finished is removed.
void FileClose() {
  if (GifOpen)
    GifEnd();
  GifOpen = false;
  RemoveTemp();
}

} // namespace

extern const Screen FileScreen = {FileOpen,        FileStart,   FileShow,
                                  FileKeyWaiting,  FileNextKey, FileBreakKeyed,
                                  FileTakePointer, FileStop,    FileClose};
