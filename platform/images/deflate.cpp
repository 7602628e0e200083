// Deflate and the zlib stream around it. The bytes are matched against the
// 32 KB before them through chains of the positions that share a hash of
// their first three bytes; a match found is held back one byte to see
// whether the next gives a longer one. The literals and matches gather into
// blocks, each written with the smallest of its own Huffman codes, the fixed
// codes or (for bytes that do not compress) as they are.
//
// A picture of lit lines on black is mostly runs of zero bytes and rows that
// repeat the one above: long matches a short way back, found at once.

#include "platform/images/deflate.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr int WindowSize = 1 << 15;
constexpr int WindowMask = WindowSize - 1;
constexpr int MaxDistance = WindowSize - 1; // keeps every chain inside the window
constexpr int MinMatch = 3;
constexpr int MaxMatch = 258;
constexpr int FarDistance = 4096; // a match of three bytes further back costs more than its bytes
constexpr int HashBits = 15;
constexpr int HashSize = 1 << HashBits;
constexpr int MaxSymbols = 1 << 14;    // the literals and matches of one block
constexpr int LiteralCodes = 286;      // 256 literals, the end of the block, 29 lengths
constexpr int FixedLiteralCodes = 288; // the fixed code has two more, never used
constexpr int DistanceCodes = 30;
constexpr int LengthCodes = 19; // the code of the code lengths
constexpr int EndOfBlock = 256;
constexpr int MaxBits = 15;      // the longest code of the literals and distances
constexpr int MaxLengthBits = 7; // the longest code of the code lengths
constexpr int StoredMax = 65535; // the most bytes of a stored block

// How hard each level looks: the positions tried along a chain, the match
// long enough to stop looking, and the match below which the next byte is
// tried as well (0: never).
struct Effort {
  int Chain, Nice, Lazy;
};
constexpr Effort Efforts[10] = {{0, 0, 0},        {4, 8, 0},       {8, 16, 0},     {32, 32, 0},
                                {16, 16, 4},      {32, 32, 16},    {128, 128, 16}, {256, 128, 32},
                                {1024, 258, 128}, {4096, 258, 258}};

// A literal (Distance 0) or a match of Length bytes Distance back.
struct Symbol {
  std::uint16_t Length; // the byte for a literal
  std::uint16_t Distance;
};

// A Huffman code: each symbol's length in bits and its code, the bits
// reversed, since deflate writes a code from its first bit.
struct Code {
  std::uint8_t Bits[FixedLiteralCodes];
  std::uint16_t Reversed[FixedLiteralCodes];
};

// The one stream being written.
struct DeflateState {
  const std::uint8_t* Data = nullptr;
  int Size = 0;
  int Head[HashSize] = {};   // the last position of each hash, -1 for none
  int Prev[WindowSize] = {}; // the position before it with the same hash
  Symbol Symbols[MaxSymbols] = {};
  int Count = 0;
  int BlockStart = 0; // the first byte of the block's input
  int Covered = 0;    // the bytes its symbols stand for, from BlockStart
  std::uint32_t LiteralCounts[LiteralCodes] = {};
  std::uint32_t DistanceCounts[DistanceCodes] = {};
  std::string* Out = nullptr;
  std::uint64_t Bits = 0; // the bits not yet a whole byte, the first lowest
  int BitCount = 0;
};
DeflateState D;

// ---------------------------------------------------------------------------
// Bits
// ---------------------------------------------------------------------------

// Appends the count low bits of value (count at most 32), the lowest first.
void PutBits(std::uint32_t value, int count) {
  D.Bits |= static_cast<std::uint64_t>(value) << D.BitCount;
  D.BitCount += count;
  while (D.BitCount >= 8) {
    D.Out->push_back(static_cast<char>(D.Bits & 0xFF));
    D.Bits >>= 8;
    D.BitCount -= 8;
  }
}

