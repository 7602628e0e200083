// The real host: a POSIX process with its standard output, standard error,
// argv and signals.

#include "platform/host.h"
#include "platform/internal.h"
#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// What the host keeps for the run. The signal handlers read the terminal's
// modes, the restore bytes and the output file's name from here; those
// change only while no handler can read them: with the signals held, or
// before the flag that lets a handler look at them (RawMode, TempKept) is
// set.
struct HostData {
  int SavedArgc = 0;
  char** SavedArgv = nullptr;
  bool OutputFailed = false; // standard output could not be written: the end is under way
  int Utf8 = -1;             // the terminal's character set is UTF-8 (1) or not (0); -1 unread

  // The terminal as it was found, put back on every way out. The restore
  // bytes leave the alternate screen and show the cursor again. A signal's
  // way out writes them through a description of the terminal of its own
  // that never blocks, so that a terminal which has stopped reading cannot
  // hold the end of the program.
  struct termios SavedModes = {};
  char RestoreBytes[256] = {};
  std::size_t RestoreCount = 0;
  int RestoreFd = -1;
  bool StopsCaught = false; // the stops are caught, from the first entry into raw mode on

  // The output file while it is written under its temporary name: removed
  // on the ways out that do not pass the file screen's Close (a signal, a
  // failing standard output), by its name in its folder's descriptor.
  int TempFolder = -1;
  char TempName[NAME_MAX + 1] = {};

  // A call into a library that may wait without end. The note of a call
  // that outlasts its bound, as it is written: "ondra: ", the note, the line
  // end.
  char GuardNote[512] = {};
  std::size_t GuardNoteLength = 0;
  timer_t GuardTimer = {};
  bool GuardTimerMade = false;
  bool GuardTimerArmed = false;
  pthread_mutex_t WatchLock = PTHREAD_MUTEX_INITIALIZER; // over the four below
  pthread_t GuardedThread = {};
  long GuardBoundMs = 0;
  long long WatchedCpuNs = -1; // the thread's time when last looked at
  long StillSinceMs = 0;       // since when it has not grown
  int KeptErrorsFd = -1;       // the file that keeps standard error's bytes aside
  // The break key's action outside the guard, put back when it ends.
  struct sigaction BreakOutside = {};
  bool BreakSwapped = false;
};
HostData Host;

// What a signal handler (or the guard's timer thread) sets and the ordinary
// path reads, or the other way round: each a volatile sig_atomic_t or a
// lock-free atomic of its own, the only objects that a handler may safely
// write, so they stay out of the struct above.
volatile std::sig_atomic_t BreakPressed = 0;
volatile std::sig_atomic_t Resized = 0;
volatile std::sig_atomic_t RawMode = 0; // the terminal is in raw mode
// Job control: set once the program continues after a stop, for the
// terminal screen to enter its modes again; and set when a stop put the
// terminal back in the middle of a write, which then gives up the rest of
// its bytes (a break does the same).
volatile std::sig_atomic_t Continued = 0;
volatile std::sig_atomic_t WriteCut = 0;
volatile std::sig_atomic_t TempKept = 0; // the output file's temporary name is held
// Standard error while its bytes are kept aside (-1 when they are not).
volatile std::sig_atomic_t SavedErrorFd = -1;
// The answers the terminal still owes, and when they are due (HostOweAnswers).
std::atomic<int> OwedAnswers{0};
std::atomic<long> OwedDueMs{0};
// Which of the break, the timer and the call's return takes the guard.
enum GuardState : int { GuardOff, GuardOn, GuardEnding };
std::atomic<int> Guard{GuardOff};

// CAN, then ST: whatever escape string a frame cut short left open (a sixel
// DCS, a kitty APC, a CSI) ends here, so that the restore bytes after it are
// read as themselves. Outside a string the terminal ignores both.
constexpr char EndStrings[] = "\x18\x1b\\";

// How long a signal's way out waits in all for the terminal to take the
// restore bytes (they fit its emptied queue, so this is only a bound).
constexpr long RestoreWaitMs = 250;

void OnResize(int) { Resized = 1; }

