// The console: text at the cursor, buffered and handed to the host in large
// writes; the command-line words; number reading and writing; the end.

#include "platform/host.h"
#include "platform/platform.h"
#include "platform/screen.h"

#include <cfloat>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// ===========================================================================
// Output buffer
// ===========================================================================

namespace {

constexpr int ScreenColumns = 80;

char OutBuffer[8192];
std::size_t OutLength = 0;

// The cursor's column, 1 to 80, kept so that a fault message can start on a
// fresh line. CR goes to column 1, BS one left but not past it, and text
// passing column 80 wraps.
int CursorColumn = 1;

bool BreakKeyed = false; // Ctrl-C read as a byte from a raw terminal

void FlushOutput() {
  if (OutLength > 0) {
    HostWrite(OutBuffer, OutLength);
    OutLength = 0;
  }
}

void TrackCursor(unsigned char c) {
  if (c == '\r') {
    CursorColumn = 1;
  } else if (c == '\n') {
    // one row down, same column
  } else if (c == 8) {
    if (CursorColumn > 1)
      CursorColumn--;
  } else if (++CursorColumn > ScreenColumns) {
    CursorColumn = 1;
  }
}

// ---- Text in graphics mode

bool Routed = false;
int GridColumn = 1; // the cursor in graphics mode; row 26 is past the end
int GridRow = 1;

// Draws a glyph into its cell of the display memory: the cell's eight pixel
// rows lie alternately in the two banks.
void DrawGlyph(unsigned char c, int column, int row) {
  const std::uint8_t* glyph = Font[c < 128 ? c : 0];
  int y = (row - 1) * 8;
  for (int k = 0; k < 8; k++, y++)
    DisplayMemory[8192 * (y & 1) + 80 * (y >> 1) + (column - 1)] = glyph[k];
  ConsoleGrid[row - 1][column - 1] = static_cast<char>(c);
}

// CR, LF and BS move the cursor; other characters are drawn. Text never
// scrolls the picture: what would pass column 80 of row 25 is dropped.
void PutGraphics(unsigned char c) {
  if (c == '\r') {
    GridColumn = 1;
  } else if (c == '\n') {
    if (GridRow <= ConsoleRows)
      GridRow++;
  } else if (c == 8) {
    if (GridColumn > 1)
      GridColumn--;
  } else if (GridRow <= ConsoleRows) {
    DrawGlyph(c, GridColumn, GridRow);
    if (++GridColumn > ConsoleColumns) {
      GridColumn = 1;
      GridRow++;
    }
  }
}

// Appends bytes to the buffer, or draws them in graphics mode, without
// looking at the break key.
void PutBytes(const char* bytes, std::size_t count) {
  if (TextGoesToGraphics()) {
    for (std::size_t i = 0; i < count; i++)
      PutGraphics(static_cast<unsigned char>(bytes[i]));
    return;
  }
  for (std::size_t i = 0; i < count; i++) {
    if (OutLength == sizeof OutBuffer)
      FlushOutput();
    OutBuffer[OutLength++] = bytes[i];
    TrackCursor(static_cast<unsigned char>(bytes[i]));
  }
}

void PutBlanks(int count) {
  for (int i = 0; i < count; i++)
    PutBytes(" ", 1);
}

// Writes text padded on the left to the width.
void PutPadded(const char* text, std::size_t length, int width) {
  PollBreak();
  if (width > 0 && static_cast<std::size_t>(width) > length)
    PutBlanks(width - static_cast<int>(length));
  PutBytes(text, length);
}

} // namespace

void InitConsole() {
  OutLength = 0;
  CursorColumn = 1;
  Routed = false;
  BreakKeyed = false;
  ClearConsoleGrid();
  ResetScreens();
}

void FlushConsole() { FlushOutput(); }

// The break key takes effect at the next write or key read: "^C", a line
// end, exit status 255.
void PressBreak() { BreakKeyed = true; }

void PollBreak() {
  if (HostBreakPending() || BreakKeyed) [[unlikely]] {
    BreakKeyed = false;
    ShutScreens(); // the "^C" goes to the text console
    PutBytes("^C\r\n", 4);
    EndProgram(255);
  }
}

// ===========================================================================
// Graphics text
// ===========================================================================