// Pads the bits to a whole byte with zeros.
void AlignToByte() {
  if (D.BitCount > 0)
    PutBits(0, 8 - D.BitCount);
}

// ---------------------------------------------------------------------------
// Lengths and distances
// ---------------------------------------------------------------------------

// The code of a match length (3 to 258), its extra bits and their value.
struct Coded {
  int Symbol, ExtraBits, Extra;
};
Coded LengthCode(int length) {
  if (length == MaxMatch)
    return {285, 0, 0};
  const int x = length - MinMatch;
  if (x < 8)
    return {257 + x, 0, 0};
  const int n = 31 - std::countl_zero(static_cast<std::uint32_t>(x)); // 3 to 7
  const int sub = (x >> (n - 2)) & 3;
  return {257 + 4 * (n - 1) + sub, n - 2, x - ((4 + sub) << (n - 2))};
}

// The code of a distance (1 to 32768), its extra bits and their value.
Coded DistanceCode(int distance) {
  const int x = distance - 1;
  if (x < 4)
    return {x, 0, 0};
  const int n = 31 - std::countl_zero(static_cast<std::uint32_t>(x)); // 2 to 14
  const int sub = (x >> (n - 1)) & 1;
  return {2 * n + sub, n - 1, x - ((2 + sub) << (n - 1))};
}

// ---------------------------------------------------------------------------
// Huffman codes
// ---------------------------------------------------------------------------

// Code lengths for the counts of n symbols, none longer than limit: the
// Huffman tree of the used symbols, built from a queue of the leaves by
// count and one of the joined nodes in the order made, then the lengths
// beyond the limit moved up (shortening codes from the longest) until the
// code is whole again. The most used symbols get the shortest codes. A code
// of one used symbol gets a second, so that every code is complete.
void BuildLengths(const std::uint32_t* counts, int n, int limit, std::uint8_t* bits) {
  int order[LiteralCodes];
  int used = 0;
  for (int s = 0; s < n; s++) {
    bits[s] = 0;
    if (counts[s] > 0)
      order[used++] = s;
  }
  if (used < 2) {
    const int one = used == 1 ? order[0] : 0;
    bits[one] = 1;
    bits[one == 0 ? 1 : 0] = 1;
    return;
  }
  std::sort(order, order + used, [counts](int a, int b) {
    return counts[a] != counts[b] ? counts[a] < counts[b] : a < b;
  });
  // Nodes 0 to used - 1 are the leaves in order; the joined ones follow.
  std::uint64_t weight[2 * LiteralCodes];
  int parent[2 * LiteralCodes];
  for (int i = 0; i < used; i++)
    weight[i] = counts[order[i]];
  int leaf = 0, joined = used, made = used;
  auto takeLightest = [&]() {
    if (leaf < used && (joined == made || weight[leaf] <= weight[joined]))
      return leaf++;
    return joined++;
  };
  while (made < 2 * used - 1) {
    const int a = takeLightest();
    const int b = takeLightest();
    weight[made] = weight[a] + weight[b];
    parent[a] = parent[b] = made;
    made++;
  }
  // Depths from the root down: every parent comes after its children.
  int depth[2 * LiteralCodes];
  int perLength[2 * LiteralCodes] = {};
  depth[made - 1] = 0;
  for (int i = made - 2; i >= 0; i--) {
    depth[i] = depth[parent[i]] + 1;
    if (i < used)
      perLength[std::min(depth[i], limit)]++;
  }
  std::uint32_t kraft = 0; // the code's fill, in units of the longest code
  for (int length = 1; length <= limit; length++)
    kraft += static_cast<std::uint32_t>(perLength[length]) << (limit - length);
  while (kraft > (1u << limit)) {
    perLength[limit]--;
    for (int length = limit - 1; length > 0; length--)
      if (perLength[length] > 0) {
        perLength[length]--;
        perLength[length + 1] += 2;
        break;
      }
    kraft--;
  }
  int next = 0; // the leaves from the least used take the longest codes
  for (int length = limit; length > 0; length--)
    for (int k = 0; k < perLength[length]; k++)
      bits[order[next++]] = static_cast<std::uint8_t>(length);
}

