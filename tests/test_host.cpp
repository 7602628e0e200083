// The test host: output kept in memory, the end of the program thrown to
// TestRun, the command line and the break key set by the test.

#include "tests/test_host.h"

#include "app/app.h"
#include "display/display_internal.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "platform/screens/screen.h"
#include "surface/surface.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

struct ProgramEnd {
  int Code;
};

std::vector<std::string> Words;
std::string Out;
std::string Err;
int Restores = 0;
int BreakChecksLeft = -1;

int TermColumns = 0, TermRows = 0, TermCellWidth = 0, TermCellHeight = 0;
bool TermUtf8 = true;
bool TermRaw = false;
bool TermResized = false;
// Bytes the terminal sends, each piece once the clock reaches its time.
struct InputPiece {
  long At;
  std::string Bytes;
};
std::vector<InputPiece> TermInput;
std::string TermRestoreBytes;
long Clock = 0;
// Job control: the terminal's suspend key, the stops so far, a stop to come
// once the clock reaches its time (-1: none), and a continue not yet seen.
int TermSuspendKey = -1;
int TermStops = 0;
long TermStopAt = -1;
bool TermContinued = false;

const Screen* TestScreen = nullptr;

std::vector<std::pair<std::string, std::string>> Environment;

} // namespace

const char* HostEnv(const char* name) {
  for (const auto& [variable, value] : Environment)
    if (variable == name)
      return value.c_str();
  return nullptr;
}

void TestSetEnvironment(const std::vector<std::pair<std::string, std::string>>& variables) {
  Environment = variables;
}

bool HostIsTerminal() { return TermColumns > 0; }
bool HostTerminalUtf8() { return TermUtf8; }

bool HostTerminalSize(int* columns, int* rows, int* cellWidth, int* cellHeight) {
  if (TermColumns == 0)
    return false;
  *columns = TermColumns;
  *rows = TermRows;
  *cellWidth = TermCellWidth;
  *cellHeight = TermCellHeight;
  return true;
}

bool HostEnterRawMode(const char* restoreBytes, std::size_t count) {
  TermRestoreBytes.assign(restoreBytes, count);
  TermRaw = true;
  return true;
}

void HostSetRestoreBytes(const char* restoreBytes, std::size_t count) {
  TermRestoreBytes.assign(restoreBytes, count);
}

void HostOweAnswers(int, long) {}

// A stop as the real host takes it: the terminal put back, then at once
// continued.
void StopAndContinue() {
  TermStops++;
  if (TermRaw)
    Out += TermRestoreBytes;
  TermRaw = false;
  TermContinued = true;
}

int HostReadInput(std::uint8_t* bytes, int capacity, int timeoutMs) {
  if (TermStopAt >= 0 && TermStopAt <= Clock + timeoutMs) {
    Clock = std::max(Clock, TermStopAt);
    TermStopAt = -1;
    StopAndContinue();
    return 0;
  }
  if (TermInput.empty() || TermInput.front().At > Clock + timeoutMs) {
    Clock += timeoutMs;
    return 0;
  }
  InputPiece& piece = TermInput.front();
  if (piece.At > Clock)
    Clock = piece.At;
  int n = static_cast<int>(piece.Bytes.size()) < capacity ? static_cast<int>(piece.Bytes.size())
                                                          : capacity;
  std::memcpy(bytes, piece.Bytes.data(), static_cast<std::size_t>(n));
  piece.Bytes.erase(0, static_cast<std::size_t>(n));
  if (piece.Bytes.empty())
    TermInput.erase(TermInput.begin());
  return n;
}

long HostNowMs() { return Clock; }

bool HostTerminalResized() {
  bool resized = TermResized;
  TermResized = false;
  return resized;
}

int HostSuspendKey() { return TermRaw ? TermSuspendKey : -1; }

void HostSuspend() { StopAndContinue(); }

bool HostTerminalContinued() {
  bool continued = TermContinued;
  TermContinued = false;
  return continued;
}

void TestSetTerminal(int columns, int rows, int cellWidth, int cellHeight, bool utf8) {
  TermSuspendKey = -1;
  TermStops = 0;
  TermStopAt = -1;
  TermContinued = false;
  TermColumns = columns;
  TermRows = rows;
  TermCellWidth = cellWidth;
  TermCellHeight = cellHeight;
  TermUtf8 = utf8;
  TermInput.clear();
  Clock = 0;
}

