// The real ondra binary at the edges of its host: a closed or failing
// standard output, a full disk, signals, a terminal that stops reading, a
// name as long as a folder takes. Each run works in a private folder, and
// what the run leaves there is all that the folder holds after it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A private folder under the test's temporary folder, removed with all it
// holds however the test ends.
struct Folder {
  std::string Path;
  Folder() {
    std::string name = testing::TempDir() + "ondra-faults-XXXXXX";
    if (mkdtemp(name.data()) != nullptr)
      Path = name;
  }
  ~Folder() {
    std::error_code ignored;
    if (!Path.empty())
      std::filesystem::remove_all(Path, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  std::string operator/(const std::string& name) const { return Path + "/" + name; }

  // The names in the folder, hidden ones too, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The temporary file of a run has a name that starts with a dot; true
  // once one holds bytes.
  bool TempHasBytes() const {
    for (const auto& entry : std::filesystem::directory_iterator(Path)) {
      std::error_code error;
      if (entry.path().filename().string()[0] == '.' && entry.file_size(error) > 0 && !error)
        return true;
    }
    return false;
  }
};

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

enum class Output {
  Pipe,       // read by the test
  Closed,     // no descriptor 1 at all
  Full,       // /dev/full
  ClosedPipe, // a pipe whose reader has gone
  Terminal,   // standard input and output are a pseudo-terminal
};

struct Launch {
  std::vector<std::string> Words;
  Output Out = Output::Pipe;
  std::vector<int> Ignored;          // signals that the parent ignores
  rlim_t FileLimit = RLIM_INFINITY;  // bytes a file may hold
  std::vector<std::string> Settings; // the environment beyond PATH and LC_ALL
  bool NonBlocking = false;          // the terminal's description left non-blocking
};

// The exit status as the tests compare it: the exit code, or 1000 and the
// signal that ended the run.
constexpr int KilledBy(int signal) { return 1000 + signal; }

// A running ondra. One that a test leaves running is killed by its pid and
// reaped.
struct Child {
  pid_t Pid = -1;
  int Out = -1; // standard output's read end, or the terminal's master
  int Err = -1;
  int Terminal = -1; // the test's own hold on the child's terminal description, when asked
  std::string OutText;
  std::string ErrText;
  int Status = -1;

  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (Out >= 0)
      close(Out);
    if (Err >= 0)
      close(Err);
    if (Terminal >= 0)
      close(Terminal);
  }
};

// Starts the binary in the folder, with a clean environment, every signal
// at its default but those the parent ignores, no core files, umask 022 and
// a session of its own (the pseudo-terminal, when there is one, is not its
// controlling terminal).
bool Start(const Launch& launch, const Folder& folder, Child& child) {
  std::vector<std::string> words = {ONDRA_BINARY};
  words.insert(words.end(), launch.Words.begin(), launch.Words.end());
  std::vector<std::string> settings = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
  settings.insert(settings.end(), launch.Settings.begin(), launch.Settings.end());
  std::vector<char*> argv, envp;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  for (std::string& setting : settings)
    envp.push_back(setting.data());
  envp.push_back(nullptr);

  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0)
    return false;
  child.Err = err[0];
  int in = -1, out = -1; // the child's ends
  switch (launch.Out) {
  case Output::Pipe:
  case Output::ClosedPipe: {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
      return false;
    out = ends[1];
    if (launch.Out == Output::Pipe)
      child.Out = ends[0];
    else
      close(ends[0]);
    break;
  }
  case Output::Closed: break;
  case Output::Full: out = open("/dev/full", O_WRONLY | O_CLOEXEC); break;
  case Output::Terminal: {
    struct winsize size = {24, 80, 0, 0};
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
      return false;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    if (launch.NonBlocking) {
      fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
      child.Terminal = fcntl(slave, F_DUPFD_CLOEXEC, 3);
    }
    child.Out = master;
    in = out = slave;
    break;
  }
  }
  if (in < 0)
    in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  struct rlimit noCore = {0, 0};
  struct rlimit fileLimit = {launch.FileLimit, launch.FileLimit};
  std::vector<int> ignored = launch.Ignored;
  const char* where = folder.Path.c_str();

