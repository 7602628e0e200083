// The run sequence, the command line and the help pages.

#include "app/app.h"
#include "surface/surface.h"
#include "tests/temp_folder.h"
#include "tests/test_host.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const std::string BannerLine = std::string(Banner) + "\r\n";

std::string AllPages() {
  std::string pages;
  for (const char* page : HelpPages)
    pages += page;
  return pages;
}

// What FailWithHelp writes for a message.
std::string Failure(const std::string& message) { return message + ".\r\n" + AllPages(); }

TEST(CommandLine, FillsTheSettings) {
  struct Case {
    std::vector<std::string> Words;
    Real CentreX, CentreY, Size;
    const char* Expression;
  };
  const Case cases[] = {
      {{"x*y"}, 0, 0, 1, "x*y"},
      {{"/x1", "/y1.2", "/s2", "min(2,sqrt(abs(1", "-", "x^2-y^2)))"},
       1,
       1.2,
       2,
       "min(2,sqrt(abs(1 - x^2-y^2)))"},
      {{"/x", "1", "/y", "-2", "x"}, 1, -2, 1, "x"},
      {{"/y-2", "x"}, 0, -2, 1, "x"},
      {{"\"x", "+", "y\""}, 0, 0, 1, "x + y"},
      {{"\"x + y\""}, 0, 0, 1, "x + y"},
      {{"x  +\t y"}, 0, 0, 1, "x + y"},
      {{"\"\""}, 0, 0, 1, ""},
      {{"x\""}, 0, 0, 1, "x\""},
      {{"\"a\"b\""}, 0, 0, 1, "a\"b"},
      {{"-x^2"}, 0, 0, 1, "-x^2"},
      {{"x", "/s2"}, 0, 0, 1, "x /s2"},
      {{"/x1e2", "x"}, 100, 0, 1, "x"},
      {{"/x1", "/x2", "x"}, 2, 0, 1, "x"},
  };
  for (const Case& c : cases) {
    PlotSettings s = {};
    TestSetArgs(c.Words);
    RunResult r = TestRun([&] { s = ParseCommandLine(); });
    EXPECT_FALSE(r.Ended) << c.Words[0] << r.Out;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(s.CentreX, c.CentreX) << c.Words[0];
    EXPECT_EQ(s.CentreY, c.CentreY) << c.Words[0];
    EXPECT_EQ(s.Size, c.Size) << c.Words[0];
    EXPECT_EQ(ExpressionText(s), c.Expression) << c.Words[0];
  }
}

TEST(CommandLine, EmptyRunsTheDemo) {
  PlotSettings s = {};
  TestSetArgs({});
  RunResult r = TestRun([&] { s = ParseCommandLine(); });
  EXPECT_EQ(r.Out, std::string("/? for help.  Running demo F: ") + DemoExpression + "\r\n");
  EXPECT_EQ(s.CentreX, 0.3);
  EXPECT_EQ(s.CentreY, 0.2);
  EXPECT_EQ(s.Size, 1);
  EXPECT_EQ(ExpressionText(s), DemoExpression);
  EXPECT_EQ(std::strlen(DemoExpression), 47u);
}

