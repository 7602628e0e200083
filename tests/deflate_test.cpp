// The program's own encoders read back by decoders that are not its own: the
// zlib streams inflated by zlib at every level over random, skewed and
// picture-like bytes; the PNG's chunks parsed by hand, their CRCs and the
// rows checked with zlib; the GIF's fixed bytes as they stand in the file.

#include "platform/images/deflate.h"
#include "platform/images/images.h"
#include "platform/platform.h"

#include "tests/temp_folder.h"
#include "tests/test_host.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a zlib stream inflated by zlib, or a note of why not.
bool Inflate(const std::string& stream, std::size_t expected, Bytes& out, std::string& why) {
  out.assign(expected + 1, 0);
  uLongf size = static_cast<uLongf>(out.size());
  int result = uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(stream.data()),
                          static_cast<uLong>(stream.size()));
  out.resize(size);
  why = result == Z_OK ? "" : "zlib says " + std::to_string(result);
  return result == Z_OK;
}

// Inputs of the kinds the encoder meets and some it should survive.
struct Input {
  const char* Name;
  Bytes Data;
};

// Bytes of a one-bit picture as PNG rows: a filter byte, then 80 bytes of
// rows that are mostly black, with lines crossing them and every row
// repeated the way the PNG file doubles them.
Bytes PictureRows(std::mt19937& random, int rows) {
  Bytes data;
  Bytes row(80, 0);
  for (int y = 0; y < rows; y++) {
    if (y % 2 == 0)
      for (auto& byte : row)
        byte = random() % 16 == 0 ? static_cast<std::uint8_t>(1u << (random() % 8)) : 0;
    data.push_back(0);
    data.insert(data.end(), row.begin(), row.end());
  }
  return data;
}

std::vector<Input> Inputs() {
  std::mt19937 random(20261225);
  std::vector<Input> inputs;
  inputs.push_back({"empty", {}});
  inputs.push_back({"one byte", {42}});
  inputs.push_back({"three bytes", {1, 2, 3}});
  inputs.push_back({"zeros", Bytes(200000, 0)});
  Bytes noise(150000); // over two stored blocks of 65535
  for (auto& byte : noise)
    byte = static_cast<std::uint8_t>(random());
  inputs.push_back({"random", noise});
  Bytes letters(100000); // a few symbols, no repeats: Huffman codes alone win
  for (auto& byte : letters)
    byte = static_cast<std::uint8_t>('a' + random() % 5);
  inputs.push_back({"five letters", letters});
  // Byte b appears as often as the b-th Fibonacci number: the tree is as deep
  // as it can be, deeper than deflate's fifteen bits, so the lengths must be
  // limited.
  Bytes skewed;
  std::uint32_t a = 1, b = 1;
  for (int symbol = 0; symbol < 27; symbol++) {
    for (std::uint32_t k = 0; k < a; k++)
      skewed.push_back(static_cast<std::uint8_t>(symbol));
    std::uint32_t next = a + b;
    a = b;
    b = next;
  }
  std::shuffle(skewed.begin(), skewed.end(), random);
  inputs.push_back({"Fibonacci counts", skewed});
  inputs.push_back({"picture rows", PictureRows(random, 400)});
  inputs.push_back({"many pictures", PictureRows(random, 4000)}); // many blocks, the window slides
  Bytes far = noise;                                              // matches as far back as allowed
  far.resize(40000);
  far.insert(far.end(), noise.begin(), noise.begin() + 40000);
  inputs.push_back({"repeat 40000 back", far});
  return inputs;
}

TEST(Deflate, ZlibInflatesEveryLevelToTheBytesGiven) {
  for (const Input& input : Inputs())
    for (int level = 0; level <= 9; level++) {
      std::string stream = "kept";
      ZlibCompress(input.Data.data(), input.Data.size(), level, stream);
      ASSERT_EQ(stream.substr(0, 4), "kept") << "the stream is appended";
      stream.erase(0, 4);
      Bytes out;
      std::string why;
      ASSERT_TRUE(Inflate(stream, input.Data.size(), out, why))
          << input.Name << " at level " << level << ": " << why;
      EXPECT_TRUE(out == input.Data) << input.Name << " at level " << level;
      // Bytes that do not compress cost little more than themselves.
      EXPECT_LE(stream.size(), input.Data.size() + input.Data.size() / 1000 + 16)
          << input.Name << " at level " << level;
    }
}