  pid_t pid = fork();
  if (pid == 0) {
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; signal++)
      sigaction(signal, &action, nullptr);
    action.sa_handler = SIG_IGN;
    for (int signal : ignored)
      sigaction(signal, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setrlimit(RLIMIT_CORE, &noCore);
    setrlimit(RLIMIT_FSIZE, &fileLimit);
    umask(022);
    setsid();
    if (chdir(where) != 0)
      _exit(126);
    dup2(in, 0);
    if (out >= 0)
      dup2(out, 1);
    else
      close(1);
    dup2(err[1], 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(err[1]);
  if (in >= 0 && in != out)
    close(in);
  if (out >= 0)
    close(out);
  child.Pid = pid;
  return pid > 0;
}

void ReadInto(int fd, std::string& text) {
  char chunk[65536];
  ssize_t n = read(fd, chunk, sizeof chunk);
  if (n > 0)
    text.append(chunk, static_cast<std::size_t>(n));
}

// Reads what the child writes (standard output too, unless told not to)
// for up to ms milliseconds or until it has ended; true once it has, with
// all its output read and its status kept.
bool Ended(Child& child, int ms, bool readOut = true) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status = 0;
    if (waitpid(child.Pid, &status, WNOHANG) == child.Pid) {
      child.Pid = -1;
      child.Status = WIFEXITED(status) ? WEXITSTATUS(status) : KilledBy(WTERMSIG(status));
      // Every writer has gone: the rest reads to the end (or, from a
      // terminal's master, up to EIO).
      for (int fd : {child.Out, child.Err}) {
        if (fd < 0)
          continue;
        std::string& text = fd == child.Out ? child.OutText : child.ErrText;
        fcntl(fd, F_SETFL, O_NONBLOCK);
        char chunk[65536];
        ssize_t n;
        while ((n = read(fd, chunk, sizeof chunk)) > 0)
          text.append(chunk, static_cast<std::size_t>(n));
      }
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    struct pollfd fds[2] = {{child.Err, POLLIN, 0}, {readOut ? child.Out : -1, POLLIN, 0}};
    if (poll(fds, 2, 5) > 0) {
      if (fds[0].revents & POLLIN)
        ReadInto(child.Err, child.ErrText);
      if (fds[1].revents & POLLIN)
        ReadInto(child.Out, child.OutText);
    }
  }
}

// Reads the child's output until the condition holds, for up to five
// seconds; false when it does not come (or the child ends first).
template <typename Condition> bool Until(Child& child, Condition condition) {
  for (int i = 0; i < 500; i++) {
    if (condition())
      return true;
    if (Ended(child, 10))
      return false;
  }
  return false;
}

// A GIF of many frames: long enough that a signal can be sent halfway.
std::vector<std::string> LongGif(const Folder& folder) {
  return {"--output=" + (folder / "long.gif"), "--frames=100000", "x"};
}

// The terminal's modes that raw mode changes.
bool ModesAsBefore(const termios& before, int master) {
  termios now = {};
  if (tcgetattr(master, &now) != 0)
    return false;
  return now.c_lflag == before.c_lflag && now.c_iflag == before.c_iflag &&
         now.c_oflag == before.c_oflag;
}

// The modes that a new pseudo-terminal starts with.
termios FreshModes() {
  int master = -1, slave = -1;
  termios modes = {};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &modes);
    close(master);
    close(slave);
  }
  return modes;
}

// The last of the bytes that leave the alternate screen.
const std::string LeaveAlternateScreen = "\x1b[?1049l";

// ===========================================================================
// Failing writes
// ===========================================================================

