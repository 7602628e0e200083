// The terminal screen on a fake terminal: what it writes, the keys it reads,
// and the terminal put back on every way out.

#include "app/app.h"
#include "display/display_internal.h"
#include "platform/screens/screen.h"
#include "tests/test_host.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const std::string Enter = "\x1b[?1049h";
const std::string Leave = "\x1b[?1049l";

struct TerminalRun {
  RunResult Result;
  std::string Screen; // what went to the terminal after the banner and countdown
};

TerminalRun OnTerminal(const std::vector<std::string>& words, const std::string& input = "",
                       int columns = 160, int rows = 50, bool utf8 = true) {
  TestSetTerminal(columns, rows, 0, 0, utf8);
  TestSendInput(input);
  TerminalRun run;
  run.Result = TestRunProgram(words);
  std::size_t enter = run.Result.Out.find(Enter);
  if (enter != std::string::npos)
    run.Screen = run.Result.Out.substr(enter);
  TestSetTerminal(0, 0, 0, 0, true);
  return run;
}

TEST(TerminalScreen, ShowsThePictureAndPutsTheTerminalBack) {
  TerminalRun run = OnTerminal({"--screen=braille", "--frames=3"});
  EXPECT_EQ(run.Result.Code, 0) << run.Result.Err;
  ASSERT_FALSE(run.Screen.empty());
  EXPECT_FALSE(TestRawMode());
  // Left once, at the very end.
  EXPECT_EQ(run.Screen.find(Leave), run.Screen.size() - Leave.size());
  EXPECT_NE(run.Screen.find("\x1b[?25h"), std::string::npos); // the cursor shown again
  // The status line stands on the bottom row as text, with real arrows.
  EXPECT_NE(run.Screen.find("\x1b[50;1H\x1b[0m\x1b[KeXit \xe2\x86\x90\xe2\x86\x92rot "
                            "\xe2\x86\x91\xe2\x86\x93"
                            "elev(20) PgUp/Dn exag(1.0) x 0.30 y 0.20 sz 1.00 f -0.13/0.25"),
            std::string::npos);
  // Braille cells were drawn.
  EXPECT_NE(run.Screen.find("\xe2\xa0"), std::string::npos);
}

TEST(TerminalScreen, ReadsTheKeysTheTerminalSends) {
  struct Case {
    const char* Input;
    int Elevation;
    int Tenths;
    int Speed;
  };
  const Case cases[] = {
      {"\x1b[A", 25, 10, 1},                   // Up, CSI form
      {"\x1bOB", 15, 10, 1},                   // Down, SS3 form
      {"\x1b[5~", 20, 15, 1},                  // PgUp
      {"\x1b[1;5D", 20, 10, 2},                // Left with a modifier
      {"\x1b[200~\x1b[A\x1b[201~", 20, 10, 1}, // pasted: no key
  };
  for (const Case& c : cases) {
    TerminalRun run = OnTerminal({"--screen=braille", "--frames=4"}, c.Input);
    EXPECT_EQ(run.Result.Code, 0) << run.Result.Err;
    EXPECT_EQ(LastViewState().Elevation, c.Elevation) << c.Input + 1;
    EXPECT_EQ(LastViewState().ExaggerationTenths, c.Tenths) << c.Input + 1;
    EXPECT_EQ(LastViewState().Speed, c.Speed) << c.Input + 1;
  }
}

// The mouse, reported while a button is held, turns the surface and raises
// the eye; the reports are asked for on the way in and switched off on the
// way out, also after the break key.
TEST(TerminalScreen, TheMouseDragsAndTurnsTheWheel) {
  // 160 x 50 cells: the picture stands on 136 x 49 of them, so 17 cells
  // across are 80 pixels, ten steps; 3 rows down are 11 rows, two steps.
  TerminalRun run = OnTerminal({"--screen=braille", "--frames=2"},
                               "\x1b[<0;20;20M\x1b[<32;37;23M\x1b[<0;37;23m\x1b[<64;1;1M");
  EXPECT_EQ(run.Result.Code, 0) << run.Result.Err;
  const ViewState& s = LastViewState();
  EXPECT_EQ(s.Speed, 0);
  EXPECT_EQ(18 * s.Quadrant + s.AngleStep, 18 + 4 - 10);
  EXPECT_EQ(s.Elevation, 10);
  EXPECT_EQ(s.ExaggerationTenths, 15);
  const std::string mouseOn = "\x1b[?1002h\x1b[?1006h", mouseOff = "\x1b[?1006l\x1b[?1002l";
  EXPECT_NE(run.Screen.find(mouseOn), std::string::npos);
  EXPECT_GT(run.Screen.rfind(mouseOff), run.Screen.rfind(mouseOn));
  run = OnTerminal({"--screen=braille", "--frames=1000"}, "\x03");
  EXPECT_EQ(run.Result.Code, 255);
  EXPECT_GT(run.Result.Out.rfind(mouseOff), run.Result.Out.rfind(mouseOn));
}