void TestSendInput(const std::string& bytes, long atMs) { TermInput.push_back({atMs, bytes}); }

void TestSetClock(long ms) { Clock = ms; }

void TestResizeTerminal(int columns, int rows) {
  TermColumns = columns;
  TermRows = rows;
  TermResized = true;
}

bool TestRawMode() { return TermRaw; }

void TestSetSuspendKey(int key) { TermSuspendKey = key; }

void TestStopAt(long atMs) { TermStopAt = atMs; }

int TestStops() { return TermStops; }

void HostWrite(const char* bytes, std::size_t count) { Out.append(bytes, count); }

void HostWriteError(std::string_view line) {
  Err.append(line);
  Err += '\n';
}

int HostArgCount() { return static_cast<int>(Words.size()); }

std::string_view HostArg(int i) { return Words[static_cast<std::size_t>(i - 1)]; }

// Regular files are read as they are (a test's own, in its folder), at most
// one byte past the limit; a device or a FIFO, which could wait or never end,
// is refused, and standard input is empty.
bool HostReadFile(std::string_view path, std::size_t limit, std::string& text,
                  std::string& reason) {
  text.clear();
  if (path == "-")
    return true;
  std::error_code error;
  std::ifstream file;
  if (std::filesystem::is_regular_file(std::string(path), error))
    file.open(std::string(path), std::ios::binary);
  if (!file) {
    reason = "cannot be opened";
    return false;
  }
  text.resize(limit + 1);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > limit) {
    reason = "too long";
    return false;
  }
  return true;
}

void HostKeysFromTerminal() {}

bool HostBreakPending() {
  if (BreakChecksLeft < 0)
    return false;
  if (BreakChecksLeft == 0)
    return true;
  BreakChecksLeft--;
  return false;
}

void HostRestore() {
  Restores++;
  if (TermRaw)
    Out += TermRestoreBytes; // as the real host does, leaving the alternate screen
  TermRaw = false;
}

void HostExit(int code) { throw ProgramEnd{code}; }

// No signal and no failing standard output ends a test's run: the screen's
// Close always removes the file.
void HostRemoveOnExit(int, const char*) {}

// No call of the test host's runs waits on another program.
void HostGuardBegin(long, std::string_view) {}
void HostGuardEnd() {}
void HostKeepErrors() {}
std::size_t HostKeptErrors(char*, std::size_t, bool) { return 0; }

void TestSetArgs(const std::vector<std::string>& words) {
  Words = words;
  UseArgsFrom(1);
}

void TestBreakAfterChecks(int checks) { BreakChecksLeft = checks; }

void TestUseScreen(const Screen* screen) { TestScreen = screen; }

RunResult TestRun(const std::function<void()>& body) {
  RunResult result;
  Out.clear();
  Err.clear();
  Restores = 0;
  // Without a fake terminal, the run shows its frames on the null screen or
  // the test's own.
  UseScreenForTests(TestScreen != nullptr ? TestScreen : &NullScreen);
  InitConsole();
  try {
    body();
    EndProgram(-1000); // flushes what the body wrote; the code marks "returned"
  } catch (const ProgramEnd& end) {
    result.Ended = end.Code != -1000;
    result.Code = end.Code;
  }
  BreakChecksLeft = -1;
  result.Out = Out;
  result.Err = Err;
  result.Restores = Restores;
  return result;
}

RunResult TestRunProgram(const std::vector<std::string>& words) {
  TestSetArgs(words);
  return TestRun([] { RunProgram(); });
}

std::vector<Display> DemoViews() {
  std::vector<Display> views;
  RunResult sampled = TestRun([] {
    SampleSurface(DemoExpression, 0.3, 0.2, 1);
    BuildViewTables(1, 1, 20);
  });
  if (sampled.Ended)
    return views;
  for (int a = 0; a < 72; a++) {
    DrawMesh(a / 18, a % 18);
    ShowFrame();
    views.emplace_back(DisplayMemory, DisplayMemory + DisplayBytes);
  }
  return views;
}