char ConsoleGrid[ConsoleRows][ConsoleColumns];

void ClearConsoleGrid() { std::memset(ConsoleGrid, ' ', sizeof ConsoleGrid); }

void RouteTextToGraphics() { Routed = true; }

bool TextGoesToGraphics() { return Routed && VideoMode() == 6; }

void MoveCursor(int column, int row) {
  if (column < 1 || column > ConsoleColumns || row < 1 || row > ConsoleRows)
    return;
  GridColumn = column;
  GridRow = row;
}

void WriteText(std::string_view text, int width) { PutPadded(text.data(), text.size(), width); }

void WriteInteger(long value, int width) {
  char digits[24];
  int length = std::snprintf(digits, sizeof digits, "%ld", value);
  PutPadded(digits, static_cast<std::size_t>(length), width);
}

void WriteReal(Real value, int width, int decimals) {
  char text[RealTextSize];
  int length = FormatReal(text, value, decimals);
  PutPadded(text, static_cast<std::size_t>(length), width);
}

void WriteLineEnd() { PutPadded("\r\n", 2, 0); }

// ===========================================================================
// Writing a Real
// ===========================================================================

int FormatReal(char* out, Real value, int decimals) {
  if (decimals < 0)
    decimals = 0;
  if (decimals > 40)
    decimals = 40;
  int length = 0;
  if (!std::isfinite(value)) {
    std::memcpy(out, value != value ? "NaN" : value < 0 ? "-Inf" : "Inf", 4);
    return static_cast<int>(std::strlen(out));
  }
  if (value < 0)
    out[length++] = '-';

  // The exact decimal expansion of the magnitude: a double has at most 309
  // integer digits and 1,074 fraction digits, so nothing is rounded here.
  static char exact[1500];
  std::snprintf(exact, sizeof exact, "%.1100f", std::fabs(value));
  const char* point = std::strchr(exact, '.');
  int intDigits = static_cast<int>(point - exact);

  // One row of digits, integer part then fraction, with a spare digit in
  // front for a carry.
  static char digits[1502];
  digits[0] = '0';
  std::memcpy(digits + 1, exact, static_cast<std::size_t>(intDigits));
  std::strcpy(digits + 1 + intDigits, point + 1);
  int total = static_cast<int>(std::strlen(digits));
  int pointAt = 1 + intDigits; // digits before the point, carry digit included

  int firstNonZero = -1;
  for (int i = 0; i < total; i++) {
    if (digits[i] != '0') {
      firstNonZero = i;
      break;
    }
  }

  // The last digit kept: the last decimal, or the 11th significant digit if
  // that comes first. Later digits are shown as 0.
  int last = pointAt + decimals - 1;
  if (firstNonZero >= 0 && firstNonZero + 10 < last)
    last = firstNonZero + 10;
  // Half away from zero: only the next digit decides, since the expansion is
  // exact and a 5 there means at least a half.
  if (last + 1 < total && digits[last + 1] >= '5') {
    int i = last;
    while (digits[i] == '9') {
      digits[i] = '0';
      i--;
    }
    digits[i]++;
  }
  for (int i = last + 1; i < pointAt + decimals; i++)
    digits[i] = '0';

  int start = 0;
  while (start < pointAt - 1 && digits[start] == '0')
    start++;
  for (int i = start; i < pointAt; i++)
    out[length++] = digits[i];
  if (decimals > 0) {
    out[length++] = '.';
    for (int i = 0; i < decimals; i++)
      out[length++] = digits[pointAt + i];
  }
  out[length] = 0;
  return length;
}

// ===========================================================================
// Reading a Real
// ===========================================================================