TEST(TerminalScreen, EndsByEscXAndTheBreakKey) {
  // A lone Esc is the Esc key once the short wait for more has passed.
  TerminalRun run = OnTerminal({"--screen=braille", "--frames=1000"}, "\x1b");
  EXPECT_EQ(run.Result.Code, 0);
  EXPECT_LT(LastViewState().AngleStep + 18 * LastViewState().Quadrant, 18 + 4 + 10);
  run = OnTerminal({"--screen=braille", "--frames=1000"}, "x");
  EXPECT_EQ(run.Result.Code, 0);
  EXPECT_EQ(LastViewState().AngleStep, 5);
  // Ctrl-C: the terminal is put back first, then "^C" and status 255.
  run = OnTerminal({"--screen=braille", "--frames=1000"}, "\x03");
  EXPECT_EQ(run.Result.Code, 255);
  EXPECT_FALSE(TestRawMode());
  std::size_t leave = run.Result.Out.rfind(Leave);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_EQ(run.Result.Out.substr(leave + Leave.size()), "^C\r\n");
}

// A paste whose end never comes holds nothing for ever: Ctrl-C inside it
// ends the program, and after a second without a byte the keys act again.
TEST(TerminalScreen, APasteWithoutItsEndHoldsNoKeys) {
  TestSetTerminal(160, 50, 0, 0, true);
  TestSendInput("\x1b[200~pasted text", 0);
  TestSendInput("\x1b[A", 1500);
  RunResult r = TestRunProgram({"--screen=braille", "--frames=60"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(LastViewState().Elevation, 25);

  TestSetTerminal(160, 50, 0, 0, true);
  TestSendInput("\x1b[200~pasted", 0);
  TestSendInput("\x03", 100);
  r = TestRunProgram({"--screen=braille", "--frames=1000"});
  TestSetTerminal(0, 0, 0, 0, true);
  EXPECT_EQ(r.Code, 255);
  EXPECT_FALSE(TestRawMode());
  std::size_t leave = r.Out.rfind(Leave);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_EQ(r.Out.substr(leave + Leave.size()), "^C\r\n");
}

TEST(TerminalScreen, KeysInLaterFramesAndARuntimeErrorAfterTheTerminalIsBack) {
  // One key acts per frame; at 20 frames a second a frame lasts 50 ms.
  TestSetTerminal(160, 50, 0, 0, true);
  TestSendInput("\x1b[5~", 0);
  TestSendInput("\x1b[5~", 500); // the rebuild at 2.0 overflows
  RunResult r = TestRunProgram({"--screen=braille", "--frames=40", "10^308*x"});
  TestSetTerminal(0, 0, 0, 0, true);
  EXPECT_EQ(r.Code, 205);
  EXPECT_FALSE(TestRawMode());
  std::size_t leave = r.Out.rfind(Leave);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_EQ(r.Out.substr(leave + Leave.size()), "Runtime error 205\r\n");
}

TEST(TerminalScreen, SmallAndPlainTerminals) {
  TerminalRun run = OnTerminal({"--screen=braille", "--frames=2"}, "", 12, 3);
  EXPECT_EQ(run.Result.Code, 0);
  EXPECT_NE(run.Screen.find("too small"), std::string::npos);
  run = OnTerminal({"--screen=braille", "--frames=2"}, "", 80, 25, false);
  EXPECT_EQ(run.Result.Code, 0);
  for (char c : run.Screen)
    ASSERT_LT(static_cast<unsigned char>(c), 128) << "a byte outside ASCII";
  EXPECT_NE(run.Screen.find("eXit <>rot ^v"), std::string::npos);
}

TEST(TerminalScreen, ForcedGraphicsRenderers) {
  TerminalRun run = OnTerminal({"--screen=sixel", "--frames=2"});
  EXPECT_EQ(run.Result.Code, 0);
  EXPECT_NE(run.Screen.find("\x1bP9;1;0q"), std::string::npos);
  EXPECT_EQ(run.Screen.find("\x1b_G"), std::string::npos);
  run = OnTerminal({"--screen=kitty", "--frames=2"});
  EXPECT_EQ(run.Result.Code, 0);
  EXPECT_NE(run.Screen.find("\x1b_Ga=T,f=100"), std::string::npos);
  // Leaving deletes the images before the alternate screen goes.
  EXPECT_NE(run.Screen.find("\x1b_Ga=d,d=A,q=2\x1b\\"), std::string::npos);
  EXPECT_EQ(run.Screen.substr(run.Screen.size() - Leave.size()), Leave);
}

// Every synchronized update that is ended was begun: the way out ends none
// of its own once the frames are written whole.
TEST(TerminalScreen, EndsOnlyTheUpdatesItBegan) {
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      n++;
    return n;
  };
  for (const char* screen : {"--screen=braille", "--screen=sixel", "--screen=kitty"}) {
    TerminalRun run = OnTerminal({screen, "--frames=3"});
    EXPECT_EQ(run.Result.Code, 0) << screen;
    EXPECT_GT(count(run.Screen, "\x1b[?2026h"), 0) << screen;
    EXPECT_EQ(count(run.Screen, "\x1b[?2026h"), count(run.Screen, "\x1b[?2026l")) << screen;
  }
}

// Keys typed while the terminal is asked what it can show are read after its
// answers: they act once the screen is up, and Ctrl-C ends the program.
TEST(TerminalScreen, KeysTypedWhileTheTerminalIsAskedAct) {
  struct Case {
    const char* Name;
    std::string Before, Answer; // typed at once; answered 20 ms later
    int Code;
    const char* Shown; // what the screen draws with
    int Elevation, Tenths;
  };
  const std::string kitty = "\x1b_Gi=31;OK\x1b\\", sixel = "\x1b[6;16;8t\x1b[?62;4c";
  const Case cases[] = {
      {"pgup, then kitty", "\x1b[5~", kitty + "\x1b[?62c", 0, "\x1b_Ga=T", 20, 15},
      {"up after sixel", "", sixel + "\x1b[A", 0, "\x1bP9;1;0q", 25, 10},
      {"no answer", "\x1b[B", "", 0, "\xe2\xa0", 15, 10},
      {"esc", "\x1b", kitty, 0, "\x1b_Ga=T", 20, 10},
      {"ctrl-c", "\x03", "", 255, nullptr, 20, 10},
  };
  for (const Case& c : cases) {
    TestSetTerminal(160, 50, 0, 0, true);
    TestSendInput(c.Before, 0);
    TestSendInput(c.Answer, 20);
    RunResult r = TestRunProgram({"--frames=30"});
    TestSetTerminal(0, 0, 0, 0, true);
    EXPECT_EQ(r.Code, c.Code) << c.Name;
    EXPECT_FALSE(TestRawMode()) << c.Name;
    std::size_t leave = r.Out.rfind(Leave);
    ASSERT_NE(leave, std::string::npos) << c.Name;
    if (c.Code == 255) {
      EXPECT_EQ(r.Out.substr(leave + Leave.size()), "^C\r\n") << c.Name;
      continue;
    }
    EXPECT_NE(r.Out.find(c.Shown), std::string::npos) << c.Name;
    const ViewState& s = LastViewState();
    EXPECT_EQ(s.Elevation, c.Elevation) << c.Name;
    EXPECT_EQ(s.ExaggerationTenths, c.Tenths) << c.Name;
    if (std::string(c.Name) == "esc") {
      EXPECT_LT(s.AngleStep + 18 * s.Quadrant, 18 + 4 + 10) << c.Name << ": ended at once";
    }
  }
}

// The screen keeps 512 key bytes that wait to be read; beyond them keys are
// lost whole, never the scan code of an extended key without its 0.
TEST(TerminalScreen, AFullKeyBufferLosesWholeKeys) {
  TestSetTerminal(80, 25, 0, 0, true);
  TestSendInput(std::string(511, 'a') + "\x1b[Ab", 0); // the Up key finds one byte free
  TestSendInput("\x1b[B", 100);
  std::string keys;
  bool started = false;
  TestRun([&] {
    const char* note = nullptr;
    started = BrailleScreen.Start(&note);
    for (int i = 0; i < 4; i++)
      BrailleScreen.KeyWaiting(); // each look reads one piece of up to 256 bytes
    while (BrailleScreen.KeyWaiting())
      keys += static_cast<char>(BrailleScreen.NextKey());
    keys += static_cast<char>(BrailleScreen.NextKey()); // waits for the Down key
    keys += static_cast<char>(BrailleScreen.NextKey());
    BrailleScreen.Close();
  });
  TestSetTerminal(0, 0, 0, 0, true);
  EXPECT_TRUE(started);
  EXPECT_FALSE(TestRawMode());
  const std::string down = {'\0', 80};
  ASSERT_EQ(keys.size(), 514u);
  EXPECT_EQ(keys.find_first_not_of('a'), 511u);
  EXPECT_EQ(keys.substr(511), "b" + down);
}

TEST(TerminalScreen, AutoAsksTheTerminalAndFallsBackToBraille) {
  TerminalRun run = OnTerminal({"--frames=2"});
  EXPECT_EQ(run.Result.Code, 0);
  EXPECT_NE(run.Screen.find("\x1b_Gi=31,s=1,v=1,a=q"), std::string::npos);
  EXPECT_NE(run.Screen.find("\x1b[c"), std::string::npos);
  EXPECT_NE(run.Screen.find("\xe2\xa0"), std::string::npos);
}

// The renderer that a run's output shows: kitty's image commands, a sixel
// image, or braille cells alone.
std::string RendererShown(const std::string& screen) {
  bool kitty = screen.find("\x1b_Ga=T,f=100") != std::string::npos;
  bool sixel = screen.find("\x1bP9;1;0q") != std::string::npos;
  bool braille = false;
  for (const char* cells : {"\xe2\xa0", "\xe2\xa1", "\xe2\xa2", "\xe2\xa3"})
    braille = braille || screen.find(cells) != std::string::npos;
  if (kitty + sixel + braille != 1)
    return "mixed or none";
  return kitty ? "kitty" : sixel ? "sixel" : "braille";
}

// The start-up questions: XTVERSION, kitty's graphics query, the cell size,
// the two sixel graphic sizes, the device attributes.
const char KittyQuery[] = "\x1b[>0q\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[?2;4;0S"
                          "\x1b[?2;1;0S\x1b[c";

// Auto asks the terminal and takes what it answers as real terminals answer:
// the graphics query's reply, the cell size, the device attributes last.
TEST(TerminalScreen, AutoChoosesByTheTerminalsAnswer) {
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, long>> Answer; // pieces, each at its time
    const char* Renderer;
    const char* Placement; // kitty's: the cells the image stands on
  };
  const Case cases[] = {
      {"xterm as a VT340", {{"\x1b[?63;1;2;4;6;9;15;16;22;28c", 0}}, "sixel", ""},
      {"xterm, the answer in two reads",
       {{"\x1b[?63;1;2;4;6;9", 20}, {";15;16;22;28c", 30}},
       "sixel",
       ""},
      {"sixel as the last attribute", {{"\x1b[?62;4c", 0}}, "sixel", ""},
      {"kitty",
       {{"\x1b_Gi=31;OK\x1b\\", 0}, {"\x1b[6;18;8t", 1}, {"\x1b[?62;c", 2}},
       "kitty",
       // 18 by 8 pixels a cell: 49 rows of 4:3 are 153 columns wide.
       ",c=153,r=49,"},
      {"kitty, all in one read", {{"\x1b_Gi=31;OK\x1b\\\x1b[?62;c", 0}}, "kitty", ",c=136,r=49,"},
      {"a VT220 without sixel", {{"\x1b[?62;22c", 0}}, "braille", ""},
      {"a VT100", {{"\x1b[?1;2c", 0}}, "braille", ""},
      {"attribute 14, not 4", {{"\x1b[?64;14;22c", 0}}, "braille", ""},
      {"a graphics reply with an error",
       {{"\x1b_Gi=31;ENOENT\x1b\\\x1b[?62;22c", 0}},
       "braille",
       ""},
      {"a graphics reply for another image",
       {{"\x1b_Gi=32;OK\x1b\\\x1b[?62;22c", 0}},
       "braille",
       ""},
      {"attributes broken by a letter", {{"\x1b[?62;4a;22c", 0}}, "braille", ""},
      // A cell size that is no size is not taken: the cell is then twice as
      // high as it is wide.
      {"kitty, a cell of no height",
       {{"\x1b_Gi=31;OK\x1b\\\x1b[6;0;8t\x1b[?62;c", 0}},
       "kitty",
       ",c=136,r=49,"},
      {"kitty, a cell beyond reason",
       {{"\x1b_Gi=31;OK\x1b\\\x1b[6;1000;8t\x1b[?62;c", 0}},
       "kitty",
       ",c=136,r=49,"},
      {"kitty, a cell size of one number",
       {{"\x1b_Gi=31;OK\x1b\\\x1b[6;18t\x1b[?62;c", 0}},
       "kitty",
       ",c=136,r=49,"},
      // The answers are waited for 300 ms from the question, and no longer
      // than the device attributes, which come last.
      {"kitty just in time", {{"\x1b_Gi=31;OK\x1b\\", 295}}, "kitty", ",c=136,r=49,"},
      {"kitty too late", {{"\x1b_Gi=31;OK\x1b\\\x1b[?62;c", 305}}, "braille", ""},
      {"kitty after the attributes",
       {{"\x1b[?62;c", 0}, {"\x1b_Gi=31;OK\x1b\\", 5}},
       "braille",
       ""},
      {"no answer at all", {}, "braille", ""},
  };
  for (const Case& c : cases) {
    TestSetTerminal(160, 50, 0, 0, true);
    for (const auto& [bytes, at] : c.Answer)
      TestSendInput(bytes, at);
    RunResult r = TestRunProgram({"--frames=2"});
    TestSetTerminal(0, 0, 0, 0, true);
    EXPECT_EQ(r.Code, 0) << c.Name;
    std::size_t asked = r.Out.find(KittyQuery);
    ASSERT_NE(asked, std::string::npos) << c.Name;
    std::string shown = r.Out.substr(asked);
    EXPECT_EQ(RendererShown(shown), c.Renderer) << c.Name;
    if (*c.Placement != 0) {
      EXPECT_NE(shown.find(c.Placement), std::string::npos) << c.Name;
    }
    // The answer is not taken for keys.
    EXPECT_EQ(LastViewState().Elevation, 20) << c.Name;
    EXPECT_EQ(LastViewState().ExaggerationTenths, 10) << c.Name;
    EXPECT_EQ(LastViewState().Speed, 1) << c.Name;
  }
}

