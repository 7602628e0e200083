// The terminal's screens in a web page, which has no terminal: each says so
// when it is asked for by name; auto, finding no terminal, never asks.

#include "platform/screens/screen.h"

namespace {

bool NoTerminalOpen(const char** note) {
  *note = "a web page has no terminal; its picture shows on the canvas (--screen=auto or window)";
  return false;
}
bool NoTerminalStart(const char** note) { return NoTerminalOpen(note); }
void NoTerminalShow(const std::uint8_t*, const char*) {}
bool NoTerminalKeyWaiting() { return false; }
std::uint8_t NoTerminalNextKey() { return 0; }
bool NoTerminalBreakKeyed() { return false; }
void NoTerminalTakePointer(int* dragX, int* dragY, int* wheel) { *dragX = *dragY = *wheel = 0; }
bool NoTerminalStop(const char**) { return true; }
void NoTerminalClose() {}

constexpr Screen NoTerminal = {NoTerminalOpen,        NoTerminalStart,   NoTerminalShow,
                               NoTerminalKeyWaiting,  NoTerminalNextKey, NoTerminalBreakKeyed,
                               NoTerminalTakePointer, NoTerminalStop,    NoTerminalClose};

} // namespace

extern const Screen TerminalScreen = NoTerminal;
extern const Screen BrailleScreen = NoTerminal;
extern const Screen SixelScreen = NoTerminal;
extern const Screen KittyScreen = NoTerminal;

// The page has no terminal to be dumb.
bool DumbTerminal() { return false; }
