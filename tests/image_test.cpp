// The image files, each read back by a reader of its own and compared pixel
// for pixel with the display memory that it was written from.

#include "platform/images/images.h"
#include "platform/platform.h"

#include "tests/test_host.h"
#include <gif_lib.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The picture of a PNG or GIF: every row of the display memory twice.
Pixels Doubled(const Pixels& lit) {
  Pixels doubled;
  for (auto [x, y] : lit) {
    doubled.insert({x, 2 * y});
    doubled.insert({x, 2 * y + 1});
  }
  return doubled;
}

// Pixels in either bank, at both edges, in the status row, and a run of
// text-like bytes.
Pixels Pattern() {
  Pixels lit = {{0, 0}, {639, 1}, {0, 191}, {5, 199}};
  const std::uint8_t text[] = {0x3C, 0x42, 0x81, 0xFF, 0x01, 0x80};
  for (int i = 0; i < 6; i++)
    for (int bit = 0; bit < 8; bit++)
      if (text[i] & (0x80 >> bit))
        lit.insert({8 * (10 + i) + bit, 100});
  return lit;
}

// Runs a writer on a new file in the test folder; checks that the writer
// closed the descriptor, and gives the file's path.
std::string WriteFile(const char* name, const std::function<bool(int fd)>& writer) {
  std::string path = testing::TempDir() + "ondra-image-" + name + "-XXXXXX";
  int fd = mkstemp(path.data());
  EXPECT_GE(fd, 0) << path;
  EXPECT_TRUE(writer(fd)) << name;
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << name << ": the descriptor is still open";
  return path;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ImageFile, PbmHoldsTheRowsTopToBottomAsTheyAre) {
  Display display = DisplayOf(Pattern());
  std::string path = WriteFile("pbm", [&](int fd) { return WritePbm(fd, display.data()); });
  std::string file = Contents(path);
  const std::string header = "P4\n640 200\n";
  ASSERT_EQ(file.size(), header.size() + 200 * 80);
  EXPECT_EQ(file.substr(0, header.size()), header);
  Pixels lit;
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 640; x++)
      if (static_cast<std::uint8_t>(file[header.size() + 80 * y + x / 8]) & (0x80 >> (x % 8)))
        lit.insert({x, y});
  EXPECT_EQ(lit, Pattern());
  unlink(path.c_str());
}

TEST(ImageFile, PngIsOneBitGreyWithEveryRowDoubled) {
  Display display = DisplayOf(Pattern());
  std::string path = WriteFile("png", [&](int fd) { return WritePng(fd, display.data()); });
  // The header's bit depth and colour type, bytes 24 and 25 of the file.
  std::string file = Contents(path);
  ASSERT_GT(file.size(), 26u);
  EXPECT_EQ(file[24], 1);
  EXPECT_EQ(file[25], PNG_COLOR_TYPE_GRAY);

  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  EXPECT_EQ(image.width, 640u);
  ASSERT_EQ(image.height, 400u);
  image.format = PNG_FORMAT_GRAY;
  std::vector<png_byte> grey(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) << image.message;
  Pixels white;
  for (int y = 0; y < 400; y++)
    for (int x = 0; x < 640; x++) {
      png_byte v = grey[640 * y + x];
      ASSERT_TRUE(v == 0 || v == 255) << x << "," << y;
      if (v == 255)
        white.insert({x, y});
    }
  EXPECT_EQ(white, Doubled(Pattern()));
  unlink(path.c_str());
}

