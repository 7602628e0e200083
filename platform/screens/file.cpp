// The file screen: what the viewer shows goes to an image file, written
// under a temporary name in the target's folder, flushed to the disk and
// renamed when complete, so a failed run never leaves a half-written file.
// The target is found as a shell's redirection finds it: a symbolic link is
// followed, so the link stays and its target gets the picture; a FIFO or a
// device is written directly; a file that may not be written is refused.
// Its keyboard is the script of --keys: entry i holds the keys waiting at
// pass i + 1; once the file cannot be written, it has Esc waiting, so that
// the viewer ends and the failure is told without drawing the frames left.
// In a web page the host keeps the file in memory instead, and the page
// downloads it once it is complete.

#include "platform/host.h"
#include "platform/images/images.h"
#include "platform/internal.h"
#include "platform/screens/screen.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file screen's whole state. Open sets anew what a run needs of it; the
// folder's descriptor and the temporary name are the host's way out's too
// (HostRemoveOnExit) from their naming until ForgetFolder, so nothing but
// those two changes them.
struct FileData {
  // The temporary file is named in its folder through a descriptor of that
  // folder, taken when the file was made, so that a folder renamed or moved
  // while a long GIF is written still has its file named or removed.
  int FolderFd = -1;
  std::string TempName;    // in that folder; empty when there is none
  std::string TargetName;  // what it is named when complete
  int TempFd = -1;         // the file being written, until a writer takes it
  bool Opened = false;     // Open succeeded: there is something to write to
  bool Direct = false;     // a FIFO or a device, written in place
  bool GifStarted = false; // GifBegin has been called: the writer owns the file
  bool GifOpen = false;    // and has not yet closed it
  bool GifFailed = false;
  int GifErrno = 0;
  std::string Note;

  // The last frame shown: what a PBM or PNG holds.
  const std::uint8_t* LastFrame = nullptr;

  // Once the GIF has failed, Esc waits at every pass until it is read: the
  // pass at which it was read last.
  long EscReadAt = 0;

  // A FIFO whose reader has gone is a failed write like any other, told as
  // one: while a FIFO or a device is written, SIGPIPE is held back, and the
  // one that a write raised is taken away when the file is done with.
  bool PipeSignalHeld = false;
  bool PipeSignalWasBlocked = false;
};
FileData File;

// What a PBM or PNG holds when no frame was shown.
const std::uint8_t NoFrame[DisplayBytes] = {};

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

// "cannot write PATH: reason", for the note, the path as the user gave it
// with its control characters shown as escapes.
const char* CannotWrite(const char* reason) {
  File.Note = "cannot write ";
  File.Note += EscapeControls(OutputPath());
  File.Note += ": ";
  File.Note += reason;
  return File.Note.c_str();
}

// A FIFO's open waits for its reader, and its writes for a reader that
// takes its bytes, without end: the break key ends the run from within such
// a wait, as it would end a redirection's.
void GuardDirect() {
  if (File.Direct)
    HostGuardBegin(0, {});
}

void EndGuardDirect() {
  if (File.Direct)
    HostGuardEnd();
}

void StartGif() {
  File.GifStarted = true;
  File.GifOpen = GifBegin(File.TempFd, FrameDelayCentiseconds());
  File.TempFd = -1; // the writer closes it
  if (!File.GifOpen) {
    File.GifFailed = true;
    File.GifErrno = errno;
  }
}

#ifdef __EMSCRIPTEN__

// A web page has no folders: the host keeps the file in memory, behind a
// descriptor of its own for the writers, and hands it to the page, which
// downloads it under its base name, once complete.
bool OpenTarget(const char**) {
  File.TempFd = HostOpenPageFile();
  File.Opened = true;
  return true;
}

bool NameTarget() {
  HostKeepPageFile(OutputPath());
  return true;
}

void RemoveTemp() {
  File.TempFd = -1;
  HostDropPageFile();
}

void ReleasePipeSignal() {}

#else

// The note for the cause in errno, and false: Open's refusal.
bool Refuse(const char** note) {
  *note = CannotWrite(std::strerror(errno));
  return false;
}

// Forgets the target's folder: the temporary file has its name or is gone.
void ForgetFolder() {
  HostRemoveOnExit(-1, nullptr);
  File.TempName.clear();
  if (File.FolderFd >= 0)
    close(File.FolderFd);
  File.FolderFd = -1;
}