long MsSince(const struct timespec& start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec - start.tv_sec) * 1000 +
         (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Bytes for the terminal (or a note) on a signal's way out, given up once
// RestoreWaitMs have passed since start; false when they were. A descriptor
// other than the terminal's own, which never blocks, is written a byte at a
// time once it can take one. Async-signal-safe: poll, write and the clock
// alone.
bool WriteBounded(int fd, const char* bytes, std::size_t count, const struct timespec& start) {
  std::size_t done = 0;
  while (done < count) {
    long left = RestoreWaitMs - MsSince(start);
    if (left <= 0)
      return false;
    struct pollfd out = {fd, POLLOUT, 0};
    int ready = poll(&out, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0 || (out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
      return false;
    std::size_t piece = fd == Host.RestoreFd ? count - done : 1;
    ssize_t n = ::write(fd, bytes + done, piece);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
      return false;
  }
  return true;
}

// The restore bytes when a frame may have been cut short, or may still be
// queued for a terminal that reads slowly (a busy machine, a stalled link):
// what is queued is worthless now and is discarded, any string left open is
// ended, and the restore bytes then fit the empty queue whether or not the
// terminal is reading. Async-signal-safe.
void WriteRestoreBytesAfterFlush() {
  int fd = Host.RestoreFd >= 0 ? Host.RestoreFd : STDOUT_FILENO;
  tcflush(fd, TCOFLUSH);
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  if (WriteBounded(fd, EndStrings, sizeof EndStrings - 1, start))
    WriteBounded(fd, Host.RestoreBytes, Host.RestoreCount, start);
}

// The longest wait for the answers owed, on every way out.
constexpr long OwedWaitMs = 2000;

long NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Steps through the terminal's input one byte at a time: true where the byte
// ends an answer ESC [ ? params c. state is where the last byte left it.
bool EndsAnswer(int& state, std::uint8_t byte) {
  bool ends = state == 3 && byte == 'c';
  if (byte == 0x1b)
    state = 1;
  else if (state == 1)
    state = byte == '[' ? 2 : 0;
  else if (state == 2)
    state = byte == '?' ? 3 : 0;
  else if (state == 3)
    state = (byte >= '0' && byte <= '9') || byte == ';' ? 3 : 0;
  return ends;
}

// The answers the terminal owes are read and dropped while it is still raw
// (so that they are not echoed), until all have come or they are overdue,
// then whatever else waits in its input: an answer on its way when the
// program ends would otherwise land at the shell's prompt. Async-signal-safe:
// poll, read, tcflush and the clock alone.
void DropOwedAnswers() {
  int owed = OwedAnswers.load();
  if (owed <= 0)
    return;
  long now = NowMs();
  long due = std::min(OwedDueMs.load(), now + OwedWaitMs);
  int state = 0;
  while (owed > 0 && (now = NowMs()) < due) {
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, 1, static_cast<int>(due - now));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0 || (input.revents & POLLIN) == 0)
      break;
    std::uint8_t bytes[256];
    ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    for (ssize_t i = 0; i < n; i++)
      if (EndsAnswer(state, bytes[i]))
        owed--;
  }
  tcflush(STDIN_FILENO, TCIFLUSH);
  OwedAnswers.store(0); // only now: a signal that comes meanwhile waits too
}

// The restore bytes, then the modes. A signal's way out, and a break that
// may have cut a frame short, discard what is queued first; the ordinary way
// out writes the bytes after the last frame, however long the terminal
// takes. Async-signal-safe. Raw mode is forgotten only at the end, so that a
// signal arriving half-way through does the whole of it again.
void RestoreTerminal(bool discardQueued) {
  if (!RawMode)
    return;
  int cause = errno;
  DropOwedAnswers();
  errno = cause;
  if (discardQueued)
    WriteRestoreBytesAfterFlush();
  else
    WriteAll(STDOUT_FILENO, Host.RestoreBytes, Host.RestoreCount);
  // A background job that ends is stopped here by SIGTTOU until it is in
  // the foreground again: the modes are put back then.
  while (tcsetattr(STDIN_FILENO, TCSANOW, &Host.SavedModes) != 0 && errno == EINTR) {
  }
  RawMode = 0;
}

void RemoveTemp() {
  if (TempKept) {
    TempKept = 0;
    unlinkat(Host.TempFolder, Host.TempName, 0);
  }
}

// Every signal whose ordinary course ends the program: the terminal is put
// back and the unfinished output file removed, then the signal takes its
// course. The handler runs with every signal held, and lets only its own
// through again once its default action is back.
void OnEndingSignal(int signal) {
  RestoreTerminal(true);
  RemoveTemp();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal);
  raise(signal);
  pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
  _exit(128 + signal); // not reached: the signal has ended the program
}