// Whatever fails, the run says so on standard error, ends with status 1,
// and leaves neither the file nor its temporary file. A closed standard
// output must not hand its number to the file either.
TEST(Faults, AFailedWriteEndsTheRunWithItsNoteAndLeavesNothing) {
  struct Case {
    const char* Name;
    Output Out;
    rlim_t FileLimit;
    const char* Says;
  };
  const Case cases[] = {
      {"closed standard output", Output::Closed, RLIM_INFINITY, "standard output"},
      {"full standard output", Output::Full, RLIM_INFINITY, "standard output"},
      {"closed pipe", Output::ClosedPipe, RLIM_INFINITY, "standard output"},
      {"full disk", Output::Pipe, 4096, "File too large"},
  };
  for (const Case& c : cases) {
    for (const char* file : {"picture.pbm", "picture.gif"}) {
      SCOPED_TRACE(std::string(c.Name) + ", " + file);
      if (c.Out == Output::Full && access("/dev/full", W_OK) != 0)
        continue;
      Folder folder;
      ASSERT_FALSE(folder.Path.empty());
      Launch launch;
      launch.Words = {"--output=" + (folder / file), "--frames=3", "x"};
      launch.Out = c.Out;
      launch.FileLimit = c.FileLimit;
      launch.Ignored = {SIGXFSZ}; // the write fails instead
      Child child;
      ASSERT_TRUE(Start(launch, folder, child));
      ASSERT_TRUE(Ended(child, 30000));
      EXPECT_EQ(child.Status, 1);
      EXPECT_EQ(child.ErrText.rfind("ondra: cannot write ", 0), 0u) << child.ErrText;
      EXPECT_NE(child.ErrText.find(c.Says), std::string::npos) << child.ErrText;
      // One line, ended, so that the shell's prompt stands on a line of its own.
      EXPECT_EQ(child.ErrText.find('\n'), child.ErrText.size() - 1) << child.ErrText;
      EXPECT_EQ(folder.Names(), std::vector<std::string>());
    }
  }
}

// Once the GIF cannot be written, the frames left are not drawn.
TEST(Faults, AGifThatCannotBeWrittenEndsAtOnce) {
  Folder folder;
  Launch launch;
  launch.Words = LongGif(folder);
  launch.FileLimit = 4096;
  launch.Ignored = {SIGXFSZ};
  Child child;
  ASSERT_TRUE(Start(launch, folder, child));
  ASSERT_TRUE(Ended(child, 1000)) << "still drawing after a second";
  EXPECT_EQ(child.Status, 1);
  EXPECT_NE(child.ErrText.find("File too large"), std::string::npos) << child.ErrText;
}

// ===========================================================================
// Signals
// ===========================================================================

// Every signal whose default action ends the program: the unfinished file
// is removed, and the signal ends the run (128 + N to the shell).
const int EndingSignals[] = {SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                             SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU,   SIGXFSZ, SIGIO,
                             SIGPWR,  SIGSYS,    SIGTRAP, SIGSTKFLT, SIGABRT, SIGSEGV};

TEST(Faults, EverySignalThatEndsTheRunRemovesTheUnfinishedFile) {
  std::vector<int> signals(std::begin(EndingSignals), std::end(EndingSignals));
  signals.push_back(SIGRTMIN);
  for (int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    Folder folder;
    Launch launch;
    launch.Words = LongGif(folder);
    Child child;
    ASSERT_TRUE(Start(launch, folder, child));
    ASSERT_TRUE(Until(child, [&] { return folder.TempHasBytes(); }));
    kill(child.Pid, signal);
    ASSERT_TRUE(Ended(child, 5000));
    EXPECT_EQ(child.Status, KilledBy(signal));
    EXPECT_EQ(folder.Names(), std::vector<std::string>());
  }
}

// The temporary file's name at the longest the folder takes (".NAME." and
// six letters, 255 bytes), and past it (".ondra-" and six letters): a signal
// still finds the file to remove.
TEST(Faults, ASignalRemovesATemporaryFileWithTheLongestName) {
  for (std::size_t length : {247u, 248u}) {
    SCOPED_TRACE(length);
    Folder folder;
    Launch launch;
    launch.Words = {"--output=" + (folder / (std::string(length - 4, 'g') + ".gif")),
                    "--frames=100000", "x"};
    Child child;
    ASSERT_TRUE(Start(launch, folder, child));
    ASSERT_TRUE(Until(child, [&] { return folder.TempHasBytes(); }));
    std::vector<std::string> names = folder.Names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].size(), length == 247 ? 255u : 13u) << names[0];
    kill(child.Pid, SIGTERM);
    ASSERT_TRUE(Ended(child, 5000));
    EXPECT_EQ(child.Status, KilledBy(SIGTERM));
    EXPECT_EQ(folder.Names(), std::vector<std::string>());
  }
}

