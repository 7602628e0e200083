// The file screen: what the viewer shows goes to an image file, written
// under a temporary name in the target folder and renamed when complete, so
// a failed run never leaves a half-written file.

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/screen.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum FileKind { NoFile, PbmFile, PngFile, GifFile };

FileKind Kind = NoFile;
std::string Path;
std::string TempPath;
int TempFd = -1;
bool GifStarted = false; // GifBegin has been called: the writer owns the file
bool GifOpen = false;    // and has not yet closed it
bool GifFailed = false;
int GifErrno = 0;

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

FileKind KindOf(std::string_view path) {
  std::size_t dot = path.rfind('.');
  std::size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return NoFile;
  std::string ext;
  for (char c : path.substr(dot + 1))
    ext += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  if (ext == "pbm")
    return PbmFile;
  if (ext == "png")
    return PngFile;
  if (ext == "gif")
    return GifFile;
  return NoFile;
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
}

} // namespace

bool ChooseOutputFile(std::string_view path) {
  FileKind kind = KindOf(path);
  if (kind == NoFile || path.find('\0') != std::string_view::npos)
    return false;
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.size() < 5) // a name before the extension
    return false;
  Kind = kind;
  Path = std::string(path);
  return true;
}

bool OutputChosen() { return Kind != NoFile; }
bool FileScreenChosen() { return Kind != NoFile; }
std::string_view FileScreenPath() { return Path; }

bool FileScreenOpen(const char** reason) {
  struct stat info;
  if (stat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    *reason = std::strerror(EISDIR);
    return false;
  }
  std::size_t slash = Path.rfind('/');
  // The temporary file: ".NAME.XXXXXX" in the target's folder.
  std::string temp = slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
  temp += '.';
  temp.append(Path, slash == std::string::npos ? 0 : slash + 1);
  temp += ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  // The finished file gets the permissions a newly created file would.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  TempFd = fd;
  TempPath = temp;
  GifStarted = false;
  GifOpen = false;
  GifFailed = false;
  return true;
}

void FileScreenShow(const std::uint8_t* display) {
  if (Kind != GifFile || GifFailed)
    return;
  if (!GifStarted)
    StartGif();
  if (!GifFailed && !GifAddFrame(display)) {
    GifFailed = true;
    GifErrno = errno;
  }
}

bool FileScreenFinish(const std::uint8_t* display, const char** reason) {
  if (TempPath.empty()) {
    *reason = "the output is not open";
    return false;
  }
  bool written = false;
  errno = 0;
  switch (Kind) {
  case PbmFile: written = WritePbm(TempFd, display); break;
  case PngFile: written = WritePng(TempFd, display); break;
  case GifFile:
    if (!GifStarted)
      StartGif();
    written = GifOpen && GifEnd() && !GifFailed;
    GifOpen = false;
    if (GifFailed)
      errno = GifErrno;
    break;
  case NoFile: break;
  }
  TempFd = -1; // the writers close it
  if (written && rename(TempPath.c_str(), Path.c_str()) == 0) {
    TempPath.clear();
    Kind = NoFile;
    return true;
  }
  *reason = std::strerror(errno != 0 ? errno : EIO);
  RemoveTemp();
  Kind = NoFile;
  return false;
}

void FileScreenReset() {
  FileScreenDiscard();
  Kind = NoFile;
  Path.clear();
}

void FileScreenDiscard() {
  if (GifOpen)
    GifEnd();
  GifOpen = false;
  RemoveTemp();
}