TEST(CommandLine, FailsWithTheMessageAndTheHelpPages) {
  struct Case {
    std::vector<std::string> Words;
    const char* Message;
  };
  const Case cases[] = {
      {{"/?"}, "Help.."},
      {{"/?junk", "x"}, "Help.."},
      {{"/", "x"}, "Missing switch character"},
      {{"/X1", "x"}, "Unknown switch /X"},
      {{"/S2", "x"}, "Unknown switch /S"},
      {{"/-", "x"}, "Unknown switch /-"},
      {{"/\xc2\x85", "x"}, "Unknown switch /\xc2"}, // the switch's two bytes alone
      {{"/x"}, "Missing x"},
      {{"/x1"}, "Missing expression"},
      {{"/x", "1"}, "Missing expression"},
      {{"/s"}, "Missing size"},
      {{"/y", "/?"}, "Bad y"}, // the next word is the number, whatever it holds
      {{"/s0", "x"}, "Non-positive size"},
      {{"/s-1", "x"}, "Non-positive size"},
      {{"/s1e-400", "x"}, "Non-positive size"}, // underflow reads as 0
      {{"/sfoo", "x"}, "Bad size"},
      {{"/s", "/x1", "x"}, "Bad size"},
      {{"/x1,5", "x"}, "Bad x"},
      {{"/x1e400", "x"}, "Bad x"},
      {{"/x1e9999999999999999999", "x"}, "Bad x"}, // not read as 0
      {{"/s1e-9999999999999999999", "x"}, "Non-positive size"},
      {{"/y1e", "x"}, "Bad y"},
      {{"/s0", "/?"}, "Non-positive size"},
      {{"/?", "/s0"}, "Help.."},
      {{"\"x+y"}, "Missing \""},
      {{"\""}, "Missing \""},
      {{"\"abc"}, "Missing \""},
  };
  for (const Case& c : cases) {
    TestSetArgs(c.Words);
    RunResult r = TestRun([] { ParseCommandLine(); });
    EXPECT_TRUE(r.Ended) << c.Words[0];
    EXPECT_EQ(r.Code, 0) << c.Words[0];
    EXPECT_EQ(r.Out, Failure(c.Message)) << c.Words[0];
  }
}

// The joined words, quotes included, fit in 255 characters or the command
// line is refused: a cut expression is another function than the one typed.
TEST(CommandLine, ExpressionLongerThan255CharactersIsRefused) {
  std::string sum = "x";
  for (int term = 1; term < 140; term++)
    sum += "+x";
  struct Case {
    std::vector<std::string> Words;
    const char* Expression; // nullptr: refused
  };
  const std::string fits = std::string(200, 'x') + " " + std::string(54, 'y');
  const std::string quotedFits = std::string(253, 'x');
  const Case cases[] = {
      {{std::string(200, 'x'), std::string(54, 'y')}, fits.c_str()},
      {{"\"" + quotedFits + "\""}, quotedFits.c_str()},
      {{std::string(200, 'x'), std::string(55, 'y')}, nullptr},
      {{std::string(256, 'x')}, nullptr},
      {{"\"" + std::string(254, 'x') + "\""}, nullptr},
      {{"/s2", "\"" + std::string(300, 'x') + "\""}, nullptr},
      {{sum}, nullptr}, // 140 terms, of which 128 would have fitted
  };
  for (const Case& c : cases) {
    PlotSettings s = {};
    TestSetArgs(c.Words);
    RunResult r = TestRun([&] { s = ParseCommandLine(); });
    std::string name = c.Words.back().substr(0, 12) + "..." + std::to_string(c.Words.back().size());
    if (c.Expression == nullptr) {
      EXPECT_TRUE(r.Ended) << name;
      EXPECT_EQ(r.Code, 0) << name;
      EXPECT_EQ(r.Out, Failure("Expression too long")) << name;
    } else {
      EXPECT_FALSE(r.Ended) << name;
      EXPECT_EQ(ExpressionText(s), c.Expression) << name;
    }
  }
  // A switch fails first: the words after it are not read.
  TestSetArgs({"/sfoo", std::string(300, 'x')});
  EXPECT_EQ(TestRun([] { ParseCommandLine(); }).Out, Failure("Bad size"));
}

// A word named in a failure is shortened to fit the message, visibly.
TEST(CommandLine, AWordTooLongForItsMessageShowsItsCut) {
  const std::string word = "--" + std::string(300, 'a');
  RunResult r = TestRunProgram({word});
  std::string message = "Unknown option " + word.substr(0, 252 - 15) + "...";
  EXPECT_EQ(message.size(), 255u);
  EXPECT_EQ(r.Out, BannerLine + Failure(message));
  // Not inside a UTF-8 character: the two bytes of each é stay together.
  std::string accents;
  for (int k = 0; k < 150; k++)
    accents += "\xc3\xa9";
  r = TestRunProgram({"--" + accents});
  EXPECT_EQ(r.Out, BannerLine + Failure("Unknown option --" + accents.substr(0, 234) + "..."));
  // A word that fits is named whole.
  r = TestRunProgram({"--" + std::string(238, 'b')});
  EXPECT_EQ(r.Out, BannerLine + Failure("Unknown option --" + std::string(238, 'b')));
}