// A closed standard input that cannot be held open on a pipe (no
// descriptor left for one): the run ends at once with the one line that
// says so, and status 1.
TEST(Faults, AClosedStandardDescriptorThatCannotBeHeldIsToldInOneLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(ends[1], STDOUT_FILENO);
    dup2(ends[1], STDERR_FILENO);
    close(ends[0]);
    close(ends[1]);
    close(STDIN_FILENO);
    struct rlimit three = {3, 3}; // the loader's files fit, a pipe does not
    setrlimit(RLIMIT_NOFILE, &three);
    char program[] = ONDRA_BINARY, word[] = "x";
    char* argv[] = {program, word, nullptr};
    char path[] = "PATH=/usr/bin:/bin", locale[] = "LC_ALL=C.UTF-8";
    char* env[] = {path, locale, nullptr};
    execve(program, argv, env);
    _exit(127);
  }
  close(ends[1]);
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    struct pollfd ready = {ends[0], POLLIN, 0};
    if (poll(&ready, 1, 100) > 0) {
      char chunk[4096];
      ssize_t n = read(ends[0], chunk, sizeof chunk);
      if (n <= 0)
        break;
      out.append(chunk, static_cast<std::size_t>(n));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "still running after 10 seconds";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(out, "ondra: a standard descriptor is closed and cannot be held\n");
}

// nohup, or a background job of a shell without job control: what the
// parent ignored, the run ignores too. Another signal still ends it.
TEST(Faults, ASignalThatTheParentIgnoredStaysIgnored) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    Folder folder;
    Launch launch;
    launch.Words = LongGif(folder);
    launch.Ignored = {signal};
    Child child;
    ASSERT_TRUE(Start(launch, folder, child));
    ASSERT_TRUE(Until(child, [&] { return folder.TempHasBytes(); }));
    kill(child.Pid, signal);
    EXPECT_FALSE(Ended(child, 300)) << "ended with status " << child.Status;
    if (child.Pid > 0)
      kill(child.Pid, SIGUSR1);
    ASSERT_TRUE(Ended(child, 5000));
    EXPECT_EQ(child.Status, KilledBy(SIGUSR1));
    EXPECT_EQ(folder.Names(), std::vector<std::string>());
  }
}

// On a terminal, every such signal leaves the alternate screen and puts the
// modes back before it ends the run.
TEST(Faults, EverySignalThatEndsTheRunPutsTheTerminalBack) {
  termios fresh = FreshModes();
  std::vector<int> signals(std::begin(EndingSignals), std::end(EndingSignals));
  signals.push_back(SIGRTMIN);
  for (int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    Folder folder;
    Launch launch;
    launch.Words = {"--screen=braille", "x"};
    launch.Out = Output::Terminal;
    launch.Settings = {"TERM=xterm"};
    Child child;
    ASSERT_TRUE(Start(launch, folder, child));
    // The alternate screen, then a frame's status line.
    ASSERT_TRUE(Until(child, [&] { return child.OutText.find("PgUp/Dn") != std::string::npos; }))
        << child.OutText;
    kill(child.Pid, signal);
    ASSERT_TRUE(Ended(child, 5000));
    EXPECT_EQ(child.Status, KilledBy(signal));
    ASSERT_GE(child.OutText.size(), LeaveAlternateScreen.size());
    EXPECT_EQ(child.OutText.substr(child.OutText.size() - LeaveAlternateScreen.size()),
              LeaveAlternateScreen);
    EXPECT_TRUE(ModesAsBefore(fresh, child.Out));
  }
}