TEST(ImageFile, GifLoopsAndEachFrameShowsItsDisplayOverTheLast) {
  const Pixels pattern = Pattern();
  Pixels plusOne = pattern;
  plusOne.insert({300, 50});
  Pixels moved = pattern;
  moved.erase({0, 0});
  moved.insert({639, 199});
  struct Frame {
    Pixels Lit;
    int MaxArea; // of the frame's rectangle, in pixels of the file
  };
  const Frame frames[] = {
      {pattern, 640 * 400}, {plusOne, 2},    // one pixel more: that pixel alone
      {plusOne, 2},                          // nothing changed: still a frame, a tiny one
      {moved, 640 * 400},   {{}, 640 * 400}, // all dark again
      {{{320, 100}}, 2},
  };
  const int delay = 7;
  std::string path = WriteFile("gif", [&](int fd) {
    bool ok = GifBegin(fd, delay);
    for (const Frame& frame : frames)
      ok = GifAddFrame(DisplayOf(frame.Lit).data()) && ok;
    return GifEnd() && ok;
  });

  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_NE(gif, nullptr) << GifErrorString(error);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  EXPECT_EQ(gif->SWidth, 640);
  EXPECT_EQ(gif->SHeight, 400);
  ASSERT_NE(gif->SColorMap, nullptr);
  ASSERT_EQ(gif->SColorMap->ColorCount, 2);
  const GifColorType* colours = gif->SColorMap->Colors;
  EXPECT_EQ(colours[0].Red + colours[0].Green + colours[0].Blue, 0);
  EXPECT_EQ(colours[1].Red & colours[1].Green & colours[1].Blue, 255);
  ASSERT_EQ(gif->ImageCount, static_cast<int>(std::size(frames)));

  // Looping for ever: NETSCAPE2.0, then sub-block 1 with a count of 0.
  const SavedImage& first = gif->SavedImages[0];
  bool loops = false;
  for (int i = 0; i + 1 < first.ExtensionBlockCount; i++) {
    const ExtensionBlock& app = first.ExtensionBlocks[i];
    const ExtensionBlock& data = first.ExtensionBlocks[i + 1];
    if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
        std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0)
      loops = data.Function == CONTINUE_EXT_FUNC_CODE && data.ByteCount == 3 &&
              data.Bytes[0] == 1 && data.Bytes[1] == 0 && data.Bytes[2] == 0;
  }
  EXPECT_TRUE(loops);

  std::vector<int> canvas(640 * 400, -1); // -1: not yet drawn
  for (int f = 0; f < gif->ImageCount; f++) {
    SCOPED_TRACE("frame " + std::to_string(f));
    GraphicsControlBlock control;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, f, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, delay);
    EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
    EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
    const SavedImage& image = gif->SavedImages[f];
    const GifImageDesc& box = image.ImageDesc;
    ASSERT_TRUE(box.Left >= 0 && box.Top >= 0 && box.Width >= 1 && box.Height >= 1 &&
                box.Left + box.Width <= 640 && box.Top + box.Height <= 400);
    EXPECT_LE(box.Width * box.Height, frames[f].MaxArea);
    for (int y = 0; y < box.Height; y++)
      for (int x = 0; x < box.Width; x++)
        canvas[640 * (box.Top + y) + box.Left + x] = image.RasterBits[box.Width * y + x];
    Pixels lit;
    for (int i = 0; i < 640 * 400; i++) {
      ASSERT_TRUE(canvas[i] == 0 || canvas[i] == 1) << i % 640 << "," << i / 640;
      if (canvas[i] == 1)
        lit.insert({i % 640, i / 640});
    }
    EXPECT_EQ(lit, Doubled(frames[f].Lit));
  }
  DGifCloseFile(gif, &error);
  unlink(path.c_str());
}

TEST(ImageFile, AFailedWriteSaysSoClosesAndLeavesErrnoAtTheCause) {
  struct Target {
    const char* Path;
    int Flags;
    int Cause; // 0: any
  };
  const Target targets[] = {
      {"/dev/null", O_RDONLY, 0}, // not open for writing
      {"/dev/full", O_WRONLY, ENOSPC},
  };
  Display display = DisplayOf(Pattern());
  const std::function<bool(int)> writers[] = {
      [&](int fd) { return WritePbm(fd, display.data()); },
      [&](int fd) { return WritePng(fd, display.data()); },
      [&](int fd) {
        if (!GifBegin(fd, 5))
          return false;
        GifAddFrame(display.data());
        GifAddFrame(display.data());
        return GifEnd();
      },
  };
  for (const Target& target : targets) {
    if (access(target.Path, F_OK) != 0)
      continue;
    for (int w = 0; w < 3; w++) {
      int fd = open(target.Path, target.Flags);
      ASSERT_GE(fd, 0);
      errno = 0;
      EXPECT_FALSE(writers[w](fd)) << target.Path << ", writer " << w;
      int cause = errno;
      EXPECT_NE(cause, 0) << target.Path << ", writer " << w;
      if (target.Cause) {
        EXPECT_EQ(cause, target.Cause) << target.Path << ", writer " << w;
      }
      EXPECT_EQ(fcntl(fd, F_GETFD), -1) << target.Path << ", writer " << w;
    }
  }
  // A failed GIF leaves nothing behind that stops the next one.
  std::string path = WriteFile("gif-after", [&](int fd) {
    return GifBegin(fd, 5) && GifAddFrame(display.data()) && GifEnd();
  });
  unlink(path.c_str());
}

} // namespace
