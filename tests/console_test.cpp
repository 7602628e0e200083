// The console's text, numbers, words, break key and runtime errors.

#include "platform/platform.h"
#include "tests/test_host.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

std::string Written(const std::function<void()>& body) { return TestRun(body).Out; }

TEST(Console, TextAndIntegersArePaddedOnTheLeftAndNeverCut) {
  EXPECT_EQ(Written([] { WriteText("ab", 5); }), "   ab");
  EXPECT_EQ(Written([] { WriteText("abcdef", 3); }), "abcdef");
  EXPECT_EQ(Written([] { WriteText("", 4); }), "    ");
  EXPECT_EQ(Written([] { WriteInteger(5, 2); }), " 5");
  EXPECT_EQ(Written([] { WriteInteger(-42, 0); }), "-42");
  EXPECT_EQ(Written([] { WriteInteger(961, 4); }), " 961");
  EXPECT_EQ(Written([] { WriteLineEnd(); }), "\r\n");
}

TEST(Console, WriteRealRoundsAtTheDecimalsOrTheEleventhDigit) {
  struct Case {
    Real Value;
    int Width;
    int Decimals;
    const char* Text;
  };
  const Case cases[] = {
      {0.3, 0, 2, "0.30"},
      {0.25, 0, 2, "0.25"},
      {-0.1298, 0, 2, "-0.13"},
      {-0.001, 0, 2, "-0.00"}, // the sign stays when the value rounds to zero
      {0.0, 0, 2, "0.00"},
      {-0.0, 0, 2, "0.00"},
      {0.125, 0, 2, "0.13"}, // exactly half: away from zero
      {-0.125, 0, 2, "-0.13"},
      {0.015, 0, 2, "0.01"},  // the double just below 0.015
      {0.995, 0, 2, "0.99"},  // just below 0.995
      {9.996, 0, 2, "10.00"}, // the carry adds a digit
      {99.5, 0, 0, "100"},
      {1.0, 3, 1, "1.0"},
      {0.1, 3, 1, "0.1"},
      {9.5, 3, 1, "9.5"},
      {5, 6, 1, "   5.0"},
      {123456789012.345, 0, 2, "123456789010.00"}, // 11 significant digits
      {12345678901.5, 0, 2, "12345678902.00"},     // the 11th rounds up
      {0.000012345678901234, 0, 20, "0.00001234567890100000"},
      {1e30, 0, 2, "1000000000000000000000000000000.00"},
      {-1e30, 0, 2, "-1000000000000000000000000000000.00"},
      // A value that is not a number is named, padded as a number is.
      {NAN, 0, 2, "NaN"},
      {INFINITY, 0, 2, "Inf"},
      {-INFINITY, 6, 2, "  -Inf"},
  };
  for (const Case& c : cases) {
    std::string out = Written([&] { WriteReal(c.Value, c.Width, c.Decimals); });
    EXPECT_EQ(out, c.Text) << c.Value << " with " << c.Decimals << " decimals";
  }
  // The largest Real: 309 digits, all but the first 11 shown as 0.
  EXPECT_EQ(Written([] { WriteReal(DBL_MAX, 0, 0); }), "17976931349" + std::string(298, '0'));
}

// Eleven significant digits, whatever the decimals ask for: the digits after
// the eleventh are shown as 0, the eleventh rounded half away from zero.
TEST(Console, WriteRealShowsElevenSignificantDigits) {
  struct Case {
    Real Value;
    int Decimals;
    const char* Text;
  };
  const Case cases[] = {
      {1.0 / 3, 15, "0.333333333330000"},
      {0.123456789012, 12, "0.123456789010"}, // asked for exactly twelve
      {0.12345678901, 11, "0.12345678901"},   // and for exactly eleven
      {2.0 / 3, 15, "0.666666666670000"},
      {0.1234567890123, 20, "0.12345678901000000000"},
      {0.99999999999999, 15, "1.000000000000000"}, // the carry reaches the units
      {123.456789012345, 10, "123.4567890100"},
      {1234567.89012345, 3, "1234567.890"},
      {99999999999.5, 0, "100000000000"},
      {1e-5 / 3, 20, "0.00000333333333330000"}, // leading zeros are not significant
      {0.000123456789012, 12, "0.000123456789"},
  };
  for (const Case& c : cases) {
    std::string out = Written([&] { WriteReal(c.Value, 0, c.Decimals); });
    EXPECT_EQ(out, c.Text) << c.Value << " with " << c.Decimals << " decimals";
  }
  // Decimals below 0 are none, and past 40 are 40.
  EXPECT_EQ(Written([] { WriteReal(2.5, 0, -1); }), "3");
  for (int decimals : {40, 41, 50})
    EXPECT_EQ(Written([&] { WriteReal(0.5, 0, decimals); }), "0.5" + std::string(39, '0'))
        << decimals;
}

