// The seam between the portable console and the machine it runs on. The real
// host (host_posix.cpp) and the test host (tests/test_host.cpp) each define
// these; the program is linked with exactly one of them.
#pragma once

#include <cstddef>
#include <cstdint>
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