// Inside screen (by STY or TERM) the terminal is not asked: braille, unless
// a renderer is forced. Inside tmux (by TMUX or TERM) the terminal outside
// it is asked through tmux, after tmux's own device attributes; the answer
// here is tmux's, and nothing else comes, as when tmux's passthrough is off:
// braille. The terminal here would answer as xterm does, with sixel.
TEST(TerminalScreen, AutoInsideScreenIsBrailleUnaskedAndInsideTmuxAsksThroughIt) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> Environment;
    const char* Screen;
    bool Asks;
    const char* Renderer;
  };
  const Case cases[] = {
      {{}, "auto", true, "sixel"},
      {{{"TERM", "xterm-256color"}}, "auto", true, "sixel"},
      {{{"TMUX", "/tmp/tmux-1000/default,4242,0"}, {"TERM", "xterm-256color"}},
       "auto",
       true,
       "braille"},
      {{{"STY", "4242.pts-3.host"}}, "auto", false, "braille"},
      {{{"TERM", "screen"}}, "auto", false, "braille"},
      {{{"TERM", "screen.xterm-256color"}}, "auto", false, "braille"},
      {{{"TERM", "tmux-256color"}}, "auto", true, "braille"},
      {{{"TMUX", "/tmp/tmux-1000/default,4242,0"}}, "sixel", false, "sixel"},
      // TERM=dumb takes no escape sequences: the terminal screen forced is
      // braille without asking; what is forced by name still draws.
      {{{"TERM", "dumb"}}, "terminal", false, "braille"},
      {{{"TERM", "dumb"}}, "braille", false, "braille"},
      {{{"TERM", "dumb"}}, "sixel", false, "sixel"},
  };
  for (const Case& c : cases) {
    std::string name = c.Environment.empty() ? "nothing" : c.Environment[0].second;
    TestSetEnvironment(c.Environment);
    TestSetTerminal(160, 50, 0, 0, true);
    TestSendInput("\x1b[?63;1;2;4;6;9;15;16;22;28c");
    RunResult r = TestRunProgram({"--screen=" + std::string(c.Screen), "--frames=2"});
    TestSetTerminal(0, 0, 0, 0, true);
    TestSetEnvironment({});
    EXPECT_EQ(r.Code, 0) << name;
    EXPECT_EQ(r.Out.find("\x1b[c") != std::string::npos, c.Asks) << name;
    std::size_t enter = r.Out.find(Enter);
    ASSERT_NE(enter, std::string::npos) << name;
    EXPECT_EQ(RendererShown(r.Out.substr(enter)), c.Renderer) << name;
  }
}

