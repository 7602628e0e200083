// The terminal screen's flow control on a fake terminal: the answers that
// say a frame has arrived, the frames held back while none comes, and the
// unchanged picture that is not written again.

#include "platform/screens/terminal.h"
#include "tests/sixel_image.h"
#include "tests/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The answers to the device attributes query are counted, in whatever
// pieces they come, and give no key; keys around them still do, and other
// answers are not taken for them.
TEST(FrameAnswers, AreCountedAndGiveNoKeys) {
  struct Case {
    const char* Name;
    std::vector<std::string> Pieces;
    int Answers;
    std::string Keys;
  };
  const Case cases[] = {
      {"xterm as a VT340", {"\x1b[?63;1;2;4;6;9;15;16;22;28c"}, 1, ""},
      {"two, between keys",
       {"a\x1b[?62;c\x1b[A\x1b[?1;2cb"},
       2,
       std::string("a\0\x48"
                   "b",
                   4)},
      {"in pieces", {"\x1b", "[?6", "4;1;2", "c"}, 1, ""},
      {"the secondary attributes", {"\x1b[>41;379;0c"}, 0, ""},
      {"the status report", {"\x1b[0n"}, 0, ""},
      {"a mouse report", {"\x1b[<0;10;5M"}, 0, ""},
      {"not private: the key of rxvt's Ctrl+Right", {"\x1b[c"}, 0, std::string("\0\x4d", 2)},
  };
  for (const Case& c : cases) {
    ResetKeyDecoder();
    int answers = 0;
    std::string keys;
    long now = 0;
    for (const std::string& piece : c.Pieces) {
      std::uint8_t out[64];
      DecodedInput got = DecodeInput(reinterpret_cast<const std::uint8_t*>(piece.data()),
                                     static_cast<int>(piece.size()), now++, out, sizeof out);
      answers += got.Answers;
      keys.append(reinterpret_cast<char*>(out), static_cast<std::size_t>(got.Count));
    }
    EXPECT_EQ(answers, c.Answers) << c.Name;
    EXPECT_EQ(keys, c.Keys) << c.Name;
  }
}

// An Esc pressed just before the terminal sends something of itself (the
// answer to the question after a frame, a mouse report, a focus event, a
// paste) comes as ESC ESC [ ...: that is the Esc key, and the answer is still
// counted. Before a key the first Esc stays Alt's, as it always was. Whole,
// and byte by byte.
TEST(FrameAnswers, AnEscJustBeforeAnAnswerIsStillTheEscKey) {
  struct Case {
    const char* Name;
    std::string Input;
    int Answers;
    std::string Keys;
  };
  const std::string right("\0\x4d", 2), f5("\0\x3f", 2);
  const Case cases[] = {
      {"mlterm's answer", "\x1b\x1b[?63;1;2;3;4;6;7;15;18;22;29c", 1, "\x1b"},
      {"then a key", "\x1b\x1b[?62c\x1b[C", 1, "\x1b" + right},
      {"a graphic answer", "\x1b\x1b[?2;0;640;480S", 0, "\x1b"},
      {"a mouse report", "\x1b\x1b[<0;10;5M", 0, "\x1b"},
      {"an X10 mouse report", "\x1b\x1b[M !!", 0, "\x1b"},
      {"a focus event", "\x1b\x1b[I", 0, "\x1b"},
      {"a paste", "\x1b\x1b[200~ab\x1b[201~", 0, "\x1b"},
      {"Alt with Right", "\x1b\x1b[C", 0, right},
      {"Alt with F5", "\x1b\x1b[15~", 0, f5},
      {"Alt with an unknown key", "\x1b\x1b[2~", 0, ""},
  };
  for (const Case& c : cases) {
    for (bool byByte : {false, true}) {
      ResetKeyDecoder();
      int answers = 0;
      std::string keys;
      const std::size_t step = byByte ? 1 : c.Input.size();
      for (std::size_t at = 0; at < c.Input.size(); at += step) {
        std::uint8_t out[64];
        DecodedInput got =
            DecodeInput(reinterpret_cast<const std::uint8_t*>(c.Input.data() + at),
                        static_cast<int>(std::min(step, c.Input.size() - at)), 0, out, sizeof out);
        answers += got.Answers;
        keys.append(reinterpret_cast<char*>(out), static_cast<std::size_t>(got.Count));
      }
      EXPECT_EQ(answers, c.Answers) << c.Name << (byByte ? ", byte by byte" : "");
      EXPECT_EQ(keys, c.Keys) << c.Name << (byByte ? ", byte by byte" : "");
    }
  }
}

