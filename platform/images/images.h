// Image files of the display memory, for the file screen, and the PNG that
// the terminal's kitty graphics sends. Each file writer takes an open
// descriptor of a new file, writes to it, flushes it to the disk, closes it
// and says whether everything went well, with errno at the cause when not.
#pragma once

#include <cstdint>
#include <string>

// The display memory as a binary PBM: P4, 640 by 200, a lit pixel a 1 bit.
bool WritePbm(int fd, const std::uint8_t* display);

// The picture with every row doubled, 640 by 400, lit pixels white on black.
bool WritePng(int fd, const std::uint8_t* display);

// A PNG of a one-bit picture of width x height pixels, its rows one after the
// other in (width + 7) / 8 bytes each, bit 7 leftmost, a set bit lit (white);
// every row repeated, at zlib's compression level; into out.
bool EncodePng(const std::uint8_t* bits, int width, int height, int repeat, int level,
               std::string& out);

// The picture as UTF-8 text: its braille cells over 80 columns at the shape
// of the monitor (the fit of the terminal screen), each row without its
// trailing blanks, then the status line of the console's bottom row
// (ConsoleColumns characters); every line ends in a line feed.
bool WriteText(int fd, const std::uint8_t* display, const char* statusRow);

// A looping GIF of 640 by 400 frames in two colours, each held for the delay
// in hundredths of a second. One GIF is written at a time.
bool GifBegin(int fd, int delayCentiseconds);
bool GifAddFrame(const std::uint8_t* display);
bool GifEnd();