// Short inputs of few or many byte values, where the codes of a block have
// one or two symbols, fixed codes win and literals of every value appear.
TEST(Deflate, ZlibInflatesShortInputsOfAnyMix) {
  std::mt19937 random(5);
  for (int t = 0; t < 3000; t++) {
    Bytes data(random() % 80);
    const unsigned values = 1 + random() % 256;
    for (auto& byte : data)
      byte = random() % 3 == 0 ? static_cast<std::uint8_t>(random() % values) : 0;
    for (int level = 0; level <= 9; level += 3) {
      std::string stream;
      ZlibCompress(data.data(), data.size(), level, stream);
      Bytes out;
      std::string why;
      ASSERT_TRUE(Inflate(stream, data.size(), out, why)) << "input " << t << ": " << why;
      ASSERT_TRUE(out == data) << "input " << t << " at level " << level;
    }
  }
}

TEST(Deflate, CompressesWhatRepeatsAndHuffmanCodesWhatDoesNot) {
  const struct {
    const char* Name;
    std::size_t Most; // the most bytes the stream may take at level 6
  } cases[] = {
      {"zeros", 400},          // matches of 258 a byte back
      {"five letters", 35000}, // about 2.4 bits a letter
      {"picture rows", 6000},
      {"repeat 32000 back", 32200},
  };
  for (const Input& input : Inputs())
    for (const auto& c : cases)
      if (std::strcmp(c.Name, input.Name) == 0) {
        std::string stream;
        ZlibCompress(input.Data.data(), input.Data.size(), 6, stream);
        EXPECT_LE(stream.size(), c.Most) << input.Name;
      }
}

TEST(Deflate, Adler32IsZlibs) {
  std::mt19937 random(7);
  Bytes data(20000); // longer than the stretch between reductions
  for (auto& byte : data)
    byte = static_cast<std::uint8_t>(random() | 0xF0);
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5552}, data.size()})
    EXPECT_EQ(Adler32(1, data.data(), size), adler32(1, data.data(), static_cast<uInt>(size)))
        << size;
}

// A PNG parsed by hand: the chunks in order with their CRCs checked by zlib,
// the IHDR's fields and the IDAT inflated.
struct ParsedPng {
  std::vector<std::string> Types;
  std::uint32_t Width = 0, Height = 0;
  Bytes Form; // bit depth, colour type, compression, filter, interlace
  Bytes Rows;
};
std::uint32_t WordAt(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3]));
}
void ParsePng(const std::string& file, std::size_t rowsSize, ParsedPng& png) {
  ASSERT_GE(file.size(), 8u);
  ASSERT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::string idat;
  for (std::size_t at = 8; at < file.size();) {
    ASSERT_LE(at + 12, file.size());
    const std::uint32_t length = WordAt(file, at);
    ASSERT_LE(at + 12 + length, file.size());
    const std::string type = file.substr(at + 4, 4);
    const auto* typed = reinterpret_cast<const Bytef*>(file.data() + at + 4);
    EXPECT_EQ(WordAt(file, at + 8 + length), crc32(0, typed, length + 4)) << type;
    png.Types.push_back(type);
    if (type == "IHDR") {
      ASSERT_EQ(length, 13u);
      png.Width = WordAt(file, at + 8);
      png.Height = WordAt(file, at + 12);
      png.Form.assign(file.begin() + static_cast<long>(at) + 16,
                      file.begin() + static_cast<long>(at) + 21);
    }
    if (type == "IDAT")
      idat += file.substr(at + 8, length);
    at += 12 + length;
  }
  std::string why;
  EXPECT_TRUE(Inflate(idat, rowsSize, png.Rows, why)) << why;
}

