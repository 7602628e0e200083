// Fuzzes the terminal's key decoder with what a terminal may send, fed in
// pieces as reads give them, into rooms of every size.
//
// The first byte chooses the room for each piece's keys (bits 0-2), the
// largest piece (bits 3-5) and how often the wait for more runs out between
// pieces (bits 6-7); the second seeds the lengths of the pieces. The rest is
// the terminal's input. What must always hold:
//   - only the bytes of keys come out, never beyond the room nor more than
//     two beyond the bytes taken, and an extended key's 0 always has its scan
//     code after it in the same output;
//   - a timeout gives two Esc keys at most, and nothing waits after it;
//   - Ctrl-C anywhere, inside a sequence, a string or a paste too, is the
//     break key, and nothing else is;
//   - with room enough and no timeout, the pieces give what the whole input
//     gives in one read (the keys and the pointer alike);
//   - after any input and a timeout the decoder reads afresh: Esc then a
//     timeout is one Esc key, Ctrl-C the break key, ESC [ A the Up key.

#include "platform/platform.h"
#include "platform/screens/terminal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Require(bool holds) {
  if (!holds)
    std::abort();
}

constexpr int Rooms[] = {0, 1, 2, 3, 5, 8, 64, 4096};
constexpr int Pieces[] = {1, 2, 3, 4, 7, 16, 64, 1 << 30};

constexpr int MaxRoom = 4096;
constexpr int Guard = 16;
constexpr std::uint8_t Untouched = 0xA5;
std::uint8_t Out[MaxRoom + Guard];

bool IsScanCode(std::uint8_t b) {
  return (b >= ScanF1 && b <= ScanF10) || (b >= ScanShiftF1 && b <= ScanShiftF10) ||
         b == ScanHome || b == ScanUp || b == ScanPgUp || b == ScanLeft || b == ScanRight ||
         b == ScanEnd || b == ScanDown || b == ScanPgDn;
}

bool IsOrdinaryKey(std::uint8_t b) {
  return b == 8 || b == 9 || b == 13 || b == EscKey || (b >= 32 && b < 127);
}

// Where a call may write: a few bytes more than it takes (an Esc kept from
// before comes out with the byte after it), within the room. The bytes just
// beyond both are watched too.
int Reach(int count, int room) { return count + 2 < room ? count + 2 : room; }

void Clear(int count, int room) {
  std::memset(Out, Untouched, static_cast<std::size_t>(Reach(count, room) + Guard));
  std::memset(Out + room, Untouched, Guard);
}

// The n bytes given are whole keys, and nothing was written beyond them.
void RequireKeys(int n, int count, int room) {
  Require(n >= 0 && n <= Reach(count, room));
  for (int i = 0; i < n; i++) {
    if (Out[i] == 0) {
      Require(i + 1 < n && IsScanCode(Out[i + 1]));
      i++;
    } else {
      Require(IsOrdinaryKey(Out[i]));
    }
  }
  for (int i = n; i < Reach(count, room) + Guard; i++)
    Require(Out[i] == Untouched);
  for (int i = room; i < room + Guard; i++)
    Require(Out[i] == Untouched);
}

int Decode(const std::uint8_t* in, int count, int room, bool* breakKey) {
  Clear(count, room);
  int n = DecodeKeys(in, count, Out, room, breakKey);
  RequireKeys(n, count, room);
  int wait = KeyDecoderWaitMs();
  Require(wait == 0 || wait == EscWaitMs || wait == PasteWaitMs);
  Require(KeyDecoderWaiting() == (wait > 0));
  return n;
}

int Timeout(int room) {
  Clear(0, room);
  int n = KeyDecoderTimeout(Out, room);
  RequireKeys(n, 0, room);
  for (int i = 0; i < n; i++)
    Require(Out[i] == EscKey);
  Require(!KeyDecoderWaiting() && KeyDecoderWaitMs() == 0);
  return n;
}

struct Result {
  std::string Keys;
  bool Break = false;
  int Columns = 0, Rows = 0, Wheel = 0;
};

void TakePointer(Result& r) {
  int columns = 0, rows = 0, wheel = 0;
  TakeMouse(&columns, &rows, &wheel);
  r.Columns += columns;
  r.Rows += rows;
  r.Wheel += wheel;
}

std::uint32_t Next(std::uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2)
    return 0;
  const int room = Rooms[data[0] & 7];
  const int largest = Pieces[(data[0] >> 3) & 7];
  const int timeouts = data[0] >> 6; // none, 1 in 16, 1 in 4, every piece
  std::uint32_t seed = data[1];
  const std::uint8_t* in = data + 2;
  const int count = static_cast<int>(size - 2);

  // The whole input in one read, with room for everything.
  ResetKeyDecoder();
  Result whole;
  int n = Decode(in, count, MaxRoom, &whole.Break);
  whole.Keys.assign(reinterpret_cast<char*>(Out), static_cast<std::size_t>(n));
  TakePointer(whole);

  // The same in pieces.
  ResetKeyDecoder();
  Result pieces;
  bool timedOut = false;
  for (int from = 0; from < count;) {
    int length = 1 + static_cast<int>(Next(seed) % static_cast<std::uint32_t>(largest));
    if (length > count - from)
      length = count - from;
    n = Decode(in + from, length, room, &pieces.Break);
    pieces.Keys.append(reinterpret_cast<char*>(Out), static_cast<std::size_t>(n));
    from += length;
    std::uint32_t r = Next(seed);
    bool due = timeouts == 3 || (timeouts == 2 && r % 4 == 0) || (timeouts == 1 && r % 16 == 0);
    if (due && KeyDecoderWaiting()) {
      timedOut = true;
      n = Timeout(room);
      pieces.Keys.append(reinterpret_cast<char*>(Out), static_cast<std::size_t>(n));
    }
    if (Next(seed) % 8 == 0)
      TakePointer(pieces);
  }
  TakePointer(pieces);
  // Ctrl-C is the break key wherever it comes, and nothing else is.
  const bool ctrlCIn = std::memchr(in, 3, static_cast<std::size_t>(count)) != nullptr;
  Require(whole.Break == ctrlCIn && pieces.Break == ctrlCIn);
  if (room == MaxRoom && !timedOut && count <= MaxRoom / 2) {
    Require(pieces.Keys == whole.Keys);
    Require(pieces.Columns == whole.Columns && pieces.Rows == whole.Rows &&
            pieces.Wheel == whole.Wheel);
  }

  // Whatever came, the wait runs out and the decoder reads afresh.
  Timeout(MaxRoom);
  bool breakKey = false;
  const std::uint8_t esc[] = {EscKey};
  Require(Decode(esc, 1, MaxRoom, &breakKey) == 0);
  Require(KeyDecoderWaitMs() == EscWaitMs);
  Require(Timeout(MaxRoom) == 1);
  const std::uint8_t ctrlC[] = {3};
  Require(Decode(ctrlC, 1, MaxRoom, &breakKey) == 0 && breakKey);
  breakKey = false;
  const std::uint8_t up[] = {EscKey, '[', 'A'};
  Require(Decode(up, 3, MaxRoom, &breakKey) == 2 && Out[0] == 0 && Out[1] == ScanUp && !breakKey);
  Require(!KeyDecoderWaiting());
  return 0;
}
