// Inside the platform layer: how the video procedures, the console and the
// screens reach one another.
#pragma once

#include <cstdint>
#include <string_view>

// The video mode in force: 3 (text) or 6 (graphics).
int VideoMode();

// ---- The console (console.cpp)

// True while console text is drawn into the display memory.
bool TextGoesToGraphics();

// Hands the console's buffered text to the host.
void FlushConsole();
// Blanks the console's grid of characters.
void ClearConsoleGrid();
// The break key takes effect here: "^C", a line end, exit status 255.
void PollBreak();
// Ctrl-C came as a byte from a raw terminal: PollBreak acts on it.
void PressBreak();

// ---- The keyboard (video.cpp)

bool KeyScriptGiven();

// ---- The file screen (screen_file.cpp)

bool FileScreenChosen();
// Makes sure the output can be written: creates its temporary file. False
// with a reason when it cannot.
bool FileScreenOpen(const char** reason);
void FileScreenShow(const std::uint8_t* display); // one frame has been shown
// Writes what was shown and gives the file its name. False with a reason.
bool FileScreenFinish(const std::uint8_t* display, const char** reason);
// Removes an output that was not finished.
void FileScreenDiscard();
std::string_view FileScreenPath();

// ---- The terminal screen (screen_terminal.cpp)

enum TerminalRenderer { AnyRenderer, BrailleRenderer, SixelRenderer, KittyRenderer };
// Raw mode, the alternate screen, and the renderer chosen (asking the
// terminal when AnyRenderer). False with a reason when there is no terminal.
bool TerminalScreenStart(TerminalRenderer renderer, int framesPerSecond, const char** reason);
void TerminalScreenShow(const std::uint8_t* display);
// Leaves the alternate screen and puts the terminal back.
void TerminalScreenStop();
bool TerminalKeyWaiting();
std::uint8_t TerminalNextKeyCode();

// The pace chosen with --fps: frames a second, 0 for unpaced.
int FramesPerSecondChosen();

// The frame after which the viewer ends, or 0 for no limit.
long FrameLimit();

// Ends any screen before the program ends: an output that was not finished
// is discarded.
void ShutScreens();

// Forgets every choice of screen, frames and keys: the start of a run.
void ResetScreens();
void FileScreenReset();
