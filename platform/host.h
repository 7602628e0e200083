// The seam between the portable console and the machine it runs on. The real
// host (host_posix.cpp) and the test host (tests/test_host.cpp) each define
// these; the program is linked with exactly one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Writes bytes to standard output, all of them. When it cannot (closed,
// full, a pipe without a reader), the program ends here with status 1: the
// host restored and the output file's temporary file removed, then the note.
void HostWrite(const char* bytes, std::size_t count);

// Writes one line to standard error.
void HostWriteError(std::string_view line);

// The words of the command line as the host received them, from 1.
int HostArgCount();
std::string_view HostArg(int i);

// The whole file at path ("-": standard input), into text; false with the
// reason in a few words (the system's, or that it holds more than limit
// bytes) when it cannot be had.
bool HostReadFile(std::string_view path, std::size_t limit, std::string& text, std::string& reason);

// Standard input was read to its end as a file: the terminal's input comes
// from the controlling terminal from now on, where there is one.
void HostKeysFromTerminal();

// True once the break key (Ctrl-C) has been pressed.
bool HostBreakPending();

// Puts the host back as it was found (terminal modes, screens).
void HostRestore();

// Ends the process with the code. The console has been flushed and the host
// restored before this is called.
[[noreturn]] void HostExit(int code);

// ---- The output file, for the file screen

// The file being written under a temporary name, removed on the ways out
// that do not pass the screen's Close (a signal, a failing standard output)
// by its name in the folder that the descriptor holds, wherever that folder
// has since been moved. Null once the file has its name or is gone.
void HostRemoveOnExit(int folder, const char* name);

// In a web page (the web host alone defines these): the file kept in memory,
// a descriptor that the writers take as a file's (WriteAll, CloseAfter);
// once complete, handed to the page, which downloads it under the base name
// of path; or dropped, and the page gets nothing.
int HostOpenPageFile();
void HostKeepPageFile(std::string_view path);
void HostDropPageFile();

// ---- The terminal, for the terminal screen

// True when standard input and standard output are both terminals.
bool HostIsTerminal();

// True when the terminal's character set is UTF-8.
bool HostTerminalUtf8();

// The terminal's size in cells, and a cell's size in pixels (0 when the
// terminal does not say). False when it cannot be had.
bool HostTerminalSize(int* columns, int* rows, int* cellWidth, int* cellHeight);

// Raw mode: bytes one at a time, no echo, Ctrl-C as byte 3. The modes found
// are put back by HostRestore, by every signal that ends the program and by
// every stop (SIGTSTP, SIGTTIN, SIGTTOU), which also write the bytes given
// here (leaving the alternate screen, showing the cursor) first; a signal
// discards the output still queued for the terminal, so that the bytes never
// wait on it. Called again, it only changes those bytes; after a stop has
// put the terminal back, it enters raw mode again.
bool HostEnterRawMode(const char* restoreBytes, std::size_t count);

// The answers to the device attributes (ESC [ ? ... c) that the terminal
// still owes for the questions written to it, and the time on HostNowMs's
// clock by which they are due. Every way out that puts the terminal back
// (HostRestore, a signal that ends the program, a stop) first reads them and
// drops them, until all have come or their time has passed (never more than
// two seconds), and then drops whatever else the terminal sent meanwhile:
// none of it reaches the shell as typed text.
void HostOweAnswers(int count, long dueMs);

// Only changes the bytes that putting the terminal back writes, as the
// screen's state changes (a frame begun, an image shown); raw mode is left
// as it is.
void HostSetRestoreBytes(const char* restoreBytes, std::size_t count);

// The byte that suspends the program, as the terminal's own settings give it
// (their suspend character, Ctrl-Z as a rule, where they have signals on);
// -1 when there is none or raw mode is off.
int HostSuspendKey();

// Stops the program as the suspend key would outside raw mode; returns once
// it continues (raw mode is then off, and HostTerminalContinued true).
void HostSuspend();

// True once after the program continued from a stop: the terminal's modes
// are to be entered again and the whole picture drawn anew.
bool HostTerminalContinued();

// Waits up to timeoutMs (0: not at all) for terminal input and reads what is
// there, at most capacity bytes; 0 when nothing came.
int HostReadInput(std::uint8_t* bytes, int capacity, int timeoutMs);

// Milliseconds on a clock that only goes forward.
long HostNowMs();

// True once after the terminal changed its size.
bool HostTerminalResized();

// ---- The environment

// The value of the environment variable, null when it is not set.
const char* HostEnv(const char* name);

// ---- Calls into a library that may wait without end

// Around a call into a library that waits on another program (a display
// server that stopped answering holds it for ever). While the guard is on,
// the break key ends the program at once from its signal: "^C" and a line
// end on standard output, the host restored, status 255. With boundMs above
// 0, a call whose thread waits that long without running at all (the
// answer it waits for does not come) ends the program with the note (a
// whole sentence, "ondra: " put before it) and status 1; a call that is
// slow but answered all the while goes on. The console has nothing buffered
// when the guard goes on. Guards do not nest: a HostGuardBegin while one is
// on changes nothing. HostGuardEnd may be called again.
void HostGuardBegin(long boundMs, std::string_view note);
void HostGuardEnd();

// What is written to standard error from here on (a library's own
// messages) is kept aside, until HostKeptErrors. The ends of a guarded call
// write their note to standard error itself.
void HostKeepErrors();
// Standard error is its own descriptor again, so that the library's later
// messages reach the user. The first bytes kept, at most capacity of them,
// and with passOn all of them written to it as they came.
std::size_t HostKeptErrors(char* bytes, std::size_t capacity, bool passOn);