void RemoveTemp() {
  if (File.TempFd >= 0)
    close(File.TempFd);
  File.TempFd = -1;
  if (!File.TempName.empty())
    unlinkat(File.FolderFd, File.TempName.c_str(), 0);
  ForgetFolder();
}

// Where the folder ends in the path: the length of "a/b/" in "a/b/c".
std::size_t FolderLength(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// Follows the symbolic links that the path names, a chain of them too, each
// relative one from its own link's folder, to the file that gets the
// picture. A path that names nothing (a dangling link's target among them)
// is a new file, made there as a redirection would make it. False with
// errno at the cause when the path cannot be followed.
bool FollowLinks(std::string& path) {
  for (int hops = 0;; hops++) {
    char target[PATH_MAX];
    ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length < 0)
      return errno == EINVAL || errno == ENOENT; // not a link, or nothing there
    if (hops == 40) {
      errno = ELOOP;
      return false;
    }
    if (static_cast<std::size_t>(length) == sizeof target) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string next(target, static_cast<std::size_t>(length));
    if (next[0] != '/')
      next.insert(0, path, 0, FolderLength(path));
    path = next;
  }
}

// SIGPIPE held back while a FIFO or a device is written.
void HoldPipeSignal() {
  sigset_t pipeSignal, old;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  File.PipeSignalWasBlocked = sigismember(&old, SIGPIPE) == 1;
  File.PipeSignalHeld = true;
}

void ReleasePipeSignal() {
  if (!File.PipeSignalHeld)
    return;
  File.PipeSignalHeld = false;
  int cause = errno;
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  struct timespec none = {0, 0};
  while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
  }
  if (!File.PipeSignalWasBlocked)
    pthread_sigmask(SIG_UNBLOCK, &pipeSignal, nullptr);
  errno = cause;
}

// A FIFO or a device is written in place, as a redirection writes it.
bool OpenDirect(const std::string& target, const char** note) {
  File.Direct = true;
  GuardDirect();
  int fd;
  do
    fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  int cause = errno;
  EndGuardDirect();
  errno = cause;
  if (fd < 0) {
    File.Direct = false;
    return Refuse(note);
  }
  File.TempFd = fd;
  File.Opened = true;
  HoldPipeSignal();
  return true;
}

// The temporary file, created exclusively in the target's folder:
// ".NAME.XXXXXX", or ".ondra-XXXXXX" where that is a longer name than the
// folder takes. -1 with errno at the cause when it cannot be made.
int CreateTemp(int folder, const std::string& name, std::string& temp) {
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long seed = static_cast<unsigned long>(now.tv_nsec) ^
                       (static_cast<unsigned long>(getpid()) << 20) ^
                       static_cast<unsigned long>(now.tv_sec);
  bool shortName = false;
  for (int tries = 0; tries < 1000; tries++) {
    temp = shortName ? ".ondra-" : "." + name + ".";
    for (int i = 0; i < 6; i++) {
      seed = seed * 6364136223846793005UL + 1442695040888963407UL;
      temp += Letters[(seed >> 33) % (sizeof Letters - 1)];
    }
    int fd = openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
      return fd;
    if (errno == ENAMETOOLONG && !shortName)
      shortName = true;
    else if (errno != EEXIST)
      return -1;
  }
  errno = EEXIST;
  return -1;
}

// The target found and its temporary file made, or the file itself opened;
// false with the note when it cannot be written.
bool OpenTarget(const char** note) {
  std::string target(OutputPath());
  if (!FollowLinks(target))
    return Refuse(note);
  struct stat info;
  bool exists = stat(target.c_str(), &info) == 0;
  if (!exists && errno != ENOENT)
    return Refuse(note);
  if (exists && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return Refuse(note);
  }
  if (exists && !S_ISREG(info.st_mode)) // a FIFO, a device (a socket refuses the open)
    return OpenDirect(target, note);
  // A file that may not be written is not replaced (the rules of the
  // effective user, as a redirection's open applies them).
  if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return Refuse(note);
  std::size_t folderLength = FolderLength(target);
  std::string folder(target, 0, folderLength);
  std::string name(target, folderLength);
  if (name.empty() || name == "." || name == "..") {
    errno = EISDIR;
    return Refuse(note);
  }
#ifdef O_PATH
  int folderFd = open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  int folderFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  if (folderFd < 0)
    return Refuse(note);
  // No signal's way out may fall between the making of the temporary file
  // and its naming for removal.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  std::string temp;
  int fd = CreateTemp(folderFd, name, temp);
  if (fd < 0) {
    int cause = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(folderFd);
    errno = cause;
    return Refuse(note);
  }
  File.FolderFd = folderFd;
  File.TempName = temp;
  File.TargetName = name;
  HostRemoveOnExit(File.FolderFd, File.TempName.c_str());
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // The finished file keeps the permissions of the file it replaces, or
  // gets those a newly created file would.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, exists ? info.st_mode & 0777 : 0666 & ~mask);
  File.TempFd = fd;
  File.Opened = true;
  return true;
}

