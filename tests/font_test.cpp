// The 8 by 8 font: which codes have glyphs, where the glyphs stand, and that
// the arrows point where their codes say.

#include "platform/internal.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

bool Lit(int code, int x, int y) { return Font[code][y] & (0x80 >> x); }

bool Blank(int code) {
  for (int y = 0; y < 8; y++)
    if (Font[code][y])
      return false;
  return true;
}

int TopRow(int code) {
  int y = 0;
  while (y < 8 && !Font[code][y])
    y++;
  return y;
}

int BottomRow(int code) {
  int y = 7;
  while (y >= 0 && !Font[code][y])
    y--;
  return y;
}

bool HasGlyph(int code) { return (code >= 24 && code <= 27) || (code >= 33 && code <= 126); }

std::string Name(int code) {
  return std::to_string(code) +
         (code >= 32 && code < 127 ? " '" + std::string(1, char(code)) + "'" : "");
}

TEST(Font, TheArrowsAndPrintableAsciiHaveGlyphsAndNothingElse) {
  for (int code = 0; code < 128; code++)
    EXPECT_EQ(Blank(code), !HasGlyph(code)) << Name(code);
}

TEST(Font, GlyphsStandOnOneBaselineWithTheirTailsBelowIt) {
  struct Group {
    const char* Codes;
    int Top;    // the top lit row
    int Bottom; // the bottom lit row
  };
  const Group groups[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 0, 6},
      {"bdhkl", 0, 6},         // ascenders: as tall as the capitals
      {"acemnorsuvwxz", 2, 6}, // the height of a small letter
      {"gpqy", 2, 7},
      {"j", 0, 7},
  };
  std::string tails;
  for (const Group& group : groups)
    for (const char* c = group.Codes; *c; c++) {
      EXPECT_EQ(TopRow(*c), group.Top) << Name(*c);
      EXPECT_EQ(BottomRow(*c), group.Bottom) << Name(*c);
      if (group.Bottom == 7)
        tails += *c;
    }
  // Nothing else reaches row 7 but the marks that hang below the line.
  tails += ",;_";
  for (int code = 0; code < 128; code++)
    EXPECT_EQ(Font[code][7] != 0, std::strchr(tails.c_str(), code) != nullptr && code != 0)
        << Name(code);
}

TEST(Font, NoGlyphButTheUnderscoreReachesTheRightmostColumn) {
  for (int code = 0; code < 128; code++)
    for (int y = 0; y < 8; y++)
      EXPECT_EQ(Lit(code, 7, y), code == '_' && y == 7) << Name(code) << " row " << y;
}

TEST(Font, EveryGlyphIsDifferent) {
  for (int a = 0; a < 128; a++)
    for (int b = a + 1; b < 128; b++)
      if (HasGlyph(a) && HasGlyph(b)) {
        EXPECT_NE(std::memcmp(Font[a], Font[b], 8), 0) << Name(a) << " and " << Name(b);
      }
}

// An arrow seen in slices across it, from its tip to its tail: it begins
// at a single pixel, is widest near the tip (the head), and narrows again
// behind the head (the shaft).
TEST(Font, ArrowsPointTheirWay) {
  struct Arrow {
    int Code;
    bool Vertical; // slices are rows (else columns)
    bool TipFirst; // the tip is at row 0 or column 0 (else at 7)
  };
  const Arrow arrows[] = {
      {24, true, true},   // up
      {25, true, false},  // down
      {26, false, false}, // right
      {27, false, true},  // left
  };
  for (const Arrow& arrow : arrows) {
    std::vector<int> widths; // of the lit slices, tip first
    for (int i = 0; i < 8; i++) {
      int slice = arrow.TipFirst ? i : 7 - i;
      int width = 0;
      for (int j = 0; j < 8; j++)
        width += arrow.Vertical ? Lit(arrow.Code, j, slice) : Lit(arrow.Code, slice, j);
      if (width > 0)
        widths.push_back(width);
    }
    ASSERT_GE(widths.size(), 4u) << Name(arrow.Code);
    int widest = 0;
    for (int i = 1; i < static_cast<int>(widths.size()); i++)
      if (widths[i] > widths[widest])
        widest = i;
    EXPECT_EQ(widths.front(), 1) << Name(arrow.Code) << ": the tip";
    EXPECT_LT(2 * widest, static_cast<int>(widths.size())) << Name(arrow.Code) << ": the head";
    EXPECT_LT(widths.back(), widths[widest]) << Name(arrow.Code) << ": the shaft";
  }
}

} // namespace