// Whether the process sleeps (in a write that the terminal does not take).
bool Sleeping(pid_t pid) {
  std::string stat = Contents("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// Unpaced frames fill a terminal that the test does not read until the
// child sleeps in a write.
void FillTheTerminal(Child& child) {
  int sleepingChecks = 0;
  for (int i = 0; i < 500 && sleepingChecks < 10; i++) {
    ASSERT_FALSE(Ended(child, 10, false)) << child.ErrText;
    int waiting = 0;
    ioctl(child.Out, FIONREAD, &waiting);
    sleepingChecks = waiting > 0 && Sleeping(child.Pid) ? sleepingChecks + 1 : 0;
  }
  ASSERT_EQ(sleepingChecks, 10) << "the frames never filled the terminal";
}

// CAN and ST: the end of any escape string that a frame cut short left open.
const std::string EndStrings = "\x18\x1b\\";

// A terminal that stops reading (a busy machine, a stalled link) cannot hold
// the end of the run, and loses none of the restore bytes: the frames still
// queued are discarded, the string that a cut frame left open is ended, and
// the restore bytes come last. The break key's way out is the same.
TEST(Faults, ATerminalThatStopsReadingStillGetsTheRestoreBytesAtOnce) {
  struct Case {
    int Signal;
    const char* Screen;
    int Status;
    const char* After; // what follows the restore bytes
  };
  const Case cases[] = {
      {SIGTERM, "--screen=braille", KilledBy(SIGTERM), ""},
      {SIGHUP, "--screen=sixel", KilledBy(SIGHUP), ""},
      {SIGQUIT, "--screen=kitty", KilledBy(SIGQUIT), ""},
      {SIGINT, "--screen=sixel", 255, "^C\r\r\n"}, // the modes put back add a CR
  };
  termios fresh = FreshModes();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.Signal)) + " " + c.Screen);
    Folder folder;
    Launch launch;
    launch.Words = {c.Screen, "--fps=0", "x"};
    launch.Out = Output::Terminal;
    launch.Settings = {"TERM=xterm"};
    Child child;
    ASSERT_TRUE(Start(launch, folder, child));
    FillTheTerminal(child);
    kill(child.Pid, c.Signal);
    ASSERT_TRUE(Ended(child, 1000, false)) << "still waiting on the terminal after a second";
    EXPECT_EQ(child.Status, c.Status);
    EXPECT_TRUE(ModesAsBefore(fresh, child.Out));
    std::string end = LeaveAlternateScreen + c.After;
    ASSERT_GE(child.OutText.size(), end.size());
    EXPECT_EQ(child.OutText.substr(child.OutText.size() - end.size()), end);
    std::size_t ended = child.OutText.rfind(EndStrings);
    ASSERT_NE(ended, std::string::npos);
    std::string restore = child.OutText.substr(ended + EndStrings.size());
    EXPECT_EQ(restore.find("\x1bP"), std::string::npos);       // no sixel string begun after it
    EXPECT_NE(restore.find("\x1b[?25h"), std::string::npos);   // the cursor shown again
    EXPECT_NE(restore.find("\x1b[?1002l"), std::string::npos); // the mouse reports off
  }
}

// A terminal description left non-blocking by an earlier program (it is
// shared with the shell): a full terminal is waited for, the frames and the
// restore bytes all arrive, and the description keeps the flags it had.
TEST(Faults, ANonBlockingTerminalIsWaitedForAndKeepsItsFlags) {
  for (const char* screen : {"--screen=sixel", "--screen=kitty", "--screen=braille"}) {
    SCOPED_TRACE(screen);
    Folder folder;
    Launch launch;
    launch.Words = {screen, "--fps=0", "--frames=30", "x"};
    launch.Out = Output::Terminal;
    launch.Settings = {"TERM=xterm"};
    launch.NonBlocking = true;
    Child child;
    ASSERT_TRUE(Start(launch, folder, child));
    ASSERT_GE(child.Terminal, 0);
    // Read slowly, so that the terminal is often full.
    for (int i = 0; i < 20000 && !Ended(child, 0, false); i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      struct pollfd some = {child.Out, POLLIN, 0};
      if (poll(&some, 1, 0) > 0)
        ReadInto(child.Out, child.OutText);
    }
    ASSERT_TRUE(Ended(child, 10000));
    EXPECT_EQ(child.Status, 0) << child.ErrText;
    EXPECT_EQ(child.ErrText, "");
    EXPECT_NE(fcntl(child.Terminal, F_GETFL) & O_NONBLOCK, 0);
    close(child.Terminal);
    child.Terminal = -1;
    // The rest, now that no one else holds the terminal.
    for (int i = 0; i < 50; i++) {
      struct pollfd more = {child.Out, POLLIN, 0};
      if (poll(&more, 1, 20) <= 0)
        continue;
      char chunk[65536];
      ssize_t n = read(child.Out, chunk, sizeof chunk);
      if (n <= 0)
        break;
      child.OutText.append(chunk, static_cast<std::size_t>(n));
    }
    ASSERT_GE(child.OutText.size(), LeaveAlternateScreen.size());
    EXPECT_EQ(child.OutText.substr(child.OutText.size() - LeaveAlternateScreen.size()),
              LeaveAlternateScreen);
  }
}

