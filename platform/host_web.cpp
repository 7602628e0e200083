// The web host: the module instance of one run inside a page. Standard output
// and standard error go to the page's console pane, the words come from the
// page's command-line field, the clock is the page's, there is no terminal,
// and the end of the run ends the instance; the page makes a fresh one for
// the next run. The page's side of each call is in web/library.js.

#include "platform/host.h"
#include "platform/platform.h"

#include <emscripten/emscripten.h>

extern "C" {
// web/library.js
void OndraPageWrite(const char* bytes, std::size_t count, int error);
double OndraPageNow();
}

namespace {

struct HostData {
  int SavedArgc = 0; // the words of the page's command-line field, as main got them
  char** SavedArgv = nullptr;
};
HostData Host;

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