// The canonical codes of the lengths of n symbols, reversed for writing.
void MakeCodes(int n, Code& code) {
  int perLength[MaxBits + 1] = {};
  for (int s = 0; s < n; s++)
    perLength[code.Bits[s]]++;
  perLength[0] = 0;
  int next[MaxBits + 1] = {};
  for (int length = 1, value = 0; length <= MaxBits; length++) {
    value = (value + perLength[length - 1]) << 1;
    next[length] = value;
  }
  for (int s = 0; s < n; s++) {
    const int length = code.Bits[s];
    if (length == 0)
      continue;
    const int value = next[length]++;
    int reversed = 0;
    for (int i = 0; i < length; i++)
      reversed |= ((value >> i) & 1) << (length - 1 - i);
    code.Reversed[s] = static_cast<std::uint16_t>(reversed);
  }
}

// The fixed codes: literals 0 to 143 in 8 bits, 144 to 255 in 9, 256 to 279
// in 7, the rest in 8; every distance in 5.
struct FixedCodes {
  Code Literals, Distances;
};
FixedCodes MakeFixedCodes() {
  FixedCodes fixed = {};
  for (int s = 0; s < FixedLiteralCodes; s++)
    fixed.Literals.Bits[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  for (int s = 0; s < DistanceCodes; s++)
    fixed.Distances.Bits[s] = 5;
  MakeCodes(FixedLiteralCodes, fixed.Literals);
  MakeCodes(DistanceCodes, fixed.Distances);
  return fixed;
}
const FixedCodes Fixed = MakeFixedCodes();

// ---------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------

// The bits the block's symbols take in the codes, extra bits included.
std::uint64_t SymbolBits(const Code& literals, const Code& distances) {
  std::uint64_t bits = 0;
  for (int s = 0; s < LiteralCodes; s++) {
    const int extra = s > 264 && s < 285 ? (s - 261) / 4 : 0;
    bits += static_cast<std::uint64_t>(D.LiteralCounts[s]) * (literals.Bits[s] + extra);
  }
  for (int s = 0; s < DistanceCodes; s++) {
    const int extra = s < 4 ? 0 : s / 2 - 1;
    bits += static_cast<std::uint64_t>(D.DistanceCounts[s]) * (distances.Bits[s] + extra);
  }
  return bits;
}

// The header of a block of dynamic codes: the code lengths of both codes, run
// lengths coded (16 repeats the last length 3 to 6 times, 17 and 18 a zero
// 3 to 10 and 11 to 138 times), in a Huffman code of their own.
struct DynamicHeader {
  int Literals, Distances, Lengths; // the counts of lengths written of each
  std::uint8_t Runs[LiteralCodes + DistanceCodes];
  std::uint8_t RunExtra[LiteralCodes + DistanceCodes];
  int RunCount;
  std::uint32_t RunCounts[LengthCodes];
  Code LengthCode;
  std::uint64_t Bits; // the header's size in bits, the three of the block's type not included
};

// The order in which the lengths of the code of the code lengths are written.
constexpr int LengthOrder[LengthCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// Notes one run-length symbol of the header.
void AddRun(DynamicHeader& h, int symbol, int extra) {
  h.Runs[h.RunCount] = static_cast<std::uint8_t>(symbol);
  h.RunExtra[h.RunCount] = static_cast<std::uint8_t>(extra);
  h.RunCount++;
  h.RunCounts[symbol]++;
}

// The header that describes the two codes.
void PlanHeader(const Code& literals, const Code& distances, DynamicHeader& h) {
  h = {};
  h.Literals = LiteralCodes;
  while (h.Literals > 257 && literals.Bits[h.Literals - 1] == 0)
    h.Literals--;
  h.Distances = DistanceCodes;
  while (h.Distances > 1 && distances.Bits[h.Distances - 1] == 0)
    h.Distances--;
  std::uint8_t all[LiteralCodes + DistanceCodes];
  std::memcpy(all, literals.Bits, static_cast<std::size_t>(h.Literals));
  std::memcpy(all + h.Literals, distances.Bits, static_cast<std::size_t>(h.Distances));
  const int total = h.Literals + h.Distances;
  for (int i = 0; i < total;) {
    const int value = all[i];
    int run = 1;
    while (i + run < total && all[i + run] == value)
      run++;
    i += run;
    if (value == 0) {
      for (; run >= 11; run -= std::min(run, 138))
        AddRun(h, 18, std::min(run, 138) - 11);
      if (run >= 3) {
        AddRun(h, 17, run - 3);
        run = 0;
      }
    } else {
      AddRun(h, value, 0);
      run--;
      for (; run >= 3; run -= std::min(run, 6))
        AddRun(h, 16, std::min(run, 6) - 3);
    }
    for (; run > 0; run--)
      AddRun(h, value, 0);
  }
  BuildLengths(h.RunCounts, LengthCodes, MaxLengthBits, h.LengthCode.Bits);
  MakeCodes(LengthCodes, h.LengthCode);
  h.Lengths = LengthCodes;
  while (h.Lengths > 4 && h.LengthCode.Bits[LengthOrder[h.Lengths - 1]] == 0)
    h.Lengths--;
  static constexpr int RunExtraBits[LengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                    0, 0, 0, 0, 0, 0, 2, 3, 7};
  h.Bits = 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(h.Lengths);
  for (int s = 0; s < LengthCodes; s++)
    h.Bits += h.RunCounts[s] * static_cast<std::uint64_t>(h.LengthCode.Bits[s] + RunExtraBits[s]);
}

// Writes the header planned.
void PutHeader(const DynamicHeader& h) {
  PutBits(static_cast<std::uint32_t>(h.Literals - 257), 5);
  PutBits(static_cast<std::uint32_t>(h.Distances - 1), 5);
  PutBits(static_cast<std::uint32_t>(h.Lengths - 4), 4);
  for (int i = 0; i < h.Lengths; i++)
    PutBits(h.LengthCode.Bits[LengthOrder[i]], 3);
  static constexpr int RunExtraBits[3] = {2, 3, 7};
  for (int i = 0; i < h.RunCount; i++) {
    const int symbol = h.Runs[i];
    PutBits(h.LengthCode.Reversed[symbol], h.LengthCode.Bits[symbol]);
    if (symbol >= 16)
      PutBits(h.RunExtra[i], RunExtraBits[symbol - 16]);
  }
}

// Writes the block's symbols and its end in the codes.
void PutSymbols(const Code& literals, const Code& distances) {
  for (int i = 0; i < D.Count; i++) {
    const Symbol& s = D.Symbols[i];
    if (s.Distance == 0) {
      PutBits(literals.Reversed[s.Length], literals.Bits[s.Length]);
      continue;
    }
    const Coded length = LengthCode(s.Length);
    PutBits(literals.Reversed[length.Symbol], literals.Bits[length.Symbol]);
    PutBits(static_cast<std::uint32_t>(length.Extra), length.ExtraBits);
    const Coded distance = DistanceCode(s.Distance);
    PutBits(distances.Reversed[distance.Symbol], distances.Bits[distance.Symbol]);
    PutBits(static_cast<std::uint32_t>(distance.Extra), distance.ExtraBits);
  }
  PutBits(literals.Reversed[EndOfBlock], literals.Bits[EndOfBlock]);
}

// Writes bytes [from, to) of the input as stored blocks, the last of them
// final when final is.
void PutStored(int from, int to, bool final) {
  do {
    const int size = std::min(to - from, StoredMax);
    const bool last = from + size == to;
    PutBits(final && last ? 1 : 0, 1);
    PutBits(0, 2);
    AlignToByte();
    PutBits(static_cast<std::uint32_t>(size), 16);
    PutBits(static_cast<std::uint32_t>(size) ^ 0xFFFF, 16);
    D.Out->append(reinterpret_cast<const char*>(D.Data + from), static_cast<std::size_t>(size));
    from += size;
  } while (from < to);
}

// Writes the symbols gathered as one block in the form that takes fewest
// bits, and starts the next block.
void PutBlock(bool final) {
  D.LiteralCounts[EndOfBlock] = 1;
  Code literals, distances;
  BuildLengths(D.LiteralCounts, LiteralCodes, MaxBits, literals.Bits);
  BuildLengths(D.DistanceCounts, DistanceCodes, MaxBits, distances.Bits);
  MakeCodes(LiteralCodes, literals);
  MakeCodes(DistanceCodes, distances);
  static DynamicHeader header;
  PlanHeader(literals, distances, header);
  const std::uint64_t dynamicBits = header.Bits + SymbolBits(literals, distances);
  const std::uint64_t fixedBits = SymbolBits(Fixed.Literals, Fixed.Distances);
  const int stored = D.Covered;
  const std::uint64_t storedBits = 8 * static_cast<std::uint64_t>(stored) +
                                   40 * (static_cast<std::uint64_t>(stored) / StoredMax + 1);
  if (storedBits < dynamicBits && storedBits < fixedBits) {
    PutStored(D.BlockStart, D.BlockStart + stored, final);
  } else if (dynamicBits < fixedBits) {
    PutBits(final ? 1 : 0, 1);
    PutBits(2, 2);
    PutHeader(header);
    PutSymbols(literals, distances);
  } else {
    PutBits(final ? 1 : 0, 1);
    PutBits(1, 2);
    PutSymbols(Fixed.Literals, Fixed.Distances);
  }
  D.BlockStart += D.Covered;
  D.Covered = 0;
  D.Count = 0;
  std::memset(D.LiteralCounts, 0, sizeof D.LiteralCounts);
  std::memset(D.DistanceCounts, 0, sizeof D.DistanceCounts);
}

// Adds a literal or a match to the block, writing the block once it is full.
void AddSymbol(int length, int distance) {
  D.Symbols[D.Count++] = {static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance)};
  if (distance == 0) {
    D.LiteralCounts[length]++;
    D.Covered++;
  } else {
    D.LiteralCounts[LengthCode(length).Symbol]++;
    D.DistanceCounts[DistanceCode(distance).Symbol]++;
    D.Covered += length;
  }
  if (D.Count == MaxSymbols)
    PutBlock(false);
}

// ---------------------------------------------------------------------------
// Matching
// ---------------------------------------------------------------------------

// The hash of the three bytes at a position.
int HashAt(int p) {
  const std::uint32_t three = D.Data[p] | D.Data[p + 1] << 8 | D.Data[p + 2] << 16;
  return static_cast<int>((three * 2654435761u) >> (32 - HashBits));
}

// Enters a position (with three bytes from it) at the head of its chain.
void Insert(int p) {
  const int hash = HashAt(p);
  D.Prev[p & WindowMask] = D.Head[hash];
  D.Head[hash] = p;
}

// The longest match for the bytes at p among the positions of its chain,
// before p is entered: its length (0 for none) and distance.
struct Match {
  int Length, Distance;
};
Match LongestMatch(int p, const Effort& effort) {
  Match best = {MinMatch - 1, 0};
  const int limit = std::min(MaxMatch, D.Size - p);
  const std::uint8_t* here = D.Data + p;
  int chain = effort.Chain;
  for (int candidate = D.Head[HashAt(p)];
       candidate >= 0 && p - candidate <= MaxDistance && chain > 0;
       candidate = D.Prev[candidate & WindowMask], chain--) {
    const std::uint8_t* there = D.Data + candidate;
    if (there[best.Length] != here[best.Length] || there[0] != here[0])
      continue;
    int length = 0;
    while (length < limit && there[length] == here[length])
      length++;
    if (length > best.Length) {
      best = {length, p - candidate};
      if (length >= effort.Nice || length == limit)
        break;
    }
  }
  if (best.Length < MinMatch || (best.Length == MinMatch && best.Distance > FarDistance))
    return {0, 0};
  return best;
}

// Enters the positions [from, to) that can start a match.
void InsertRange(int from, int to) {
  to = std::min(to, D.Size - MinMatch + 1);
  for (int p = from; p < to; p++)
    Insert(p);
}

// The input as literals and matches. A match shorter than the level's lazy
// length waits while the next byte's match is found: when that is longer, the
// first byte goes as a literal and the longer match waits in its place.
void Compress(const Effort& effort) {
  Match waiting = {0, 0};
  int p = 0;
  while (p < D.Size) {
    Match match = {0, 0};
    if (p + MinMatch <= D.Size) {
      match = LongestMatch(p, effort);
      Insert(p);
    }
    if (waiting.Length > 0) {
      if (match.Length > waiting.Length) {
        AddSymbol(D.Data[p - 1], 0);
        waiting = match;
        p++;
      } else {
        AddSymbol(waiting.Length, waiting.Distance);
        InsertRange(p + 1, p - 1 + waiting.Length);
        p += waiting.Length - 1;
        waiting = {0, 0};
      }
    } else if (match.Length > 0 && match.Length < effort.Lazy) {
      waiting = match;
      p++;
    } else if (match.Length > 0) {
      AddSymbol(match.Length, match.Distance);
      InsertRange(p + 1, p + match.Length);
      p += match.Length;
    } else {
      AddSymbol(D.Data[p], 0);
      p++;
    }
  }
  if (waiting.Length > 0)
    AddSymbol(waiting.Length, waiting.Distance);
}

} // namespace