TEST(HelpPages, AreTwentyThreeLinesBelowTheBanner) {
  RunResult r = TestRunProgram({"/?"});
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Out, BannerLine + "Help...\r\n" + AllPages());
  int lines = 0;
  for (char c : r.Out)
    lines += c == '\n';
  EXPECT_EQ(lines, 23);
  for (int p = 0; p < 4; p++) {
    std::string page = HelpPages[p];
    EXPECT_LE(page.size(), 255u);
    std::size_t start = 0;
    while (start < page.size()) {
      std::size_t end = page.find('\n', start);
      std::string line = page.substr(start, end - start);
      if (!line.empty()) {
        EXPECT_EQ(line.back(), '\r') << "page " << p + 1 << ": " << line;
        line.pop_back();
      }
      if (p < 3) {
        EXPECT_LE(line.size(), 64u) << line;
      }
      EXPECT_TRUE(line.empty() || line.back() != ' ') << line;
      start = end + 1;
    }
  }
  EXPECT_EQ(std::string(HelpPages[2]).substr(std::strlen(HelpPages[2]) - 3), "\r\n\n");
  // Page 4: the terms, then the maker's name and address indented by four.
  std::string page4 = HelpPages[3];
  EXPECT_NE(page4[0], ' ');
  EXPECT_NE(page4.find("\r\n    "), std::string::npos);
  EXPECT_NE(page4.find("\r\n    ", page4.find("\r\n    ") + 1), std::string::npos);
}

TEST(LongOptions, StandFirstAndEndAtTheirMarker) {
  RunResult r = TestRunProgram({"--version", "x"});
  EXPECT_EQ(r.Out, BannerLine);
  r = TestRunProgram({"--help"});
  EXPECT_EQ(r.Code, 0);
  EXPECT_NE(r.Out.find("--version"), std::string::npos);
  EXPECT_NE(r.Out.find("/s<posReal>"), std::string::npos);
  r = TestRunProgram({"--colour", "x"});
  EXPECT_EQ(r.Out, BannerLine + Failure("Unknown option --colour"));
  // After "--", and after the first ordinary word, a word with two signs is
  // part of the command line.
  r = TestRunProgram({"--", "--x"});
  EXPECT_NE(r.Out.find("Can't parse expression: \r\n --x"), std::string::npos);
  r = TestRunProgram({"x", "--help"});
  EXPECT_NE(r.Out.find("Can't parse expression: \r\n x --help"), std::string::npos);
  // A long option keeps its blanks: it is one word of the host's.
  r = TestRunProgram({"--no such"});
  EXPECT_EQ(r.Out, BannerLine + Failure("Unknown option --no such"));
  r = TestRunProgram({"--"});
  EXPECT_NE(r.Out.find("Running demo F"), std::string::npos);
}

TEST(RunSequence, BannerThenTheStages) {
  TempFolder folder;
  RunResult r = TestRunProgram({"--output=" + folder.File("run.pbm")});
  EXPECT_TRUE(r.Ended);
  EXPECT_EQ(r.Code, 0);
  std::string demo = BannerLine + "/? for help.  Running demo F: " + DemoExpression + "\r\n";
  EXPECT_EQ(r.Out.substr(0, demo.size()), demo);
  EXPECT_EQ(r.Out.substr(demo.size(), 13), "Computing F (");

  r = TestRunProgram({"2*)"});
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Out, BannerLine + "Can't parse expression: \r\n 2*)" + std::string(1, '\0') +
                       "\r\n    \\_Expected a factor.\r\n");
}

} // namespace