// Auto does not choose a terminal that declared it takes no escape
// sequences: it takes the window (here the tests' stand-in for it), and the
// terminal gets no byte of any sequence.
TEST(TerminalScreen, AutoOnADumbTerminalTakesTheWindow) {
  TestSetEnvironment({{"TERM", "dumb"}});
  TestSetTerminal(160, 50, 0, 0, true);
  RunResult r = TestRunProgram({"--frames=2", "x"});
  TestSetTerminal(0, 0, 0, 0, true);
  TestSetEnvironment({});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out.find('\x1b'), std::string::npos) << r.Out;
  EXPECT_FALSE(TestRawMode());
}

// How often the text occurs in the bytes.
int Count(const std::string& bytes, const std::string& text) {
  int n = 0;
  for (std::size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1))
    n++;
  return n;
}

// Job control: a stop puts the terminal back (the restore bytes, raw mode
// off); the continue enters raw mode and the modes of the way in again and
// draws the whole picture anew, the unchanged status line with it; the keys
// act after it. The suspend key is the terminal's own, and only outside a
// paste.
TEST(TerminalScreen, AStopPutsTheTerminalBackAndTheContinueDrawsItAllAgain) {
  struct Case {
    const char* Name;
    int SuspendKey;
    std::string Input;
    long StopAt; // a stop from outside, -1: none
    int Stops;
  };
  const Case cases[] = {
      {"Ctrl-Z", 26, "\x1a", -1, 1},
      {"the terminal's own suspend key", 25, "\x19", -1, 1},
      {"Ctrl-Z where the terminal gives it no meaning", -1, "\x1a", -1, 0},
      {"another key where Ctrl-Z suspends", 25, "\x1a", -1, 0},
      {"Ctrl-Z inside a paste", 26, "\x1b[200~\x1a\x1b[201~", -1, 0},
      {"a stop from outside", -1, "", 300, 1},
  };
  const std::string status = "\x1b[50;1H\x1b[0m\x1b[KeXit";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TestSetTerminal(160, 50, 0, 0, true);
    TestSetSuspendKey(c.SuspendKey);
    TestStopAt(c.StopAt);
    TestSendInput(c.Input, 200);
    TestSendInput("\x1b[A", 800);
    RunResult r = TestRunProgram({"--screen=braille", "--frames=30", "x"});
    int stops = TestStops();
    TestSetTerminal(0, 0, 0, 0, true);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(stops, c.Stops);
    EXPECT_FALSE(TestRawMode());
    EXPECT_EQ(LastViewState().Elevation, 25);
    std::size_t first = r.Out.find(Enter);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(Count(r.Out, Enter), 1 + c.Stops);
    EXPECT_EQ(Count(r.Out, Leave), 1 + c.Stops);
    EXPECT_EQ(Count(r.Out, status), 2 + c.Stops); // the first, after Up, after each stop
    if (c.Stops == 0)
      continue;
    std::size_t second = r.Out.find(Enter, first + 1);
    ASSERT_NE(second, std::string::npos);
    std::size_t left = r.Out.find(Leave, first);
    EXPECT_LT(left, second);
    // The whole picture after the continue: every cell the first frame drew.
    std::string before = r.Out.substr(first, left - first);
    std::string after = r.Out.substr(second);
    EXPECT_GE(Count(after, "\xe2\xa0") + Count(after, "\xe2\xa1") + Count(after, "\xe2\xa2") +
                  Count(after, "\xe2\xa3"),
              Count(before, "\xe2\xa0") + Count(before, "\xe2\xa1") + Count(before, "\xe2\xa2") +
                  Count(before, "\xe2\xa3"));
  }
}

} // namespace