// The complete file gets its name (a FIFO or a device has it already);
// false with errno at the cause when the rename fails.
bool NameTarget() {
  if (!File.Direct &&
      renameat(File.FolderFd, File.TempName.c_str(), File.FolderFd, File.TargetName.c_str()) != 0)
    return false;
  ForgetFolder();
  return true;
}

#endif // __EMSCRIPTEN__

// ===========================================================================
// The screen's operations
// ===========================================================================

// Everything that decides whether the file can be written is checked here,
// before any work is done.
bool FileOpen(const char** note) {
  File.TempFd = -1;
  File.Opened = File.Direct = false;
  File.GifStarted = File.GifOpen = File.GifFailed = false;
  return OpenTarget(note);
}

bool FileStart(const char**) {
  StartKeyScript();
  File.LastFrame = NoFrame;
  File.EscReadAt = 0;
  return true;
}

void FileShow(const std::uint8_t* display, const char*) {
  KeyScriptFrameShown();
  File.LastFrame = display;
  if (OutputKindChosen() != GifOutput || File.GifFailed)
    return;
  GuardDirect();
  if (!File.GifStarted)
    StartGif();
  if (!File.GifFailed && !GifAddFrame(display)) {
    File.GifFailed = true;
    File.GifErrno = errno;
  }
  EndGuardDirect();
}

bool FileKeyWaiting() {
  if (File.GifFailed)
    return File.EscReadAt != KeyScriptFrames() + 1;
  return KeyScriptWaiting();
}

std::uint8_t FileNextKey() {
  if (File.GifFailed) {
    File.EscReadAt = KeyScriptFrames() + 1;
    return EscKey; // the Esc key: the frames left cannot be kept
  }
  return KeyScriptNext();
}

// Writes what was shown last (or every frame, for a GIF) and gives the file
// its name.
bool FileStop(const char** note) {
  if (!File.Opened || (File.TempFd < 0 && !File.GifStarted)) {
    *note = CannotWrite(File.Opened ? std::strerror(EINTR) : "the output is not open");
    RemoveTemp();
    return false;
  }
  const std::uint8_t* display = File.LastFrame != nullptr ? File.LastFrame : NoFrame;
  bool written = false;
  GuardDirect();
  errno = 0;
  switch (OutputKindChosen()) {
  case PbmOutput: written = WritePbm(File.TempFd, display); break;
  case PngOutput: written = WritePng(File.TempFd, display); break;
  case TextOutput:
    written = WriteTextFile(File.TempFd, display, ConsoleGrid[ConsoleRows - 1]);
    break;
  case GifOutput:
    if (!File.GifStarted)
      StartGif();
    written = File.GifOpen && GifEnd() && !File.GifFailed;
    File.GifOpen = false;
    if (File.GifFailed)
      errno = File.GifErrno;
    break;
  case NoOutput: break;
  }
  int cause = errno;
  EndGuardDirect();
  errno = cause;
  File.TempFd = -1; // the writers close it
  File.Opened = false;
  ReleasePipeSignal();
  if (written && NameTarget()) {
    SetEarlyEndReason(nullptr); // the picture is kept: the run's end is its own
    return true;
  }
  *note = CannotWrite(std::strerror(errno != 0 ? errno : EIO));
  RemoveTemp();
  return false;
}

// An output that was not finished is removed.
void FileClose() {
  if (File.GifOpen) {
    GuardDirect();
    GifEnd();
    EndGuardDirect();
  }
  File.GifOpen = false;
  File.Opened = false;
  RemoveTemp();
  ReleasePipeSignal();
}

} // namespace

// In a web page, the page's file screen (screens/web.cpp) writes through
// this one and shows each frame on its canvas as well.
#ifdef __EMSCRIPTEN__
extern const Screen FileWriter = {
#else
extern const Screen FileScreen = {
#endif
    .Open = FileOpen,
    .Start = FileStart,
    .Show = FileShow,
    .KeyWaiting = FileKeyWaiting,
    .NextKey = FileNextKey,
    .Stop = FileStop,
    .Close = FileClose,
};
