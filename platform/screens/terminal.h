// Inside the platform layer: the pieces of the terminal screen that work on
// bytes alone, so they can be tested without a terminal. The key decoder
// turns what a terminal sends into the bytes of a PC keyboard; the renderers
// turn the display memory into what a terminal shows.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

// ===========================================================================
// Key decoder
// ===========================================================================

// Forgets any sequence that was arriving and what the mouse did, and takes
// the byte that suspends the program (the terminal's own suspend character),
// or -1 for none.
void ResetKeyDecoder(int suspendByte = -1);

// What the bytes of one read gave: the PC key bytes put in out, whether the
// break key and the suspend byte came, and how many answers to the device
// attributes query (ESC [ ? ... c) came.
struct DecodedInput {
  int Count;
  bool Break;
  bool Suspend;
  int Answers = 0;
};

// The terminal screen's one call for its input: the bytes one read gave at
// nowMs (count 0 when nothing came). Bytes give the keys of DecodeKeys, and
// the suspend byte, outside any sequence and paste, gives no key but
// Suspend. When nothing came and what waits has had no byte for
// KeyDecoderWaitMs, the keys of KeyDecoderTimeout.
DecodedInput DecodeInput(const std::uint8_t* in, int count, long nowMs, std::uint8_t* out,
                         int capacity);

// Feeds the bytes that one read gave. The PC key bytes they complete are
// appended to out (at most capacity, keys beyond it are lost; an extended
// key is never cut in two; the count is returned): an ordinary key's code,
// or 0 and the scan code of an extended key. Ctrl-C (byte 3) sets *breakKey
// and gives no byte, wherever it comes (inside a paste too). A sequence may
// arrive in pieces: its start is kept until the rest comes or the wait for
// it runs out. Pasted text (between ESC [200~ and ESC [201~) gives nothing,
// and so does the suspend byte here.
int DecodeKeys(const std::uint8_t* in, int count, std::uint8_t* out, int capacity, bool* breakKey);

// What the mouse reports (in the SGR form, which the terminal screen asks
// for) did since the last call: the drags with the first button held, in
// cells (rightwards and downwards positive), and wheel clicks (away from the
// user positive). Mouse reports give no key bytes.
void TakeMouse(int* dragColumns, int* dragRows, int* wheel);

// True while something begun waits for more: the start of a sequence (a lone
// Esc among them), or a paste.
bool KeyDecoderWaiting();

// How long what waits is waited for, in milliseconds without a byte, before
// KeyDecoderTimeout is due: a moment for a sequence, longer in a paste (a
// terminal sends a paste in one go, and the end always follows); 0 when
// nothing waits.
constexpr int EscWaitMs = 50;
constexpr int PasteWaitMs = 1000;
int KeyDecoderWaitMs();

// The wait has run out: a lone Esc is the Esc key (27), two are two; an
// unfinished longer sequence, and a paste whose end never came, give nothing,
// and the bytes that follow are keys again. Returns the count.
int KeyDecoderTimeout(std::uint8_t* out, int capacity);

// ===========================================================================
// Renderers
// ===========================================================================

// The picture is pixel rows 0 to 191 of the display memory (640 columns).
// Whatever a renderer writes for a frame stands inside one synchronized
// update (ESC [?2026h ... ESC [?2026l).
constexpr char SyncBegin[] = "\x1b[?2026h";
constexpr char SyncEnd[] = "\x1b[?2026l";

// n in decimal, appended to out (the numbers of the renderers' sequences).
inline void AppendNumber(std::string& out, long n) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, result.ptr);
}

// The size bytes of data in base64, padded, appended to out (the images of
// kitty graphics and of iTerm2's protocol).
inline void AppendBase64(std::string& out, const std::uint8_t* data, int size) {
  static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < size; i += 3) {
    std::uint32_t bits = static_cast<std::uint32_t>(data[i]) << 16;
    if (i + 1 < size)
      bits |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    if (i + 2 < size)
      bits |= data[i + 2];
    out += Alphabet[(bits >> 18) & 63];
    out += Alphabet[(bits >> 12) & 63];
    out += i + 1 < size ? Alphabet[(bits >> 6) & 63] : '=';
    out += i + 2 < size ? Alphabet[bits & 63] : '=';
  }
}