// TERM=dumb (an editor's shell buffer, a serial console): the terminal takes
// no escape sequences. Auto does not choose it (no display here, so the
// note); the terminal screen forced draws braille without asking the
// terminal anything.
TEST(Faults, ADumbTerminalIsNotChosenAndNotAsked) {
  {
    Folder folder;
    Launch launch;
    launch.Words = {"x"};
    launch.Out = Output::Terminal;
    launch.Settings = {"TERM=dumb"};
    Child child;
    ASSERT_TRUE(Start(launch, folder, child));
    ASSERT_TRUE(Ended(child, 5000));
    EXPECT_EQ(child.Status, 1);
    EXPECT_NE(child.ErrText.find("TERM=dumb"), std::string::npos) << child.ErrText;
    EXPECT_NE(child.ErrText.find("--output=FILE"), std::string::npos) << child.ErrText;
    EXPECT_EQ(child.OutText.find('\x1b'), std::string::npos) << child.OutText;
  }
  {
    Folder folder;
    Launch launch;
    launch.Words = {"--screen=terminal", "--frames=2", "x"};
    launch.Out = Output::Terminal;
    launch.Settings = {"TERM=dumb"};
    Child child;
    ASSERT_TRUE(Start(launch, folder, child));
    ASSERT_TRUE(Ended(child, 5000));
    EXPECT_EQ(child.Status, 0) << child.ErrText;
    EXPECT_EQ(child.OutText.find("\x1b[c"), std::string::npos); // no question asked
    EXPECT_EQ(child.OutText.find("\x1b_G"), std::string::npos);
    EXPECT_NE(child.OutText.find("\xe2\xa0"), std::string::npos); // braille drawn
  }
}

// ===========================================================================
// The file
// ===========================================================================

// A name of 255 bytes, which the folder takes, leaves no room for the
// temporary name's dot and suffix.
TEST(Faults, ANameAsLongAsTheFolderTakesCanBeTheTarget) {
  Folder folder;
  std::string name = std::string(251, 'a') + ".pbm";
  Launch launch;
  launch.Words = {"--output=" + (folder / name), "x"};
  Child child;
  ASSERT_TRUE(Start(launch, folder, child));
  ASSERT_TRUE(Ended(child, 10000));
  EXPECT_EQ(child.Status, 0) << child.ErrText;
  EXPECT_EQ(folder.Names(), std::vector<std::string>{name});
  EXPECT_EQ(Contents(folder / name).substr(0, 11), "P4\n640 200\n");
}

// A file that is replaced keeps its permissions; a new one gets those of a
// new file under the umask (022 here).
TEST(Faults, AReplacedFileKeepsItsPermissions) {
  struct Case {
    int Existing; // -1: no file yet
    int Expected;
  };
  for (Case c : {Case{-1, 0644}, Case{0600, 0600}, Case{0751, 0751}}) {
    SCOPED_TRACE(c.Existing);
    Folder folder;
    std::string path = folder / "view.png";
    if (c.Existing >= 0) {
      std::ofstream(path) << "old";
      ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.Existing)), 0);
    }
    Launch launch;
    launch.Words = {"--output=" + path, "x"};
    Child child;
    ASSERT_TRUE(Start(launch, folder, child));
    ASSERT_TRUE(Ended(child, 10000));
    EXPECT_EQ(child.Status, 0) << child.ErrText;
    struct stat info = {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(c.Expected));
    EXPECT_EQ(Contents(path).substr(1, 3), "PNG");
  }
}

// A crash right after a reported success must not leave an empty file: what
// was written is flushed to the disk before the file gets its name. The
// probe, preloaded, notes whether the file renamed had been flushed.
TEST(Faults, TheFileIsFlushedToTheDiskBeforeItIsNamed) {
  for (const char* file : {"a.pbm", "a.png", "a.gif"}) {
    SCOPED_TRACE(file);
    Folder folder, notes;
    Launch launch;
    launch.Words = {"--output=" + (folder / file), "--frames=2", "x"};
    launch.Settings = {std::string("LD_PRELOAD=") + ONDRA_SYNC_PROBE,
                       "ONDRA_PROBE_LOG=" + (notes / "log"),
                       "ASAN_OPTIONS=verify_asan_link_order=0"};
    Child child;
    ASSERT_TRUE(Start(launch, folder, child));
    ASSERT_TRUE(Ended(child, 10000));
    EXPECT_EQ(child.Status, 0) << child.ErrText;
    EXPECT_EQ(Contents(notes / "log"), "rename flushed\n");
  }
}

} // namespace
