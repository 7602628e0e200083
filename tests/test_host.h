// The test host: a build of the platform seam that keeps the console's bytes
// and turns the end of the program into a value a test can look at.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The byte of the display memory that holds pixel (x, y): even rows lie in
// the first bank of 8,192 bytes, odd rows in the second, 80 bytes a row.
inline int DisplayByte(int x, int y) { return DisplayRowStart(y) + x / 8; }

// Lit pixels as (x, y), and a display memory with just those lit.
using Pixels = std::set<std::pair<int, int>>;
using Display = std::vector<std::uint8_t>;

inline Display DisplayOf(const Pixels& lit) {
  Display display(DisplayBytes, 0);
  for (auto [x, y] : lit)
    display[DisplayByte(x, y)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  return display;
}

// How a body run under the test host ended.
struct RunResult {
  bool Ended = false; // EndProgram was reached
  int Code = 0;       // its exit code
  std::string Out;    // standard output, byte for byte
  std::string Err;    // standard error
  int Restores = 0;   // how often the host was restored
};

// The words of the command line, as argv[1..] would hold them.
void TestSetArgs(const std::vector<std::string>& words);

// The break key becomes pending after this many looks at it (-1: never).
void TestBreakAfterChecks(int checks);

// A fake terminal for the terminal screen: its size (0 columns: no terminal
// at all), its character set, and the bytes it will send, each piece once its
// clock reaches the time given. The clock starts at 0 and moves only while
// the program waits for input.
void TestSetTerminal(int columns, int rows, int cellWidth, int cellHeight, bool utf8);
void TestSendInput(const std::string& bytes, long atMs = 0);
// Sets the clock, as though the program had worked or waited until then.
void TestSetClock(long ms);
void TestResizeTerminal(int columns, int rows);
bool TestRawMode();

// Job control on the fake terminal: its suspend key (-1: none, the start),
// a stop that comes once the clock reaches atMs, and the stops so far. A
// stop puts the terminal back and continues at once.
void TestSetSuspendKey(int key);
void TestStopAt(long atMs);
int TestStops();

// The environment the program sees: these names with their values and
// nothing else (nothing at all at the start), so that no test reads the
// environment of the person who runs it.
void TestSetEnvironment(const std::vector<std::pair<std::string, std::string>>& variables);

// The screen that stands in for a window when there is no fake terminal:
// the null screen unless a test gives its own (null again: the null screen).
struct Screen;
void TestUseScreen(const Screen* screen);

// Runs the body with fresh output; EndProgram ends the body.
RunResult TestRun(const std::function<void()>& body);

// Runs the whole program on these words.
RunResult TestRunProgram(const std::vector<std::string>& words);

// The display memories of the 72 views of the demo at elevation 20 and
// exaggeration 1.0, drawn by the program's own code (none if it ended).
std::vector<Display> DemoViews();
