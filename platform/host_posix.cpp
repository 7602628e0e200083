// The real host: a POSIX process with its standard output, standard error,
// argv and signals.

#include "platform/host.h"
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

int SavedArgc = 0;
char** SavedArgv = nullptr;

volatile std::sig_atomic_t BreakPressed = 0;

void OnBreak(int) {
  BreakPressed = 1;
}

// Writes all bytes to a descriptor, going on after interruptions; false on a
// failure that more tries will not mend.
bool WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t done = ::write(fd, bytes, count);
    if (done < 0) {
      if (errno == EINTR) {
        if (BreakPressed)
          return true; // the break ends the program at the next write
        continue;
      }
      return false;
    }
    bytes += done;
    count -= static_cast<std::size_t>(done);
  }
  return true;
}

} // namespace

void StartHost(int argc, char** argv) {
  SavedArgc = argc;
  SavedArgv = argv;
  // No SA_RESTART: a write blocked on a stopped terminal returns, so the
  // break key still ends the program.
  struct sigaction action = {};
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

void HostWrite(const char* bytes, std::size_t count) {
  static bool failed = false;
  if (failed)
    return;
  if (!WriteAll(STDOUT_FILENO, bytes, count)) {
    failed = true;
    int error = errno;
    const char* head = "ondra: cannot write to standard output: ";
    WriteAll(STDERR_FILENO, head, std::strlen(head));
    const char* reason = std::strerror(error);
    WriteAll(STDERR_FILENO, reason, std::strlen(reason));
    WriteAll(STDERR_FILENO, "\n", 1);
    HostRestore();
    std::exit(1);
  }
}

void HostWriteError(std::string_view line) {
  WriteAll(STDERR_FILENO, line.data(), line.size());
  WriteAll(STDERR_FILENO, "\n", 1);
}

int HostArgCount() {
  return SavedArgc > 0 ? SavedArgc - 1 : 0;
}

std::string_view HostArg(int i) {
  return SavedArgv[i];
}

bool HostBreakPending() {
  return BreakPressed != 0;
}

void HostRestore() {}

void HostExit(int code) {
  std::exit(code);
}