// An exponent too long for any number still tells a huge number, which is
// refused, from a tiny one, which reads as 0, whatever its count of digits.
TEST(Console, ParseRealReadsHugeExponentsByTheirSign) {
  struct Case {
    std::string Text;
    Real Value;
    int Position;
  };
  const Case cases[] = {
      {"1e9999999999999999999", 0, 22},
      {"-1e9999999999999999999", 0, 23},
      {"0.001e99999999999", 0, 18},
      {"1e-9999999999999999999", 0, 0},
      {"1000e-9999999999999999999", 0, 0},
      {"0.00001e309", 1e304, 0},
      {"100e306", 1e308, 0},
      {"100e307", 0, 8},
      {"0." + std::string(20, '0') + "1e320", 1e299, 0},
      {"1" + std::string(20, '0') + "e-320", 1e-300, 0},
      {"1" + std::string(20, '0') + "e-330", 0, 0},
      // The exponent's digits are read as digits: a tiny number whose
      // exponent is large but not large enough underflows to 0.
      {"0." + std::string(1000, '0') + "1e500", 0, 0},
      {"0." + std::string(1000, '0') + "1e1300", 1e299, 0},
  };
  for (const Case& c : cases) {
    ParsedReal r = ParseReal(c.Text);
    EXPECT_EQ(r.Position, c.Position) << '"' << c.Text << '"';
    EXPECT_EQ(r.Value, c.Value) << '"' << c.Text << '"';
  }
}

TEST(Console, ParseRealReadsNumbersAndRefusesTheRest) {
  struct Case {
    const char* Text;
    Real Value;
    int Position;
  };
  const Case cases[] = {
      {"12", 12, 0},
      {"1.5", 1.5, 0},
      {".5", 0.5, 0},
      {"5.", 5, 0},
      {".", 0, 0},
      {"007", 7, 0},
      {"-2", -2, 0},
      {"+2", 2, 0},
      {"  3", 3, 0},
      {"1e2", 100, 0},
      {"1E+2", 100, 0},
      {"2.5e-1", 0.25, 0},
      {"1e-400", 0, 0},                        // underflow reads as 0
      {"1e-310", 0, 0},                        // so does a subnormal
      {"2.2250738585072014e-308", DBL_MIN, 0}, // the least normal number is kept
      {"0e99999", 0, 0},
      {"1e400", 0, 6}, // overflow is refused
      {"1.8e308", 0, 8},
      {"1,5", 0, 2},
      {"1.2.3", 0, 4},
      {"abc", 0, 1},
      {"1e", 0, 3}, // an exponent needs a digit
      {"1e+", 0, 4},
      {"e5", 0, 1},
      {"-", 0, 2},
      {"", 0, 1},
      {"1 ", 0, 2},
  };
  for (const Case& c : cases) {
    ParsedReal r = ParseReal(c.Text);
    EXPECT_EQ(r.Position, c.Position) << '"' << c.Text << '"';
    EXPECT_EQ(r.Value, c.Value) << '"' << c.Text << '"';
  }
  EXPECT_EQ(ParseReal("1.7976931348623157e308").Value, DBL_MAX);
  EXPECT_EQ(ParseReal(std::string(300, '9')).Position, 0);
  EXPECT_EQ(ParseReal(std::string(310, '9')).Position, 311);
  EXPECT_EQ(ParseReal("0." + std::string(400, '0') + "1").Value, 0.0);
}

