// Inside the platform layer: the pieces of the terminal screen that work on
// bytes alone, so they can be tested without a terminal. The key decoder
// turns what a terminal sends into the bytes of a PC keyboard; the renderers
// turn the display memory into what a terminal shows.
#pragma once

#include <cstdint>
#include <string>

// ===========================================================================
// Key decoder
// ===========================================================================

// Forgets any sequence that was arriving.
void ResetKeyDecoder();

// Feeds the bytes that one read gave. The PC key bytes they complete are
// appended to out (at most capacity; the count is returned): an ordinary
// key's code, or 0 and the scan code of an extended key. Ctrl-C (byte 3)
// sets *breakKey and gives no byte. A sequence may arrive in pieces: its
// start is kept until the rest comes.
int DecodeKeys(const std::uint8_t* in, int count, std::uint8_t* out, int capacity,
               bool* breakKey);

// True while the start of a sequence (a lone Esc among them) waits for more.
bool KeyDecoderWaiting();

// The wait for the rest of a sequence has run out: a lone Esc is the Esc key
// (27); an unfinished longer sequence gives nothing. Returns the count.
int KeyDecoderTimeout(std::uint8_t* out, int capacity);

// ===========================================================================
// Renderers
// ===========================================================================

// The picture is pixel rows 0 to 191 of the display memory (640 columns).

// Braille (or, without UTF-8, plain ASCII): the picture fitted into a block of
// columns x rows cells whose top left cell is at (column, row), 1-based
// terminal positions. A dot is lit when any pixel of its area is lit. Only
// the cells that changed since the last call are written (cursor moves and
// characters, appended to out). Sizes beyond MaxTextCells are cut.
constexpr int MaxTextColumns = 1000;
constexpr int MaxTextRows = 500;
void RenderBraille(const std::uint8_t* display, int columns, int rows, int column, int row,
                   bool utf8, std::string& out);
// The next RenderBraille writes every cell (after a resize or a clear).
void ForgetBrailleCells();

// Sixel: the picture scaled to width x height pixels (lit white on black),
// written at the cursor, appended to out.
void RenderSixel(const std::uint8_t* display, int width, int height, std::string& out);

// Kitty graphics: the picture as one image placed at the cursor over columns
// x rows cells, replacing the one placed before; appended to out.
void RenderKitty(const std::uint8_t* display, int columns, int rows, std::string& out);