bool Ignored(int signal) {
  struct sigaction old;
  return sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void OnBreak(int) {
  BreakPressed = 1;
  WriteCut = 1;
}

// True unless another process group holds the terminal (a background job);
// a terminal that is not the controlling one has no foreground to ask.
bool InForeground() {
  pid_t group = tcgetpgrp(STDIN_FILENO);
  return group < 0 || group == getpgrp();
}

// A stop (SIGTSTP, SIGTTIN, SIGTTOU) while the terminal is raw: the terminal
// is put back first, then the stop takes its course; once continued, the
// terminal screen is told to enter its modes again, and the write that the
// stop cut short gives up the rest of its frame. A background job stopped by
// its own entry into raw mode leaves the terminal alone: it is the shell's.
void OnStopSignal(int signal) {
  int cause = errno;
  if (RawMode && InForeground()) {
    RestoreTerminal(true);
    WriteCut = 1;
  }
  struct sigaction stop = {}, ours;
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signal, &stop, &ours);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal);
  raise(signal);
  pthread_sigmask(SIG_UNBLOCK, &own, nullptr); // stopped here until continued
  pthread_sigmask(SIG_BLOCK, &own, nullptr);
  sigaction(signal, &ours, nullptr);
  Continued = 1;
  errno = cause;
}

void OnContinue(int) { Continued = 1; }

// The stops are caught from the first entry into raw mode on; before it, and
// where the parent ignored them, they keep their own course.
void CatchStops() {
  if (Host.StopsCaught)
    return;
  Host.StopsCaught = true;
  struct sigaction action = {};
  sigfillset(&action.sa_mask);
  action.sa_handler = OnStopSignal;
  for (int signal : {SIGTSTP, SIGTTIN, SIGTTOU})
    if (!Ignored(signal))
      sigaction(signal, &action, nullptr);
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnContinue;
  sigaction(SIGCONT, &action, nullptr);
}

// Signals that the program's own faults raise: they end it whatever the
// parent chose, so they are always caught.
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

// The other signals whose default action ends the program. One that the
// parent ignored stays ignored.
constexpr int EndingSignals[] = {
    SIGTERM,   SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Descriptors 0, 1 and 2 that were closed are held by the read end of a pipe
// whose write end is closed, so that no file the program opens takes their
// numbers: reading gives the end of the input, and writing fails as it would
// have on the closed descriptor.
void HoldClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
      continue;
    int ends[2];
    if (pipe(ends) != 0) {
      const char note[] = "ondra: a standard descriptor is closed and cannot be held\n";
      WriteAll(STDERR_FILENO, note, sizeof note - 1);
      _exit(1);
    }
    close(ends[1]); // the lowest free number went to the read end: fd
  }
}

// Standard output's bytes. A closed pipe is a failed write like any other:
// SIGPIPE is held back while writing, and the one that the write raised is
// taken away, so that the failure is reported.
bool WriteStandardOutput(const char* bytes, std::size_t count) {
  sigset_t pipeSignal, old;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  // A write cut short by the break key, or by a stop that put the terminal
  // back, gives up the rest: the break ends the program at the next look at
  // it, and after a stop the terminal screen draws the whole picture again.
  WriteCut = BreakPressed;
  bool ok = WriteAll(STDOUT_FILENO, bytes, count, &WriteCut);
  if (!ok && errno == EPIPE) {
    struct timespec none = {0, 0};
    sigtimedwait(&pipeSignal, nullptr, &none);
    errno = EPIPE;
  }
  int cause = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = cause;
  return ok;
}

} // namespace

void StartHost(int argc, char** argv) {
  Host.SavedArgc = argc;
  Host.SavedArgv = argv;
  HoldClosedStandardDescriptors();
  // No SA_RESTART: a write blocked on a stopped terminal returns, so the
  // break key still ends the program.
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnResize;
  sigaction(SIGWINCH, &action, nullptr);
  action.sa_handler = OnBreak;
  if (!Ignored(SIGINT))
    sigaction(SIGINT, &action, nullptr);
  action.sa_handler = OnEndingSignal;
  sigfillset(&action.sa_mask);
  for (int signal : FaultSignals)
    sigaction(signal, &action, nullptr);
  for (int signal : EndingSignals)
    if (!Ignored(signal))
      sigaction(signal, &action, nullptr);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; signal++)
    if (!Ignored(signal))
      sigaction(signal, &action, nullptr);
}

