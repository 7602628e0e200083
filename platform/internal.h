// Inside the platform layer: what its files share and the rest of the program
// does not see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// ===========================================================================
// The choices of the long options (options.cpp)
// ===========================================================================

enum ScreenName { AutoScreen, TerminalName, BrailleName, SixelName, KittyName, WindowName };
ScreenName ScreenNameChosen();

enum OutputKind { NoOutput, PbmOutput, PngOutput, GifOutput };
// The kind of an output file by its extension, read without regard to case.
OutputKind OutputKindOf(std::string_view path);
OutputKind OutputKindChosen();
std::string_view OutputPath();

// The pace chosen with --fps: frames a second, 0 for unpaced.
int FramesPerSecondChosen();
// The frame after which the viewer ends, or 0 for no limit.
long FrameLimit();
// The keys of --keys: entry i holds the keys waiting at pass i + 1.
int KeyScriptEntries();
std::string_view KeyScriptEntry(int i);

// What the run shows, for a window's title: the expression.
std::string_view ScreenTitle();

// Forgets every choice: the start of a run.
void ResetOptions();

// ===========================================================================
// Pace (video.cpp)
// ===========================================================================

// When the frame being shown should give way to the next, on HostNowMs's
// clock; 0 when frames are unpaced. A screen that shows its frames at a pace
// asks once per frame and waits until then in its own way. A screen that has
// fallen behind starts afresh rather than rushing to catch up.
long NextFrameDue();
void ResetPace();