namespace {

// A sixel image larger than the terminal's largest graphic would not show:
// the picture is fitted within what the terminal says, and a terminal that
// says nothing, or fails the question, keeps the fit to its cells.
TEST(TerminalScreen, SixelFitsTheLargestGraphicTheTerminalShows) {
  struct Case {
    const char* Name;
    std::string Graphic;
    bool Limited;
  };
  const Case cases[] = {
      {"xterm's default", "\x1b[?2;0;1000;1000S", true},
      {"no answer", "", false},
      {"a failure", "\x1b[?2;3;0S", false},
      {"a large limit", "\x1b[?2;0;16384;16384S", false},
  };
  for (const Case& c : cases) {
    // 140 x 45 cells of 9 x 18 pixels: fitted to the cells, the image would
    // be 119 x 43 cells, 1071 x 774 pixels.
    TestSetTerminal(140, 45, 9, 18, true);
    TestSendInput("\x1b[6;18;9t" + c.Graphic + "\x1b[?63;1;2;4;6;9;15;16;22;28c", 10);
    RunResult r = TestRunProgram({"--frames=2"});
    TestSetTerminal(0, 0, 0, 0, true);
    EXPECT_EQ(r.Code, 0) << c.Name;
    const std::string start = "\x1bP9;1;0q\"1;1;";
    std::size_t sixel = r.Out.find(start);
    ASSERT_NE(sixel, std::string::npos) << c.Name;
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(r.Out.c_str() + sixel + start.size(), "%d;%d", &width, &height), 2)
        << c.Name;
    if (c.Limited) {
      EXPECT_LE(width, 1000) << c.Name;
      EXPECT_LE(height, 1000) << c.Name;
      EXPECT_GE(width, 990) << c.Name << ": as large as fits";
    } else {
      EXPECT_EQ(width, 119 * 9) << c.Name;
      EXPECT_EQ(height, 43 * 18) << c.Name;
    }
  }
}

} // namespace