// The words of a message that repeats what the user typed: each control
// byte as an escape, at the edges of the C0 and C1 ranges, in UTF-8 and raw;
// the bytes around them as they were typed.
TEST(Console, ControlsAreEscapedAtTheEdgesOfTheirRanges) {
  struct Case {
    std::string_view Text;
    const char* Shown;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"\x06\x07\x0d\x0e"sv, "\\x06\\a\\r\\x0E"},
      {"\x00\x1f \x7e\x7f"sv, "\\x00\\x1F ~\\x7F"},
      {"\x1b"sv, "\\e"},
      {"\x80\x9f\xa0\xff"sv, "\\x80\\x9F\xa0\xff"}, // raw C1, and the bytes past it
      {"\xc2\x80\xc2\x9f\xc2\xa0"sv, "\\u0080\\u009F\xc2\xa0"},
      {"\xc2"sv, "\xc2"},
      // Letters whose second byte lies in 0x80 to 0x9F are letters, not
      // controls: A grave, sharp s, a quotation mark, an emoji.
      {"\xc3\x80"sv, "\xc3\x80"},
      {"Gr\xc3\xb6\xc3\x9f"
       "e"sv,
       "Gr\xc3\xb6\xc3\x9f"
       "e"},
      {"\xe2\x80\x9c"sv, "\xe2\x80\x9c"},
      {"\xf0\x9f\x98\x80"sv, "\xf0\x9f\x98\x80"},
      // A byte of 0x80 to 0x9F that is no part of a whole character is a C1
      // control: alone, after a cut character, in an overlong form or a
      // surrogate.
      {"a\x9f"sv, "a\\x9F"},
      {"\xe2\x80"sv, "\xe2\\x80"},
      {"\xe0\x82\x80"sv, "\xe0\\x82\\x80"},
      {"\xed\xa0\x80"sv, "\xed\xa0\\x80"},
      {"\xf4\x90\x80\x80"sv, "\xf4\\x90\\x80\\x80"},
      {"\xc3\x9b"
       "6n"sv,
       "\xc3\x9b"
       "6n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EscapeControls(c.Text), c.Shown);
  // Where the characters are not UTF-8, every byte of 0x80 to 0x9F is a
  // C1 control (0x9B is the CSI of an eight-bit terminal).
  TestSetTerminal(0, 0, 0, 0, false);
  EXPECT_EQ(EscapeControls("\xc3\x9b"
                           "6n"),
            "\xc3\\x9B"
            "6n");
  EXPECT_EQ(EscapeControls("\xc3\xa9"), "\xc3\xa9");
  TestSetTerminal(0, 0, 0, 0, true);
  // The last byte of a word is looked at alone, whatever follows it in
  // memory: a word cut after a 0xC2 keeps it as typed.
  const std::string typed = "/\xc2\x85";
  EXPECT_EQ(EscapeControls(std::string_view(typed).substr(0, 2)), "/\xc2");
}

TEST(Console, WordsAreJoinedAndSplitAtBlanksAndControls) {
  TestSetArgs({"/x", "1", "  a\tb ", "\"x", "+", "y\"", "\x01q\x7f\xe9"});
  ASSERT_EQ(ArgCount(), 8);
  const char* expected[] = {"/x", "1", "a", "b", "\"x", "+", "y\"", "q\x7f\xe9"};
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(ArgText(i + 1), expected[i]); // only codes 32 and below split
  EXPECT_EQ(ArgText(9), "");
  EXPECT_EQ(ArgText(0), "");
  EXPECT_EQ(RawArgText(0), "");
  EXPECT_EQ(RawArgText(8), "");
  // From a later word on, the words before it are not there, nor the ones
  // that were there before.
  TestSetArgs({"a b c d e", "f"});
  ASSERT_EQ(ArgCount(), 6);
  UseArgsFrom(2);
  ASSERT_EQ(ArgCount(), 1);
  EXPECT_EQ(ArgText(1), "f");
  EXPECT_EQ(ArgText(2), "");
  EXPECT_EQ(ArgText(0), "");
  TestSetArgs({"", " ", "\t"});
  EXPECT_EQ(ArgCount(), 0);
}

TEST(Console, BreakKeyWritesCaretCAndEndsWith255AtTheNextWrite) {
  RunResult r = TestRun([] {
    WriteText("one", 0);
    TestBreakAfterChecks(0);
    WriteText("two", 0);
  });
  EXPECT_TRUE(r.Ended);
  EXPECT_EQ(r.Code, 255);
  EXPECT_EQ(r.Out, "one^C\r\n");
  EXPECT_EQ(r.Restores, 1);
}

TEST(Console, RuntimeErrorRestoresTheHostAndStartsAFreshLine) {
  RunResult r = TestRun([] {
    WriteText("Computing", 0);
    RealFault(HUGE_VAL);
  });
  EXPECT_EQ(r.Code, 205);
  EXPECT_EQ(r.Out, "Computing\r\nRuntime error 205\r\n");
  EXPECT_EQ(r.Restores, 1);
  r = TestRun([] { CheckReal(std::nan("")); });
  EXPECT_EQ(r.Code, 207);
  EXPECT_EQ(r.Out, "Runtime error 207\r\n");
}

// Where two texts first differ (the shorter one's end counts), -1 when they
// are the same.
long FirstDifference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i])
    i++;
  return i == a.size() && i == b.size() ? -1 : static_cast<long>(i);
}

// The console gathers its bytes in a buffer of 8,192: text of any length,
// in one piece or in many that cross the buffer's end, reaches the host
// whole and in order, and a late message comes after all of it.
TEST(Console, TextBeyondTheBufferArrivesWholeAndInOrder) {
  std::string text;
  for (int i = 0; text.size() < 30000; i++)
    text += std::to_string(i) + (i % 13 == 0 ? "\r\n" : " ");
  for (std::size_t length : {8191u, 8192u, 8193u, 16384u, 16385u, 30000u}) {
    std::string piece = text.substr(0, length);
    EXPECT_EQ(FirstDifference(Written([&] { WriteText(piece, 0); }), piece), -1) << length;
    // The same bytes in pieces of 1 to 100 bytes, with the padding of the last.
    RunResult r = TestRun([&] {
      std::size_t at = 0;
      for (std::size_t n = 1; at < length; n = n % 100 + 1) {
        WriteText(piece.substr(at, std::min(n, length - at)), 0);
        at += n;
      }
      WriteText("end", 5);
      RealFault(HUGE_VAL);
    });
    EXPECT_EQ(r.Code, 205);
    EXPECT_EQ(FirstDifference(r.Out, piece + "  end\r\nRuntime error 205\r\n"), -1) << length;
  }
}

} // namespace
