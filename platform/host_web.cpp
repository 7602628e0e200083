// The web host: the module instance of one run inside a page. Standard output
// and standard error go to the page's console pane, the words come from the
// page's command-line field, the clock is the page's, there is no terminal,
// and the end of the run ends the instance; the page makes a fresh one for
// the next run. The page's side of each call is in web/library.js.

#include "platform/host.h"
#include "platform/internal.h"
#include "platform/platform.h"

#include <cerrno>
#include <emscripten/emscripten.h>
#include <string>

extern "C" {
// web/library.js
void OndraPageWrite(const char* bytes, std::size_t count, int error);
double OndraPageNow();
// The complete file of --output, for the page to download as name.
void OndraPageFile(const char* name, std::size_t nameLength, const std::uint8_t* bytes,
                   std::size_t count);
}

namespace {

struct HostData {
  int SavedArgc = 0; // the words of the page's command-line field, as main got them
  char** SavedArgv = nullptr;
  // The file of --output: its bytes, and whether its descriptor is open.
  std::string File;
  bool FileOpen = false;
};
HostData Host;

// The descriptor of that file, the one the page's writers write to.
constexpr int PageFileFd = 3;

} // namespace

void StartHost(int argc, char** argv) {
  Host.SavedArgc = argc;
  Host.SavedArgv = argv;
}

void HostWrite(const char* bytes, std::size_t count) { OndraPageWrite(bytes, count, 0); }

void HostWriteError(std::string_view line) {
  OndraPageWrite(line.data(), line.size(), 1);
  OndraPageWrite("\n", 1, 1);
}

int HostArgCount() { return Host.SavedArgc > 0 ? Host.SavedArgc - 1 : 0; }

std::string_view HostArg(int i) { return Host.SavedArgv[i]; }

// The page has no files, and its standard input gives nothing.
bool HostReadFile(std::string_view, std::size_t, std::string&, std::string& reason) {
  reason = "the page reads no files";
  return false;
}
void HostKeysFromTerminal() {}

// The page's break key (Ctrl-C on the canvas) comes through the screen.
bool HostBreakPending() { return false; }

void HostRestore() {}

// The instance ends here: the page hears the code and the unwinding stops at
// the module's edge.
void HostExit(int code) { emscripten_force_exit(code); }

// A page has no terminal.
bool HostIsTerminal() { return false; }
bool HostTerminalUtf8() { return true; }
bool HostTerminalSize(int*, int*, int*, int*) { return false; }
bool HostEnterRawMode(const char*, std::size_t) { return false; }
void HostSetRestoreBytes(const char*, std::size_t) {}
void HostOweAnswers(int, long) {}
int HostReadInput(std::uint8_t*, int, int) { return 0; }
bool HostTerminalResized() { return false; }
int HostSuspendKey() { return -1; }
void HostSuspend() {}
bool HostTerminalContinued() { return false; }

// Nor an environment of variables.
const char* HostEnv(const char*) { return nullptr; }

long HostNowMs() { return static_cast<long>(OndraPageNow()); }

// The page's calls all come back: the page waits on nothing else.
void HostGuardBegin(long, std::string_view) {}
void HostGuardEnd() {}
void HostKeepErrors() {}
std::size_t HostKeptErrors(char*, std::size_t, bool) { return 0; }

// ---- The file of --output, in memory

int HostOpenPageFile() {
  Host.File.clear();
  Host.FileOpen = true;
  return PageFileFd;
}

void HostKeepPageFile(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  OndraPageFile(name.data(), name.size(), reinterpret_cast<const std::uint8_t*>(Host.File.data()),
                Host.File.size());
  HostDropPageFile();
}

void HostDropPageFile() {
  Host.File.clear();
  Host.File.shrink_to_fit();
  Host.FileOpen = false;
}

// The page's writes all go to that file: there is no other descriptor to
// write to, and memory is never full (the module grows, or aborts).
bool WriteAll(int fd, const void* bytes, std::size_t count, const volatile std::sig_atomic_t*) {
  if (fd != PageFileFd || !Host.FileOpen) {
    errno = EBADF;
    return false;
  }
  Host.File.append(static_cast<const char*>(bytes), count);
  return true;
}

// Closed, the bytes stay until they are kept or dropped.
bool CloseAfter(int fd, bool ok) {
  if (fd != PageFileFd || !Host.FileOpen) {
    errno = EBADF;
    return false;
  }
  Host.FileOpen = false;
  return ok;
}