TEST(Png, ChunksCrcsAndRowsReadByHand) {
  std::mt19937 random(99);
  const struct {
    int Width, Height, Repeat, Level;
  } cases[] = {
      {640, 200, 2, 1},                     // the file
      {576, 192, 1, 6},                     // kitty in 80 by 24 cells
      {13, 5, 1, 6},                        // rows that end within a byte
      {1, 1, 1, 6},     {4096, 4096, 1, 1}, // iTerm2's largest
  };
  for (const auto& c : cases) {
    const std::size_t rowBytes = static_cast<std::size_t>(c.Width + 7) / 8;
    Bytes bits(rowBytes * static_cast<std::size_t>(c.Height));
    for (auto& byte : bits)
      byte = random() % 4 == 0 ? static_cast<std::uint8_t>(random()) : 0;
    std::string file;
    ASSERT_TRUE(EncodePng(bits.data(), c.Width, c.Height, c.Repeat, c.Level, file)) << c.Width;
    ParsedPng png;
    const int rows = c.Height * c.Repeat;
    ParsePng(file, static_cast<std::size_t>(rows) * (rowBytes + 1), png);
    EXPECT_EQ(png.Types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"})) << c.Width;
    EXPECT_EQ(png.Width, static_cast<std::uint32_t>(c.Width));
    EXPECT_EQ(png.Height, static_cast<std::uint32_t>(rows));
    EXPECT_EQ(png.Form, (Bytes{1, 0, 0, 0, 0})) << "one-bit grey, no interlace";
    Bytes expected;
    for (int y = 0; y < c.Height; y++)
      for (int k = 0; k < c.Repeat; k++) {
        expected.push_back(0); // no filter
        expected.insert(expected.end(), bits.begin() + static_cast<long>(rowBytes) * y,
                        bits.begin() + static_cast<long>(rowBytes) * (y + 1));
      }
    EXPECT_TRUE(png.Rows == expected) << c.Width << " x " << c.Height;
  }
}

TEST(Png, APictureBeyondTheLargestIsRefused) {
  static std::uint8_t bits[MaxPngSide / 8 * 2] = {};
  const struct {
    int Width, Height, Repeat;
  } cases[] = {{MaxPngSide + 1, 1, 1}, {8, MaxPngSide / 2 + 1, 2}, {0, 1, 1}, {8, 0, 1}};
  for (const auto& c : cases) {
    std::string file = "old";
    errno = 0;
    EXPECT_FALSE(EncodePng(bits, c.Width, c.Height, c.Repeat, 6, file)) << c.Width;
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(file.empty());
  }
}

// The GIF's bytes around the images: the header, the screen and its two
// colours, the looping extension, each frame's graphic control extension and
// image descriptor, the trailer.
TEST(Gif, TheFixedBytesStandWhereReadersLookForThem) {
  TempFolder folder;
  const std::string path = folder.File("a.gif");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  Display display = DisplayOf({});
  ASSERT_TRUE(GifBegin(fd, 300)); // a delay over 255 hundredths takes both bytes
  ASSERT_TRUE(GifAddFrame(display.data()));
  display = DisplayOf({{100, 50}, {200, 60}});
  ASSERT_TRUE(GifAddFrame(display.data()));
  ASSERT_TRUE(GifEnd());
  std::ifstream in(path, std::ios::binary);
  const std::string file(std::istreambuf_iterator<char>(in), {});
  const std::string head("GIF89a\x80\x02\x90\x01\x80\0\0"
                         "\0\0\0\xff\xff\xff"
                         "\x21\xff\x0bNETSCAPE2.0\x03\x01\0\0\0"
                         "\x21\xf9\x04\x04\x2c\x01\xff\0"
                         ",\0\0\0\0\x80\x02\x90\x01\x40",
                         48);
  ASSERT_GE(file.size(), head.size());
  EXPECT_EQ(file.substr(0, head.size()), head);
  // The second frame: the box around both pixels, rows doubled.
  const std::string second("\x21\xf9\x04\x04\x2c\x01\xff\0"
                           ",\x64\0\x64\0\x65\0\x16\0\x40",
                           18);
  EXPECT_NE(file.find(second, head.size()), std::string::npos);
  EXPECT_EQ(file.back(), ';');
}

} // namespace
