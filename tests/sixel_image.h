// A decoder of the sixel images that RenderSixel writes, for the tests that
// read them back: the renderer's own test, and the test of the real program
// in xterm, whose expected pictures are the renderer's images decoded.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// A sixel image as painted: -1 where nothing was painted, else the colour.
struct SixelImage {
  int Width = 0, Height = 0; // of the raster attributes
  int Painted = 0;           // the pixels painted outside them
  std::vector<std::vector<int>> Pixels;
  std::map<int, std::string> Colours; // register: "type;a;b;c"
  bool TransparentBackground = false; // P2 = 1
};

inline int ReadNumber(const std::string& s, std::size_t& i) {
  int n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9')
    n = n * 10 + (s[i++] - '0');
  return n;
}

// Decodes DCS P1;P2;P3 q ... ST; false (with a failure noted) when malformed.
inline bool DecodeSixel(const std::string& out, SixelImage& image) {
  const std::string begin = "\x1b[?2026h", end = "\x1b[?2026l";
  if (out.compare(0, begin.size(), begin) != 0 ||
      out.compare(out.size() - end.size(), end.size(), end) != 0) {
    ADD_FAILURE() << "not inside a synchronized update";
    return false;
  }
  std::string s = out.substr(begin.size(), out.size() - begin.size() - end.size());
  if (s.compare(0, 2, "\x1bP") != 0 || s.compare(s.size() - 2, 2, "\x1b\\") != 0) {
    ADD_FAILURE() << "not a DCS string";
    return false;
  }
  std::size_t i = 2;
  int params[3] = {0, 0, 0};
  for (int k = 0; k < 3 && i < s.size(); k++) {
    params[k] = ReadNumber(s, i);
    if (s[i] == ';')
      i++;
  }
  if (s[i++] != 'q') {
    ADD_FAILURE() << "no q";
    return false;
  }
  image.TransparentBackground = params[1] == 1;
  int x = 0, y = 0, colour = 0, repeat = 1;
  std::size_t stop = s.size() - 2;
  while (i < stop) {
    char c = s[i];
    if (c == '"') {
      i++;
      int attributes[4] = {0, 0, 0, 0};
      for (int k = 0; k < 4; k++) {
        attributes[k] = ReadNumber(s, i);
        if (k < 3 && s[i] == ';')
          i++;
      }
      EXPECT_EQ(attributes[0], 1);
      EXPECT_EQ(attributes[1], 1);
      image.Width = attributes[2];
      image.Height = attributes[3];
      image.Pixels.assign(image.Height, std::vector<int>(image.Width, -1));
    } else if (c == '#') {
      i++;
      colour = ReadNumber(s, i);
      if (s[i] == ';') {
        std::size_t from = ++i;
        while (i < stop && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';'))
          i++;
        image.Colours[colour] = s.substr(from, i - from);
      }
    } else if (c == '!') {
      i++;
      repeat = ReadNumber(s, i);
    } else if (c == '$') {
      x = 0;
      i++;
    } else if (c == '-') {
      x = 0;
      y += 6;
      i++;
    } else if (c >= '?' && c <= '~') {
      int bits = c - '?';
      for (int k = 0; k < repeat; k++, x++) {
        for (int b = 0; b < 6; b++) {
          if (!(bits & (1 << b)))
            continue;
          if (y + b < image.Height && x < image.Width)
            image.Pixels[y + b][x] = colour;
          else
            image.Painted++;
        }
      }
      repeat = 1;
      i++;
    } else {
      ADD_FAILURE() << "unexpected byte " << int(static_cast<unsigned char>(c)) << " at " << i;
      return false;
    }
  }
  return true;
}