// Braille (or, without UTF-8, plain ASCII): the picture's braille cells for a
// block of columns x rows whose top left cell is at (column, row), 1-based
// terminal positions. Only the cells that changed since the last call are
// written (cursor moves and characters, appended to out); an unchanged frame
// writes nothing. Sizes beyond MaxTextColumns x MaxTextRows are cut.
void RenderBraille(const std::uint8_t* display, int columns, int rows, int column, int row,
                   bool utf8, std::string& out);
// The next RenderBraille writes every cell (after a resize or a clear).
void ForgetBrailleCells();

// Sixel: the picture scaled to width x height pixels (lit white on black,
// the black painted too), written at the cursor, appended to out. Sizes
// beyond MaxSixelSize are cut. Given which of the picture's rows changed
// since the image last written at this size (PictureRows flags), only the
// bands that draw a changed row are written; the others keep what they show.
constexpr int MaxSixelSize = 8192;
void RenderSixel(const std::uint8_t* display, int width, int height, std::string& out,
                 const bool* changedRows = nullptr);

// Kitty graphics: the picture as one image placed at the cursor over columns
// x rows cells, replacing the one placed before; appended to out. The cursor
// does not move, and the terminal is asked not to answer.
// When the place's size in pixels is known (width x height, else 0) and is
// smaller than the picture, the picture is sent at that size, reduced by the
// braille and sixel rule; otherwise as it is, for the terminal to enlarge.
// With leaseMs, the image shows for that long and then clears itself unless
// a newer one has replaced it: inside tmux, whose other windows the image
// would stand over, since tmux drops what a hidden pane passes through.
void RenderKitty(const std::uint8_t* display, int columns, int rows, int width, int height,
                 std::string& out, int leaseMs = 0);
// The lease of an image at a pace of framesPerSecond (0: unpaced): a
// second, or three frames' time where that is longer, so that a frame that
// comes late by a little does not find the picture gone.
int KittyLeaseMs(int framesPerSecond);
// Takes the image of RenderKitty off the screen (on the way out, or before
// the screen is used otherwise); appends nothing when none is shown.
void EraseKittyImage(std::string& out);

// iTerm2 inline images: the picture as one PNG shown at the cursor over
// columns x rows cells (stretched to fill them), replacing whatever stood
// there; appended to out. Where the place's size in pixels is known (width
// x height, else 0), the picture is sent at that size, by the braille and
// sixel rule, so that the terminal has nothing to scale; otherwise as it
// is. Sizes beyond MaxItermSize are cut. The cursor is asked not to move;
// a terminal that moves it anyway puts it below the image.
constexpr int MaxItermSize = 4096;
void RenderIterm(const std::uint8_t* display, int columns, int rows, int width, int height,
                 std::string& out);

// ===========================================================================
// tmux's passthrough
// ===========================================================================

// The bytes inside ESC P tmux; ... ESC \ with every ESC in them doubled,
// appended to out: tmux hands them to the terminal it runs in as they were.
void AppendTmuxPassthrough(std::string_view bytes, std::string& out);

// Whether the primary device attributes (ESC [ ? params c), which a
// terminal answers after all else it was asked, are among the answers.
bool AttributesAnswered(std::string_view answers);

// Inside tmux the start-up questions are tmux's own primary device
// attributes, which tmux answers at once, then the questions through the
// passthrough, ending with the device attributes, which the terminal
// outside answers a round trip later. Its answers are what followed tmux's
// (nothing before tmux's came), complete once they hold its attributes.
std::string_view OuterAnswers(std::string_view answers);
bool OuterAnswered(std::string_view answers);