namespace {

// The raster sizes of the sixel images in a stretch of output, in order.
std::vector<std::pair<int, int>> SixelSizes(const std::string& out) {
  const std::string start = "\x1bP9;1;0q\"1;1;";
  std::vector<std::pair<int, int>> sizes;
  for (std::size_t at = out.find(start); at != std::string::npos; at = out.find(start, at + 1)) {
    int width = 0, height = 0;
    if (std::sscanf(out.c_str() + at + start.size(), "%d;%d", &width, &height) == 2)
      sizes.push_back({width, height});
  }
  return sizes;
}

// xterm answers what it shows now with the size of its window at the time
// of asking, and its maximum (1000 x 1000 by default) apart: a terminal that
// grows later shows the larger picture, up to the maximum. One that answers
// only what it shows now, or fails the maximum, is held to that.
TEST(TerminalScreen, SixelRefitsToTheLargestGraphicAfterTheTerminalGrows) {
  struct Case {
    const char* Name;
    std::string Graphics; // the answers, in the order of the questions
    std::pair<int, int> Grown;
  };
  // 80 x 24 cells of 6 x 13 pixels grow to 140 x 45: fitted to the cells
  // alone the image is 129 x 43 cells.
  const Case cases[] = {
      {"xterm", "\x1b[?2;0;1000;1000S\x1b[?2;0;480;312S", {129 * 6, 43 * 13}},
      {"a smaller maximum", "\x1b[?2;0;600;1000S\x1b[?2;0;480;312S", {100 * 6, 33 * 13}},
      {"no maximum", "\x1b[?2;0;480;312S", {72 * 6, 24 * 13}},
      {"the maximum fails", "\x1b[?2;3;0S\x1b[?2;0;480;312S", {72 * 6, 24 * 13}},
  };
  for (const Case& c : cases) {
    TestSetTerminal(80, 24, 6, 13, true);
    TestSendInput(c.Graphics + "\x1b[?63;1;2;4;6;9;15;16;22;28c", 10);
    std::string status(80, ' ');
    RunResult r = TestRun([&] {
      const char* note = nullptr;
      if (!TerminalScreen.Start(&note))
        return;
      TerminalScreen.Show(DisplayMemory, status.c_str());
      TestResizeTerminal(140, 45);
      TerminalScreen.Show(DisplayMemory, status.c_str());
      TerminalScreen.Close();
    });
    TestSetTerminal(0, 0, 0, 0, true);
    // The maximum is asked for first, then what is shown now.
    std::size_t maximum = r.Out.find("\x1b[?2;4;0S"), now = r.Out.find("\x1b[?2;1;0S");
    ASSERT_NE(maximum, std::string::npos) << c.Name;
    EXPECT_LT(maximum, now) << c.Name;
    std::vector<std::pair<int, int>> sizes = SixelSizes(r.Out);
    ASSERT_EQ(sizes.size(), 2u) << c.Name;
    EXPECT_EQ(sizes[0], std::make_pair(66 * 6, 22 * 13)) << c.Name;
    EXPECT_EQ(sizes[1], c.Grown) << c.Name;
  }
}

} // namespace