// A failure ends the program with status 1 from here, the host put back and
// the unfinished output file removed first, the note after, on a line of
// its own.
void HostWrite(const char* bytes, std::size_t count) {
  if (Host.OutputFailed)
    return;
  if (!WriteStandardOutput(bytes, count)) {
    Host.OutputFailed = true;
    int error = errno;
    HostRestore();
    RemoveTemp();
    const char* head = "ondra: cannot write to standard output: ";
    WriteAll(STDERR_FILENO, head, std::strlen(head));
    const char* reason = std::strerror(error);
    WriteAll(STDERR_FILENO, reason, std::strlen(reason));
    WriteAll(STDERR_FILENO, "\n", 1);
    std::exit(1);
  }
}

void HostWriteError(std::string_view line) {
  WriteAll(STDERR_FILENO, line.data(), line.size());
  WriteAll(STDERR_FILENO, "\n", 1);
}

int HostArgCount() { return Host.SavedArgc > 0 ? Host.SavedArgc - 1 : 0; }

std::string_view HostArg(int i) { return Host.SavedArgv[i]; }

bool HostReadFile(std::string_view path, std::size_t limit, std::string& text,
                  std::string& reason) {
  bool input = path == "-";
  int fd = input ? STDIN_FILENO : open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  text.clear();
  char bytes[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) {
      PollBreak(); // a Ctrl-C while a terminal is read as the file
      continue;
    }
    if (n < 0) {
      reason = std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0)
      break;
    text.append(bytes, static_cast<std::size_t>(n));
    if (text.size() > limit) {
      reason = "longer than " + std::to_string(limit) + " bytes";
      ok = false;
      break;
    }
  }
  if (!input)
    close(fd);
  return ok;
}

// As a pager does when its text comes through a pipe: the keys come from the
// controlling terminal, put in standard input's place, so that everything
// that reads the terminal (raw mode, its input, its process group) finds it
// there. Without a controlling terminal, standard input stays at its end.
void HostKeysFromTerminal() {
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0)
    return;
  if (tty != STDIN_FILENO) {
    dup2(tty, STDIN_FILENO);
    close(tty);
  }
}

bool HostBreakPending() { return BreakPressed != 0; }

// After a break the frame being written may have been cut short.
void HostRestore() { RestoreTerminal(BreakPressed != 0); }

bool HostIsTerminal() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