const std::string Probe =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[?2;4;0S\x1b[?2;1;0S\x1b[c";
const std::string Vt340 = "\x1b[?63;1;2;4;6;9;15;16;22;28c";
const std::string SixelStart = "\x1bP9;1;0q";

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    count++;
  return count;
}

// What the screen wrote after its start-up questions (all of it without
// them).
std::string AfterProbe(const std::string& out) {
  std::size_t asked = out.find(Probe);
  return asked == std::string::npos ? out : out.substr(asked + Probe.size());
}

// A terminal that answered at start-up gets each frame with a question
// after it, and no more than two frames before an answer comes; one that
// did not answer gets every frame at once and no question. A renderer
// forced on the command line asks the device attributes alone, without
// waiting: answered, it is paced from then as the others; unanswered, it
// gets every frame at once.
TEST(PacedScreen, FramesWaitForTheTerminalsAnswer) {
  struct Case {
    const char* Name;
    std::vector<std::string> Words;
    std::vector<std::pair<std::string, long>> Input; // pieces, each at its time
    int Images;                                      // sixel images written
    int Questions;
  };
  std::vector<std::pair<std::string, long>> answered = {{Vt340, 0}};
  for (long at = 100; at <= 1000; at += 50)
    answered.push_back({Vt340, at});
  const Case cases[] = {
      {"never answered again", {"--frames=8"}, {{Vt340, 0}}, 2, 2},
      {"answered every 50 ms", {"--frames=8"}, answered, 8, 8},
      {"forced, answered once", {"--screen=sixel", "--frames=8"}, {{Vt340, 0}}, 2, 3},
      {"forced, never answered", {"--screen=sixel", "--frames=8"}, {}, 8, 1},
  };
  for (const Case& c : cases) {
    TestSetTerminal(80, 24, 9, 18, true);
    for (const auto& [bytes, at] : c.Input)
      TestSendInput(bytes, at);
    RunResult r = TestRunProgram(c.Words);
    TestSetTerminal(0, 0, 0, 0, true);
    EXPECT_EQ(r.Code, 0) << c.Name;
    std::string shown = AfterProbe(r.Out);
    EXPECT_EQ(Count(shown, SixelStart), c.Images) << c.Name;
    EXPECT_EQ(Count(shown, "\x1b[c"), c.Questions) << c.Name;
  }
  // A terminal without an answer at start-up: braille, every frame at once.
  TestSetTerminal(80, 24, 9, 18, true);
  RunResult r = TestRunProgram({"--frames=8"});
  TestSetTerminal(0, 0, 0, 0, true);
  std::string shown = AfterProbe(r.Out);
  EXPECT_EQ(Count(shown, SyncBegin), 8);
  EXPECT_EQ(Count(shown, "\x1b[c"), 0);
}

// mlterm, shown iTerm2 images, answers each frame's question a few
// milliseconds after it is written: an Esc pressed while the picture spins
// mostly comes just before such an answer, and must end the view at once
// all the same, as one that comes alone does.
TEST(PacedScreen, AnEscJustBeforeAnAnswerEndsTheView) {
  const std::string mlterm = "\x1b[?63;1;2;3;4;6;7;15;18;22;29c";
  struct Case {
    const char* Name;
    long EscAt;
    long AnswersUntil;  // an answer every 50 ms from 100 ms, up to this time
    bool EscWithAnswer; // the Esc in the same read as the answer at EscAt
  };
  const Case cases[] = {
      {"the answer 3 ms after the Esc", 497, 3000, false},
      {"the Esc and the answer in one read", 500, 3000, true},
      {"the Esc alone", 500, 400, false},
  };
  for (const Case& c : cases) {
    TestSetEnvironment({{"TERM", "mlterm"}});
    TestSetTerminal(40, 12, 8, 16, true);
    TestSendInput(mlterm, 0);
    for (long at = 100; at <= c.AnswersUntil; at += 50) {
      if (c.EscWithAnswer && at == c.EscAt)
        TestSendInput("\x1b" + mlterm, at);
      else
        TestSendInput(mlterm, at);
      if (!c.EscWithAnswer && at < c.EscAt && c.EscAt < at + 50)
        TestSendInput("\x1b", c.EscAt);
    }
    if (c.EscAt > c.AnswersUntil)
      TestSendInput("\x1b", c.EscAt);
    RunResult r = TestRunProgram({"--frames=60"});
    TestSetTerminal(0, 0, 0, 0, true);
    TestSetEnvironment({});
    EXPECT_EQ(r.Code, 0) << c.Name;
    std::string shown = AfterProbe(r.Out);
    int images = Count(shown, "\x1b]1337;File=");
    // About ten frames by half a second, at 20 a second: not the 60 that
    // the run would show were the Esc lost.
    EXPECT_GE(images, 5) << c.Name;
    EXPECT_LE(images, 13) << c.Name;
  }
}

// A picture that stands still (Right takes the spin to Speed 0) is not
// written again, in any renderer: twice the frames write no more pictures.
TEST(PacedScreen, AnUnchangedPictureIsNotWrittenAgain) {
  struct Case {
    const char* Screen;
    const char* Image; // what begins each picture written
  };
  const Case cases[] = {
      {"--screen=braille", SyncBegin},
      {"--screen=sixel", "\x1bP9;1;0q"},
      {"--screen=kitty", "\x1b_Ga=T,f=100"},
  };
  for (const Case& c : cases) {
    int pictures[2] = {};
    for (int frames : {6, 12}) {
      TestSetTerminal(80, 24, 9, 18, true);
      TestSendInput("\x1b[C");
      RunResult r = TestRunProgram({c.Screen, "--frames=" + std::to_string(frames)});
      TestSetTerminal(0, 0, 0, 0, true);
      EXPECT_EQ(r.Code, 0) << c.Screen;
      pictures[frames / 12] = Count(r.Out, c.Image);
    }
    EXPECT_GE(pictures[0], 1) << c.Screen;
    EXPECT_LE(pictures[0], 3) << c.Screen;
    EXPECT_EQ(pictures[1], pictures[0]) << c.Screen;
  }
}

} // namespace

namespace {

// Two frames that differ in a few rows of the picture: the second, written
// with only its changed bands, painted over the first as the terminal does
// (the unpainted pixels keep what they showed), is the second written whole;
// and it is much smaller. Sizes that scale the picture up, down and by odd
// steps, and changes at its top and bottom edges.
TEST(RenderSixel, OnlyTheChangedBandsAreWritten) {
  struct Case {
    int Width, Height;
    int FirstRow, LastRow; // of the picture (of 192) that change
  };
  const Case cases[] = {
      {720, 396, 50, 53}, {720, 396, 5, 5},     {640, 192, 100, 100},
      {320, 96, 0, 3},    {333, 101, 188, 191}, {1440, 864, 120, 130},
  };
  Pixels first, second;
  for (int y = 0; y < PictureRows; y += 3)
    for (int x = y % 7; x < DisplayWidth; x += 11)
      first.insert({x, y});
  for (const Case& c : cases) {
    std::string what = std::to_string(c.Width) + " x " + std::to_string(c.Height);
    second = first;
    bool changed[PictureRows] = {};
    for (int y = c.FirstRow; y <= c.LastRow; y++) {
      changed[y] = true;
      for (int x = 0; x < DisplayWidth; x++)
        if (!second.erase({x, y}) && x % 5 == 0)
          second.insert({x, y});
    }
    Display a = DisplayOf(first), b = DisplayOf(second);
    std::string full, whole, part;
    RenderSixel(a.data(), c.Width, c.Height, full);
    RenderSixel(b.data(), c.Width, c.Height, whole);
    RenderSixel(b.data(), c.Width, c.Height, part, changed);
    SixelImage shown, expected, over;
    ASSERT_TRUE(DecodeSixel(full, shown)) << what;
    ASSERT_TRUE(DecodeSixel(whole, expected)) << what;
    ASSERT_TRUE(DecodeSixel(part, over)) << what;
    EXPECT_EQ(over.Painted, 0) << what;
    for (int y = 0; y < c.Height; y++)
      for (int x = 0; x < c.Width; x++)
        if (over.Pixels[y][x] >= 0)
          shown.Pixels[y][x] = over.Pixels[y][x];
    int wrong = 0;
    for (int y = 0; y < c.Height; y++)
      for (int x = 0; x < c.Width; x++)
        if (shown.Pixels[y][x] != expected.Pixels[y][x] && wrong++ == 0)
          ADD_FAILURE() << what << ": pixel " << x << ", " << y << " is " << shown.Pixels[y][x];
    EXPECT_EQ(wrong, 0) << what;
    EXPECT_LT(part.size() * 4, whole.size()) << what;
  }
}

} // namespace
