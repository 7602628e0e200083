// The seam between the portable console and the machine it runs on. The real
// host (host_posix.cpp) and the test host (tests/test_host.cpp) each define
// these; the program is linked with exactly one of them.
#pragma once

#include <cstddef>
#include <string_view>

// Writes bytes to standard output, all of them.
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