ParsedReal ParseReal(std::string_view text) {
  const ParsedReal zero = {0.0, 0};
  std::size_t n = text.size();
  std::size_t i = 0;
  auto isDigit = [&](std::size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
  auto stopAt = [&](std::size_t k) { return ParsedReal{0.0, static_cast<int>(k) + 1}; };

  while (i < n && (text[i] == ' ' || text[i] == '\t'))
    i++;
  std::size_t numberStart = i;
  if (i < n && (text[i] == '+' || text[i] == '-'))
    i++;

  // Digits with at most one point, in any arrangement; a lone point is 0.
  std::size_t mantissaStart = i;
  bool point = false;
  long pointShift = 0; // place of the point relative to the first significant digit
  long significantAt = -1;
  long mantissaDigits = 0;
  while (i < n && (isDigit(i) || text[i] == '.')) {
    if (text[i] == '.') {
      if (point)
        return stopAt(i);
      point = true;
    } else {
      if (significantAt < 0 && text[i] != '0')
        significantAt = mantissaDigits;
      mantissaDigits++;
      if (!point)
        pointShift = mantissaDigits;
    }
    i++;
  }
  if (i == mantissaStart)
    return stopAt(i);

  // An optional exponent: E or e, an optional sign, at least one digit.
  long exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    i++;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      negative = text[i] == '-';
      i++;
    }
    if (!isDigit(i))
      return stopAt(i);
    while (isDigit(i)) {
      if (exponent < 100000000)
        exponent = exponent * 10 + (text[i] - '0');
      i++;
    }
    if (negative)
      exponent = -exponent;
  }
  if (i != n)
    return stopAt(i);
  if (significantAt < 0)
    return zero; // all zeros: the number 0

  // The text from the sign on, in the form from_chars reads: no plus sign,
  // and a digit on each side of the point.
  std::string form;
  form.reserve(i - numberStart + 4);
  for (std::size_t k = numberStart; k < i; k++) {
    char c = text[k];
    if (c == '+')
      continue;
    if (c == '.' && (k == mantissaStart || !isDigit(k - 1)))
      form += '0';
    form += c;
    if (c == '.' && !isDigit(k + 1))
      form += '0';
  }
  Real value = 0;
  auto result = std::from_chars(form.data(), form.data() + form.size(), value);
  if (result.ec == std::errc::result_out_of_range || !std::isfinite(value)) {
    // The decimal exponent of the first significant digit tells overflow,
    // which is refused, from underflow, which reads as 0.
    long magnitude = exponent + pointShift - significantAt;
    return magnitude > 0 ? stopAt(n) : zero;
  }
  if (result.ec != std::errc() || result.ptr != form.data() + form.size())
    return stopAt(numberStart);
  if (std::fabs(value) < DBL_MIN)
    return zero; // underflow, the subnormals included, reads as 0
  return {value, 0};
}

// ===========================================================================
// Command-line words
// ===========================================================================

namespace {

std::vector<std::string_view> Words;

} // namespace

int RawArgCount() { return HostArgCount(); }

std::string_view RawArgText(int i) {
  if (i < 1 || i > HostArgCount())
    return {};
  return HostArg(i);
}

void UseArgsFrom(int first) {
  // Joining the words with blanks and splitting again at every character of
  // code 32 or below is the same as splitting each word on its own.
  Words.clear();
  for (int w = first; w <= HostArgCount(); w++) {
    std::string_view raw = HostArg(w);
    std::size_t k = 0;
    while (k < raw.size()) {
      while (k < raw.size() && static_cast<unsigned char>(raw[k]) <= 32)
        k++;
      std::size_t start = k;
      while (k < raw.size() && static_cast<unsigned char>(raw[k]) > 32)
        k++;
      if (k > start)
        Words.push_back(raw.substr(start, k - start));
    }
  }
}

int ArgCount() { return static_cast<int>(Words.size()); }

std::string_view ArgText(int i) {
  if (i < 1 || i > ArgCount())
    return {};
  return Words[static_cast<std::size_t>(i - 1)];
}

// ===========================================================================
// Faults and the end
// ===========================================================================

void EndProgram(int code) {
  FlushOutput();
  ShutScreens();
  HostRestore();
  HostExit(code);
}

void RuntimeError(int code) {
  // The message goes after the host is restored, in text, on a line of its
  // own.
  FlushOutput();
  ShutScreens();
  HostRestore();
  if (CursorColumn != 1)
    PutBytes("\r\n", 2);
  char text[32];
  int length = std::snprintf(text, sizeof text, "Runtime error %d\r\n", code);
  PutBytes(text, static_cast<std::size_t>(length));
  FlushOutput();
  HostExit(code);
}

void RealFault(Real result) { RuntimeError(result != result ? 207 : 205); }

void HostNote(std::string_view text) {
  FlushOutput();
  std::string line = "ondra: ";
  line += text;
  HostWriteError(line);
}