std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
  constexpr std::uint32_t Base = 65521;
  constexpr std::size_t Stretch = 5552; // the most bytes before the sums could overflow
  std::uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (size > 0) {
    const std::size_t n = std::min(size, Stretch);
    for (std::size_t i = 0; i < n; i++) {
      a += data[i];
      b += a;
    }
    a %= Base;
    b %= Base;
    data += n;
    size -= n;
  }
  return b << 16 | a;
}

void ZlibCompress(const std::uint8_t* data, std::size_t size, int level, std::string& out) {
  level = std::clamp(level, 0, 9);
  // The header: deflate with a window of 32 KB, the level's class, and the
  // check that makes the two bytes a multiple of 31.
  const int cmf = 0x78;
  const int flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  int flg = flevel << 6;
  flg += (31 - (cmf * 256 + flg) % 31) % 31;
  out.push_back(static_cast<char>(cmf));
  out.push_back(static_cast<char>(flg));
  D.Out = &out;
  D.Bits = 0;
  D.BitCount = 0;
  D.Data = data;
  D.Size = static_cast<int>(size);
  D.Count = 0;
  D.BlockStart = 0;
  D.Covered = 0;
  std::memset(D.LiteralCounts, 0, sizeof D.LiteralCounts);
  std::memset(D.DistanceCounts, 0, sizeof D.DistanceCounts);
  if (level == 0) {
    PutStored(0, D.Size, true);
  } else {
    std::fill(D.Head, D.Head + HashSize, -1);
    Compress(Efforts[level]);
    PutBlock(true);
  }
  AlignToByte();
  const std::uint32_t adler = Adler32(1, data, size);
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((adler >> shift) & 0xFF));
  D.Out = nullptr;
  D.Data = nullptr;
}