namespace {

// Between frames the cursor stands at the top left. xterm, made smaller,
// keeps the cursor's row on the screen by scrolling the rows above it into
// the lines it saves, and with them the shell's screen under the alternate
// one: a cursor left on the status row at the bottom cost the shell's top
// rows and filled the saved lines with the picture.
TEST(TerminalScreen, EveryFrameLeavesTheCursorAtTheTopLeft) {
  for (const char* screen : {"braille", "sixel", "kitty"}) {
    TerminalRun run = OnTerminal({"--screen=" + std::string(screen), "--frames=3"}, "", 80, 24);
    EXPECT_EQ(run.Result.Code, 0) << screen;
    // The last frame's update ends, and a move home follows it before the
    // way out.
    std::size_t leave = run.Screen.rfind("\x1b[?1006l");
    ASSERT_NE(leave, std::string::npos) << screen;
    std::size_t frameEnd = run.Screen.rfind("\x1b[?2026l", leave);
    std::size_t home = run.Screen.rfind("\x1b[H", leave);
    ASSERT_NE(frameEnd, std::string::npos) << screen;
    EXPECT_TRUE(home != std::string::npos && home > frameEnd)
        << screen << ": the last frame ends with " << run.Screen.substr(frameEnd, leave - frameEnd);
  }
}

} // namespace