bool HostTerminalUtf8() {
  // Only the character set is taken from the environment: numbers are
  // always written with a point.
  if (Host.Utf8 < 0) {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    Host.Utf8 = codeset != nullptr &&
                (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  return Host.Utf8 == 1;
}

bool HostTerminalSize(int* columns, int* rows, int* cellWidth, int* cellHeight) {
  struct winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
    return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  *cellWidth = size.ws_xpixel / size.ws_col;
  *cellHeight = size.ws_ypixel / size.ws_row;
  return true;
}

bool HostEnterRawMode(const char* restoreBytes, std::size_t count) {
  if (count > sizeof Host.RestoreBytes)
    count = sizeof Host.RestoreBytes;
  if (RawMode) {
    HostSetRestoreBytes(restoreBytes, count); // already raw: only the bytes change
    return true;
  }
  if (tcgetattr(STDIN_FILENO, &Host.SavedModes) != 0)
    return false;
  CatchStops();
  if (Host.RestoreFd < 0) {
    char name[PATH_MAX];
    if (ttyname_r(STDOUT_FILENO, name, sizeof name) == 0)
      Host.RestoreFd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  std::memcpy(Host.RestoreBytes, restoreBytes, count);
  Host.RestoreCount = count;
  struct termios raw = Host.SavedModes;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // A background job is stopped here by SIGTTOU until it is in the
  // foreground, and then tries again.
  RawMode = 1;
  while (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    if (errno != EINTR) {
      RawMode = 0;
      return false;
    }
    RawMode = 1;
  }
  return true;
}

// The bytes change while no signal can run; they count only in raw mode.
void HostSetRestoreBytes(const char* restoreBytes, std::size_t count) {
  if (count > sizeof Host.RestoreBytes)
    count = sizeof Host.RestoreBytes;
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  std::memcpy(Host.RestoreBytes, restoreBytes, count);
  Host.RestoreCount = count;
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

int HostSuspendKey() {
  if (!RawMode || (Host.SavedModes.c_lflag & ISIG) == 0 ||
      Host.SavedModes.c_cc[VSUSP] == _POSIX_VDISABLE)
    return -1;
  return Host.SavedModes.c_cc[VSUSP];
}

// The whole process group, as the terminal's own suspend key would.
void HostSuspend() { kill(0, SIGTSTP); }

bool HostTerminalContinued() {
  if (!Continued)
    return false;
  Continued = 0;
  return true;
}

int HostReadInput(std::uint8_t* bytes, int capacity, int timeoutMs) {
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, timeoutMs) <= 0)
    return 0;
  ssize_t n = ::read(STDIN_FILENO, bytes, static_cast<std::size_t>(capacity));
  if (n > 0)
    return static_cast<int>(n);
  if (timeoutMs > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
    poll(nullptr, 0, timeoutMs); // the input is gone: the wait is a plain pause
  return 0;
}

long HostNowMs() { return NowMs(); }

void HostOweAnswers(int count, long dueMs) {
  OwedDueMs.store(dueMs);
  OwedAnswers.store(count);
}

bool HostTerminalResized() {
  if (!Resized)
    return false;
  Resized = 0;
  return true;
}

void HostExit(int code) { std::exit(code); }

const char* HostEnv(const char* name) { return std::getenv(name); }

void HostRemoveOnExit(int folder, const char* name) {
  // Changed while no signal can run, so that a handler sees a whole name.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  TempKept = 0;
  std::size_t length = name != nullptr ? std::strlen(name) : 0;
  if (length > 0 && length < sizeof Host.TempName) { // a longer one the folder would not have taken
    std::memcpy(Host.TempName, name, length + 1);
    Host.TempFolder = folder;
    TempKept = 1;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// ===========================================================================
// Calls into a library that may wait without end
// ===========================================================================
//
// Such a call does not come back to look at the break key, so while it runs
// the break key's signal ends the program there and then, and a timer ends
// it once the call has waited still for its bound. Whichever comes first
// (the break, the timer, the call's return) takes the guard; the others find
// it taken.

namespace {

// The bound is on the guarded thread's stillness: the timer looks every
// GuardTickMs at the processor time it has used, and while that grows the
// library is being answered. Where the thread's time cannot be read, the
// bound is on the call's whole time.
constexpr long GuardTickMs = 250;

// The end from inside a guarded call, on whichever thread took the guard:
// the terminal and the output file as every ending signal leaves them, the
// last bytes, the status. Async-signal-safe.
[[noreturn]] void EndGuarded(int fd, const char* bytes, std::size_t count, int code) {
  if (SavedErrorFd >= 0)
    dup2(SavedErrorFd, STDERR_FILENO);
  RestoreTerminal(true);
  RemoveTemp();
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  WriteBounded(fd, bytes, count, start);
  _exit(code);
}

bool TakeGuard() {
  int on = GuardOn;
  return Guard.compare_exchange_strong(on, GuardEnding);
}

void OnGuardedBreak(int) {
  if (TakeGuard())
    EndGuarded(STDOUT_FILENO, "^C\r\n", 4, 255);
  BreakPressed = 1; // the call came back meanwhile: the break takes its ordinary course
}

// The processor time that the thread has used, in nanoseconds; -1 when it
// cannot be read.
long long CpuNsOf(pthread_t thread) {
  clockid_t clock;
  struct timespec used;
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &used) != 0)
    return -1;
  return static_cast<long long>(used.tv_sec) * 1000000000 + used.tv_nsec;
}

// One look of the timer, on a thread of its own: the guarded thread ran
// since the last look, or it has been still for the whole bound.
void OnGuardTick(union sigval) {
  pthread_mutex_lock(&Host.WatchLock);
  long now = HostNowMs();
  long long used = CpuNsOf(Host.GuardedThread);
  if (used != Host.WatchedCpuNs) {
    Host.WatchedCpuNs = used;
    Host.StillSinceMs = now;
  }
  bool still = Host.GuardBoundMs > 0 && now - Host.StillSinceMs >= Host.GuardBoundMs;
  pthread_mutex_unlock(&Host.WatchLock);
  if (still && TakeGuard())
    EndGuarded(STDERR_FILENO, Host.GuardNote, Host.GuardNoteLength, 1);
}

// The timer's looks run on threads of their own, so that no signal of the
// program's is taken for them.
void ArmGuardTimer(long boundMs) {
  if (!Host.GuardTimerMade) {
    struct sigevent event = {};
    event.sigev_notify = SIGEV_THREAD;
    event.sigev_notify_function = OnGuardTick;
    Host.GuardTimerMade = timer_create(CLOCK_MONOTONIC, &event, &Host.GuardTimer) == 0;
    if (!Host.GuardTimerMade)
      return; // no bound, but the break key still ends the call
  }
  pthread_mutex_lock(&Host.WatchLock);
  Host.GuardedThread = pthread_self();
  Host.GuardBoundMs = boundMs;
  Host.WatchedCpuNs = CpuNsOf(Host.GuardedThread);
  Host.StillSinceMs = HostNowMs();
  pthread_mutex_unlock(&Host.WatchLock);
  struct itimerspec every = {};
  every.it_value.tv_nsec = GuardTickMs * 1000000;
  every.it_interval = every.it_value;
  Host.GuardTimerArmed = timer_settime(Host.GuardTimer, 0, &every, nullptr) == 0;
}

} // namespace

void HostGuardBegin(long boundMs, std::string_view note) {
  if (Guard.load() != GuardOff)
    return; // guards do not nest: the one on holds until its end
  const char head[] = "ondra: ";
  std::size_t length = std::min(note.size(), sizeof Host.GuardNote - sizeof head);
  std::memcpy(Host.GuardNote, head, sizeof head - 1);
  if (length > 0) // an empty note may have no bytes at all
    std::memcpy(Host.GuardNote + sizeof head - 1, note.data(), length);
  Host.GuardNoteLength = sizeof head - 1 + length;
  Host.GuardNote[Host.GuardNoteLength++] = '\n';
  // A break key that the parent had ignored stays ignored.
  struct sigaction now;
  if (sigaction(SIGINT, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) {
    struct sigaction action = {};
    sigfillset(&action.sa_mask);
    action.sa_handler = OnGuardedBreak;
    Host.BreakSwapped = sigaction(SIGINT, &action, &Host.BreakOutside) == 0;
  }
  Guard.store(GuardOn);
  // A break that came just before would never be looked at if the call
  // does not come back.
  if (BreakPressed && TakeGuard())
    EndGuarded(STDOUT_FILENO, "^C\r\n", 4, 255);
  if (boundMs > 0)
    ArmGuardTimer(boundMs);
}

void HostGuardEnd() {
  if (Host.GuardTimerArmed) {
    // A look already under way finds no bound, also if it runs late, into
    // the next guard.
    struct itimerspec never = {};
    timer_settime(Host.GuardTimer, 0, &never, nullptr);
    pthread_mutex_lock(&Host.WatchLock);
    Host.GuardBoundMs = 0;
    pthread_mutex_unlock(&Host.WatchLock);
    Host.GuardTimerArmed = false;
  }
  int on = GuardOn;
  if (!Guard.compare_exchange_strong(on, GuardOff)) {
    if (on == GuardEnding)
      for (;;)
        pause(); // another thread is ending the program
    return;
  }
  if (Host.BreakSwapped)
    sigaction(SIGINT, &Host.BreakOutside, nullptr);
  Host.BreakSwapped = false;
}

// The kept bytes go to a file in memory, which no writer can fill.
void HostKeepErrors() {
  if (SavedErrorFd >= 0)
    return;
  int kept = memfd_create("ondra-kept-errors", MFD_CLOEXEC);
  if (kept < 0)
    return; // standard error is left as it is
  int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0 || dup2(kept, STDERR_FILENO) < 0) {
    if (saved >= 0)
      close(saved);
    close(kept);
    return;
  }
  Host.KeptErrorsFd = kept;
  SavedErrorFd = saved;
}

std::size_t HostKeptErrors(char* bytes, std::size_t capacity, bool passOn) {
  if (SavedErrorFd < 0)
    return 0;
  int saved = SavedErrorFd;
  dup2(saved, STDERR_FILENO);
  SavedErrorFd = -1;
  close(saved);
  std::size_t first = 0;
  char chunk[4096];
  ssize_t n;
  off_t at = 0;
  while ((n = pread(Host.KeptErrorsFd, chunk, sizeof chunk, at)) > 0) {
    at += n;
    std::size_t piece = std::min(static_cast<std::size_t>(n), capacity - first);
    if (piece > 0)
      std::memcpy(bytes + first, chunk, piece);
    first += piece;
    if (passOn)
      WriteAll(STDERR_FILENO, chunk, static_cast<std::size_t>(n));
  }
  close(Host.KeptErrorsFd);
  Host.KeptErrorsFd = -1;
  return first;
}