namespace {

// The status line costs its bytes only when it changes: frames that show
// the same line do not write it again, on every renderer, and a key that
// changes it has it written once more.
TEST(TerminalScreen, AnUnchangedStatusLineIsNotWrittenAgain) {
  for (const char* screen : {"braille", "sixel", "kitty"}) {
    for (bool key : {false, true}) {
      TestSetTerminal(80, 24, 0, 0, true);
      if (key)
        TestSendInput("\x1b[A", 100);
      RunResult r = TestRunProgram({"--screen=" + std::string(screen), "--frames=8"});
      TestSetTerminal(0, 0, 0, 0, true);
      EXPECT_EQ(r.Code, 0) << screen;
      EXPECT_EQ(Count(r.Out, "\x1b[24;1H\x1b[0m\x1b[KeXit"), key ? 2 : 1)
          << screen << (key ? ", a key changed it" : "");
    }
  }
}

} // namespace

namespace {

// The way in writes its modes, then the questions (for auto all of them,
// for a renderer forced the device attributes alone), exactly, then clears
// the screen; and the picture stands centred on the rows above the
// status line, its first cell where the fit puts it.
TEST(TerminalScreen, TheWayInAndWhereThePictureStands) {
  const std::string enter = "\x1b[?1049h\x1b[?25l\x1b[?2004h\x1b[?1002h\x1b[?1006h\x1b[H\x1b[2J";
  const std::string clear = "\x1b[0m\x1b[H\x1b[2J";
  struct Case {
    const char* Screen;
    int Columns, Rows;
    std::string FirstMove; // of the first frame, after its update begins
  };
  const Case cases[] = {
      {"auto", 80, 24, "\x1b[1;9H"},                                           // 64 x 23 cells
      {"braille", 80, 24, "\x1b[1;9H"},    {"braille", 160, 50, "\x1b[1;13H"}, // 136 x 49
      {"braille", 300, 30, "\x1b[1;110H"},                                     // 81 x 29
      {"braille", 80, 60, "\x1b[16H"}, // 80 x 29, on rows 16 to 44 of 59
  };
  for (const Case& c : cases) {
    std::string what =
        std::string(c.Screen) + " " + std::to_string(c.Columns) + " x " + std::to_string(c.Rows);
    TerminalRun run =
        OnTerminal({"--screen=" + std::string(c.Screen), "--frames=1"}, "", c.Columns, c.Rows);
    EXPECT_EQ(run.Result.Code, 0) << what;
    std::string asked = std::string(c.Screen) == "auto" ? KittyQuery : "\x1b[c";
    EXPECT_EQ(
        run.Screen.substr(0, enter.size() + asked.size() + clear.size() + 8 + c.FirstMove.size()),
        enter + asked + clear + "\x1b[?2026h" + c.FirstMove)
        << what;
  }
}

} // namespace
