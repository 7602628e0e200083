// The terminal screen: the display memory shown in the terminal Ondra was
// started from, on the alternate screen in raw mode, with the status line as
// real text on the bottom row. Each frame goes out in one write.
//
// A terminal that answered the start-up questions is asked for its device
// attributes after each frame, and its answer says the frame has arrived: at
// most two frames are on their way at a time, so that a slow link with a deep
// buffer (SSH over a poor network) never holds more than that. A frame that
// comes while the link is busy waits, and a newer one takes its place.
//
// The answers also measure the link: where a frame of the picture at its full
// size would keep the link busy longer than a set share of a second (sixel on
// a large terminal over a slow link), the picture is drawn smaller, in the
// same shape and centred in its place, so that a key's frame never waits long
// behind the one on its way; it grows back once the link carries more.

#include "platform/screens/terminal.h"
#include "platform/host.h"
#include "platform/images/images.h"
#include "platform/internal.h"
#include "platform/screens/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace {

enum TerminalRenderer { AnyRenderer, BrailleRenderer, SixelRenderer, KittyRenderer, ItermRenderer };

// What the terminal answered to the questions of the start-up probe, each
// answer's text as it came (empty when none came), and what the choice of a
// renderer made of them; --probe prints them.
struct TerminalAnswers {
  bool Asked = false; // false: the terminal was not asked at all
  std::string Name;   // XTVERSION: its name and version
  std::string Kitty;  // the graphics query's reply: "OK", or its error
  int CellWidth = 0;  // pixels, 0 when unknown
  int CellHeight = 0;
  std::string Graphics[2]; // the sixel graphic answers, the largest first
  std::string Attributes;  // the primary device attributes' parameters
  TerminalRenderer Renderer = BrailleRenderer;
  std::string Reason; // why that renderer, in words
};

// The terminal screen's whole state. A start sets anew what it must; the
// terminal's size and the screen's buffers are kept from the last start.
struct TerminalData {
  TerminalRenderer Renderer = BrailleRenderer;
  bool Active = false;
  bool Utf8 = true;
  bool BreakPressed = false; // Ctrl-C came as a byte

  // Inside tmux, the images go to the terminal outside it through tmux's
  // passthrough (Image holds a frame's image until it is wrapped), and tmux
  // reports the pane's focus: regained, tmux has drawn the pane anew over the
  // picture, which is then drawn whole again.
  bool Passthrough = false;
  std::string Image;
  int FocusMatched = 0; // of the focus report ESC [ I, across reads
  bool FocusRegained = false;

  // The terminal and where the picture stands on it.
  int Columns = 80;
  int Rows = 24;
  int CellWidth = 0; // pixels, 0 when unknown
  int CellHeight = 0;
  // The largest sixel image the terminal shows, in pixels; 0 when unknown.
  int GraphicWidth = 0;
  int GraphicHeight = 0;
  int PictureColumn = 1;
  int PictureRow = 1;
  int PictureCellColumns = 0;
  int PictureCellRows = 0;
  // The place that the terminal gives the picture; it is drawn there at
  // Scale eighths of its size.
  int FullColumn = 1;
  int FullRow = 1;
  int FullColumns = 0;
  int FullRows = 0;
  int Scale = 8; // FullScale
  bool TooSmall = false;
  bool NoticeShown = false;

  // The drags in cells, summed since the start, and what of them has been
  // handed over in emulated pixels: the picture's 640 columns and 192 rows
  // stand on PictureCellColumns by PictureCellRows cells.
  long CellsAcross = 0, CellsDown = 0;
  long PixelsAcross = 0, PixelsDown = 0;

  std::string Frame;      // the bytes of one frame, written at once
  std::string LastStatus; // the status line as last written
  std::string StatusText; // the status line of this frame
  bool StatusValid = false;

  // The frame last shown, drawn again after the program continues from a stop.
  const std::uint8_t* LastDisplay = nullptr;
  const char* LastStatusRow = nullptr;

  // The picture's rows as last written by the sixel or kitty renderer, so
  // that an unchanged picture is not sent again.
  std::uint8_t LastPicture[PictureRows * DisplayRowBytes] = {};
  bool PictureKnown = false;
  bool RowChanged[PictureRows] = {}; // of this frame against the last written

  // Flow control: whether the terminal answers queries, the frames written
  // and not yet answered for and when the wait for each began (its write,
  // or the answer before it where that came later; the oldest first), how
  // long the last answer took from there, and the frame presented while the
  // link was busy (written once it is free).
  bool AnswersQueries = false;
  int InFlight = 0;
  long SentAt[2] = {};
  long AnswerMs = 0;
  // The start-up questions' answers still owed (two inside tmux, whose own
  // come first), and when they are due. A renderer chosen on the command
  // line asks the device attributes alone, and waits for no answer: one
  // that comes (Trial) turns the flow control on from then.
  int ProbeOwed = 0;
  long ProbeDueMs = 0;
  bool Trial = false;
  long TrialAskedAt = 0;

  // The link's measure, from the answers to the frames: each frame's bytes,
  // its picture's bytes, the share of the full place's rows it was drawn on,
  // and whether no other was on its way when it was written; the link's
  // milliseconds a byte (the answer's time less the round trip, over the
  // frame's bytes) of the last frames large enough to say, the newest last;
  // the round trip, the shortest answer yet (the start-up probe's first);
  // and the bytes of the picture at its full size, the largest of late (the
  // picture's bytes change as it turns), each frame's reckoned up from its
  // share.
  struct SentFrame {
    long Bytes;
    long ImageBytes;
    double Share;
    bool Alone;
  };
  SentFrame Sent[2] = {};
  double MsPerByte[3] = {};
  int Samples = 0;
  long ScaledAt = 0; // when the scale last changed
  long RoundTripMs = 0;
  double FullImageBytes = 0;
  const std::uint8_t* WaitingDisplay = nullptr;
  const char* WaitingStatusRow = nullptr;

  // Keys decoded from the terminal and not yet read.
  std::uint8_t Keys[512] = {};
  int KeyHead = 0;
  int KeyCount = 0;
};
TerminalData Term;

// The alternate screen, the cursor hidden, pastes marked, and the mouse
// reported while a button is held (SGR form); the leave bytes undo each, on
// every way out.
constexpr char EnterBytes[] = "\x1b[?1049h\x1b[?25l\x1b[?2004h\x1b[?1002h\x1b[?1006h\x1b[H\x1b[2J";
constexpr char LeaveModes[] = "\x1b[?1006l\x1b[?1002l\x1b[?2004l\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char EraseKittyImages[] = "\x1b_Ga=d,d=A,q=2\x1b\\";
constexpr char FocusOn[] = "\x1b[?1004h";
constexpr char FocusOff[] = "\x1b[?1004l";

// The bytes that put the terminal back on every way out: the kitty images
// taken away, the synchronized update that a frame being written has begun
// ended (and only then, since ending one that was never begun is an error to
// some terminals), both through tmux's passthrough where the images go that
// way, and the modes of the way in undone. Returns the count.
std::size_t RestoreBytes(bool midFrame, char (&bytes)[128]) {
  std::string outer;
  if (Term.Renderer == KittyRenderer)
    outer += EraseKittyImages;
  if (midFrame)
    outer += SyncEnd;
  std::string all;
  if (Term.Passthrough && !outer.empty())
    AppendTmuxPassthrough(outer, all);
  else
    all = outer;
  if (Term.Passthrough)
    all += FocusOff;
  all += LeaveModes;
  std::size_t count = std::min(all.size(), sizeof bytes);
  std::memcpy(bytes, all.data(), count);
  return count;
}

// The restore bytes follow what the terminal now shows.
void SetRestoreBytes(bool midFrame) {
  char bytes[128];
  HostSetRestoreBytes(bytes, RestoreBytes(midFrame, bytes));
}

void Append(const char* text) { Term.Frame += text; }

// Where a renderer's bytes go: into the frame, or inside tmux into Image,
// which SendImage then puts into the frame through the passthrough.
std::string& ImageOut() { return Term.Passthrough ? Term.Image : Term.Frame; }

void SendImage() {
  if (!Term.Image.empty())
    AppendTmuxPassthrough(Term.Image, Term.Frame);
  Term.Image.clear();
}

void AppendMove(int row, int column) {
  char move[32];
  std::snprintf(move, sizeof move, "\x1b[%d;%dH", row, column);
  Term.Frame += move;
}

// ---- Keys

// Keys beyond the room left are lost, as the decoder loses them: each whole,
// an extended key's 0 never kept without its scan code.
void PushKeys(const std::uint8_t* bytes, int count) {
  for (int i = 0; i < count;) {
    int size = bytes[i] == 0 && i + 1 < count ? 2 : 1;
    if (Term.KeyCount + size <= static_cast<int>(sizeof Term.Keys)) {
      for (int j = 0; j < size; j++)
        Term.Keys[(Term.KeyHead + Term.KeyCount++) % sizeof Term.Keys] = bytes[i + j];
    }
    i += size;
  }
}

// Notes tmux's report that the pane has the focus again (ESC [ I, which
// gives no key), however the reads cut it.
void WatchFocus(const std::uint8_t* bytes, int count) {
  static constexpr char Report[] = "\x1b[I";
  for (int i = 0; i < count; i++) {
    if (bytes[i] == Report[Term.FocusMatched])
      Term.FocusMatched++;
    else
      Term.FocusMatched = bytes[i] == '\x1b' ? 1 : 0;
    if (Term.FocusMatched == 3) {
      Term.FocusRegained = true;
      Term.FocusMatched = 0;
    }
  }
}

// A second frame goes on its way before the first has arrived only while
// the link answers a frame within SecondFrameMs: there it keeps the pace,
// and on a slower link it would only hold a key's effect back by a frame.
// An answer is waited for AnswerWaitMs before its frame is taken as arrived
// (a terminal that stopped answering still gets a frame every so often, and
// never a pile of them).
constexpr long SecondFrameMs = 150;
constexpr long AnswerWaitMs = 2000;

void MeasureLink(const TerminalData::SentFrame& frame, long answerMs);

// The answers still owed, and by when, handed to the host, which waits for
// them on every way out: the probe's by its deadline, a frame's by twice the
// last answer's time and a little more (until one has come, as long as the
// flow control waits for an answer).
void ShareOwedAnswers() {
  long due = Term.ProbeOwed > 0 ? Term.ProbeDueMs : 0;
  if (Term.InFlight > 0) {
    long wait = Term.AnswerMs > 0 ? std::min(2 * Term.AnswerMs + 200, AnswerWaitMs) : AnswerWaitMs;
    due = std::max(due, Term.SentAt[Term.InFlight - 1] + wait);
  }
  HostOweAnswers(Term.ProbeOwed + Term.InFlight, due);
}

// The oldest frame on its way has arrived (or is taken as arrived). The next
// one's wait starts now: the link may still have been carrying the frame
// before it.
void FrameArrived() {
  if (Term.InFlight == 0)
    return;
  long now = HostNowMs();
  Term.AnswerMs = now - Term.SentAt[0];
  MeasureLink(Term.Sent[0], Term.AnswerMs);
  Term.SentAt[0] = std::max(Term.SentAt[1], now);
  Term.Sent[0] = Term.Sent[1];
  Term.InFlight--;
  ShareOwedAnswers();
}

// An answer to the device attributes: the start-up probe's while it is
// owed (it may come after the probe stopped waiting), else a frame's.
void AnswerCame() {
  if (Term.ProbeOwed > 0) {
    Term.ProbeOwed--;
    if (Term.Trial) {
      Term.Trial = false;
      Term.AnswersQueries = true;
      Term.RoundTripMs = HostNowMs() - Term.TrialAskedAt;
    }
    ShareOwedAnswers();
  } else {
    FrameArrived();
  }
}

// Hands what one read gave (at most 256 bytes, which give fewer than 512 key
// bytes; none, for the wait of a sequence begun to run out) to the key
// decoder; each answer to the question after a frame says that frame has
// arrived.
void TakeInput(const std::uint8_t* bytes, int count) {
  if (Term.Passthrough)
    WatchFocus(bytes, count);
  std::uint8_t keys[512];
  DecodedInput got = DecodeInput(bytes, count, HostNowMs(), keys, sizeof keys);
  PushKeys(keys, got.Count);
  for (int i = 0; i < got.Answers; i++)
    AnswerCame();
  if (got.Break)
    Term.BreakPressed = true;
  if (got.Suspend)
    HostSuspend(); // the answers owed are dropped first; returns once continued
}

void Resume();

// Reads what the terminal sent, waiting up to timeoutMs for it.
void ReadTerminal(int timeoutMs) {
  if (HostTerminalContinued())
    Resume();
  std::uint8_t bytes[256];
  TakeInput(bytes, HostReadInput(bytes, sizeof bytes, timeoutMs));
}

// ---- Asking the terminal what it can show

// Inside GNU screen, which hands no images on: STY, or a terminal named
// screen outside tmux.
bool InsideScreen() {
  const char* term = HostEnv("TERM");
  return HostEnv("STY") != nullptr ||
         (HostEnv("TMUX") == nullptr && term != nullptr && std::strncmp(term, "screen", 6) == 0);
}

// Inside tmux, which hands on what its passthrough wraps: TMUX, or a
// terminal named tmux.
bool InsideTmux() {
  const char* term = HostEnv("TERM");
  return !InsideScreen() &&
         (HostEnv("TMUX") != nullptr || (term != nullptr && std::strncmp(term, "tmux", 4) == 0));
}

// The parameters of an answer ESC [ ? params final, the first such in the
// answers; false when there is none.
bool PrivateAnswer(const std::string& answers, char final, std::string& params) {
  for (std::size_t at = answers.find("\x1b[?"); at != std::string::npos;
       at = answers.find("\x1b[?", at + 1)) {
    std::size_t end = answers.find_first_not_of("0123456789;", at + 3);
    if (end != std::string::npos && answers[end] == final) {
      params = ";" + answers.substr(at + 3, end - at - 3) + ";";
      return true;
    }
  }
  return false;
}

// The parameters of every answer ESC [ ? params S, in the order they came,
// at most count of them.
int GraphicAnswers(const std::string& answers, std::string* params, int count) {
  int found = 0;
  for (std::size_t at = answers.find("\x1b[?"); at != std::string::npos && found < count;
       at = answers.find("\x1b[?", at + 1)) {
    std::size_t end = answers.find_first_not_of("0123456789;", at + 3);
    if (end != std::string::npos && answers[end] == 'S')
      params[found++] = answers.substr(at + 3, end - at - 3);
  }
  return found;
}

// The size of a sixel graphic answer 2 ; status ; width ; height that
// succeeded; false for any other.
bool GraphicSize(const std::string& params, int* width, int* height) {
  std::string padded = ";" + params + ";";
  return std::sscanf(padded.c_str(), ";2;0;%d;%d;", width, height) == 2 && *width > 0 &&
         *height > 0;
}

// The text of the first string answer that begins with head and ends in ST
// or BEL, at most 80 bytes of it; false when there is none.
bool StringAnswer(const std::string& answers, const char* head, std::string& text) {
  std::size_t at = answers.find(head);
  if (at == std::string::npos)
    return false;
  at += std::strlen(head);
  std::size_t end = answers.find_first_of("\x1b\a", at);
  if (end == std::string::npos ||
      (answers[end] == '\x1b' && answers.compare(end, 2, "\x1b\\") != 0))
    return false;
  text = answers.substr(at, std::min<std::size_t>(end - at, 80));
  return true;
}

// Whether the leading word of a name (up to a blank, a parenthesis or a
// dash), without regard to case, is one of the names.
bool LeadingWordIn(std::string_view name, std::initializer_list<std::string_view> names) {
  std::string word;
  for (char c : name.substr(0, name.find_first_of(" (-")))
    word += AsciiLower(c);
  return std::find(names.begin(), names.end(), word) != names.end();
}

// The renderer that the answers give, best first: kitty graphics where the
// terminal answered the graphics query; iTerm2 inline images where it names
// itself as one of the terminals that show them, by its XTVERSION answer,
// else by TERM (which every terminal sets for itself), else by TERM_PROGRAM
// (which a terminal started from another may inherit); sixel where its
// device attributes include 4; else braille. VS Code's terminal shows
// images only when they are enabled, and then its device attributes say
// sixel.
void ChooseRenderer(TerminalAnswers& answers) {
  answers.Renderer = BrailleRenderer;
  if (answers.Kitty == "OK") {
    answers.Renderer = KittyRenderer;
    answers.Reason = "the terminal answered the kitty graphics query";
    return;
  }
  const char* program = HostEnv("TERM_PROGRAM");
  const char* term = HostEnv("TERM");
  std::string named;
  if (!answers.Name.empty()) {
    if (LeadingWordIn(answers.Name, {"iterm2", "wezterm", "mintty", "konsole", "mlterm"}))
      named = "its XTVERSION answer";
  } else if (term != nullptr && LeadingWordIn(term, {"mlterm", "wezterm"})) {
    named = "TERM=" + EscapeControls(term);
  } else if (program != nullptr && LeadingWordIn(program, {"iterm.app", "wezterm", "mintty"})) {
    named = "TERM_PROGRAM=" + EscapeControls(program);
  }
  if (!named.empty()) {
    answers.Renderer = ItermRenderer;
    answers.Reason = "the terminal names itself as one that shows iTerm2 inline images (by " +
                     named + ") and offers no kitty graphics";
  } else if ((";" + answers.Attributes + ";").find(";4;") != std::string::npos) {
    answers.Renderer = SixelRenderer;
    answers.Reason = "the device attributes include 4 (sixel graphics)";
  } else {
    answers.Reason = "the terminal offers no kitty graphics, names itself as none that shows "
                     "iTerm2 inline images, and has no 4 (sixel) among its device attributes";
  }
}

// Reads the terminal's answers into answer (the keys among them are taken
// as keys) until complete says they are, the deadline passes or too much
// came.
void ReadAnswers(std::string& answer, long deadline, bool (*complete)(std::string_view)) {
  while (!complete(answer)) {
    long left = deadline - HostNowMs();
    if (left <= 0)
      break;
    std::uint8_t bytes[256];
    int n = HostReadInput(bytes, sizeof bytes, static_cast<int>(left));
    answer.append(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(n));
    if (n > 0)
      TakeInput(bytes, n);
    if (answer.size() > 4096)
      break;
  }
}

// XTVERSION (the terminal's name), kitty's graphics query, the cell size in
// pixels, the largest sixel graphic that the terminal can show and the
// largest it shows now (each in the three-value form, the only one some
// terminals answer), then the primary device attributes, which every
// terminal answers last. A terminal that answers nothing costs the timeout
// and no more. The cell size and the largest graphic are kept for the
// picture's fit.
//
// Inside tmux the questions go through the passthrough to the terminal
// outside it, and only that terminal's answers count. tmux drops what it
// would hand on while a redraw of the pane is pending (the alternate screen
// just entered), so its own device attributes are asked first: once it has
// answered those, it has drawn the pane.
void AskTerminal(TerminalAnswers& answers, bool throughTmux) {
  const char query[] = "\x1b[>0q\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[?2;4;0S"
                       "\x1b[?2;1;0S\x1b[c";
  answers.Asked = true;
  std::string answer, params;
  long asked = HostNowMs();
  long deadline = asked + 300;
  // An answer that comes after the deadline is still owed for a while, so
  // that an end meanwhile does not leave it to the shell.
  Term.ProbeDueMs = deadline + 200;
  if (throughTmux) {
    Term.ProbeOwed = 1;
    ShareOwedAnswers();
    HostWrite("\x1b[c", 3);
    ReadAnswers(answer, deadline, AttributesAnswered);
    if (AttributesAnswered(answer)) {
      Term.ProbeOwed++;
      ShareOwedAnswers();
      std::string wrapped;
      AppendTmuxPassthrough(query, wrapped);
      HostWrite(wrapped.data(), wrapped.size());
      ReadAnswers(answer, deadline, OuterAnswered);
    }
    answer = OuterAnswers(answer);
  } else {
    Term.ProbeOwed = 1;
    ShareOwedAnswers();
    HostWrite(query, sizeof query - 1);
    ReadAnswers(answer, deadline, AttributesAnswered);
  }
  Term.RoundTripMs = HostNowMs() - asked;
  StringAnswer(answer, "\x1bP>|", answers.Name);
  StringAnswer(answer, "\x1b_Gi=31;", answers.Kitty);
  bool attributes = PrivateAnswer(answer, 'c', params);
  if (attributes)
    answers.Attributes = params.substr(1, params.size() - 2);
  // A terminal that answered is asked again after each frame, to pace the
  // frames by the link. Inside tmux the question would reach tmux, which
  // answers for itself at once and so says nothing of the link beyond it.
  Term.AnswersQueries = !throughTmux && attributes;
  int height = 0, width = 0;
  std::size_t cell = answer.find("\x1b[6;");
  if (cell != std::string::npos &&
      std::sscanf(answer.c_str() + cell, "\x1b[6;%d;%dt", &height, &width) == 2 && width > 0 &&
      height > 0 && width < 1000 && height < 1000) {
    answers.CellWidth = Term.CellWidth = width;
    answers.CellHeight = Term.CellHeight = height;
  }
  // The terminal is asked for its maximum first and for what it shows now
  // second. xterm's "now" is its window at the time of asking, which a later
  // resize makes wrong, so the maximum wins where the terminal knows it; a
  // terminal that answers only the second, or fails the first, is held to
  // what it shows now.
  int graphics = GraphicAnswers(answer, answers.Graphics, 2);
  Term.GraphicWidth = Term.GraphicHeight = 0;
  for (int i = 0; i < graphics; i++) {
    if (GraphicSize(answers.Graphics[i], &width, &height)) {
      Term.GraphicWidth = width;
      Term.GraphicHeight = height;
      break;
    }
  }
}

// A renderer chosen on the command line is drawn without the probe's wait,
// but the frames are paced by the link all the same where the terminal
// answers: its device attributes are asked, and the first frames go out
// unpaced until the answer comes (if none does, as where nothing is asked).
// Inside tmux or GNU screen the answer would be the multiplexer's own.
void AskAttributes() {
  Term.Trial = true;
  Term.TrialAskedAt = HostNowMs();
  Term.ProbeOwed = 1;
  Term.ProbeDueMs = Term.TrialAskedAt + 500; // as long as the probe's answers are owed
  ShareOwedAnswers();
  HostWrite("\x1b[c", 3);
}

// The renderer of --screen=terminal: braille without asking inside GNU
// screen (which would answer for itself) and on a terminal that takes no
// escape sequences; otherwise the best that the terminal answers for, inside
// tmux the terminal outside it, asked through the passthrough.
void ChooseBest(TerminalAnswers& answers) {
  if (InsideScreen()) {
    answers.Renderer = BrailleRenderer;
    answers.Reason = "inside GNU screen the terminal is not asked (screen would answer for it, and "
                     "hands no images on)";
  } else if (DumbTerminal()) {
    answers.Renderer = BrailleRenderer;
    answers.Reason = "TERM=dumb takes no escape sequences, so the terminal is not asked (auto "
                     "opens a window instead)";
  } else {
    AskTerminal(answers, InsideTmux());
    ChooseRenderer(answers);
  }
}

// ---- Fitting the picture

// A frame of the picture is to keep the link busy for no more than
// FrameShareMs: a key's frame waits for the one on its way and then goes
// itself, so twice that and the round trips stay within a second. The
// picture grows back only to a scale that would take GrowShareMs at most,
// and no sooner than GrowAfterMs after it last changed, so that the size
// never goes to and fro as the picture turns or the link stalls now and
// then; it is never drawn below MinScale eighths.
constexpr int FullScale = 8;
constexpr int MinScale = 2;
constexpr double FrameShareMs = 300;
constexpr double GrowShareMs = 180;
constexpr long GrowAfterMs = 2000;
// Only a frame of that many bytes at least says what the link carries (the
// answers' times vary by some milliseconds whatever the frame), and of its
// picture how the bytes grow with its size; the picture's largest of late
// falls by this factor an answer.
constexpr long LeastSampleBytes = 1024;
constexpr double FullBytesDecay = 0.98;

void PlacePicture();

// A sixel image's cell, the terminal's when it says, else a common one.
int SixelCellWidth() { return Term.CellWidth > 0 ? Term.CellWidth : 8; }
int SixelCellHeight() { return Term.CellHeight > 0 ? Term.CellHeight : 16; }

void FitPicture() {
  int columns = 80, rows = 24, cellWidth = 0, cellHeight = 0;
  if (HostTerminalSize(&columns, &rows, &cellWidth, &cellHeight)) {
    Term.Columns = columns;
    Term.Rows = rows;
    if (cellWidth > 0 && cellHeight > 0) {
      Term.CellWidth = cellWidth;
      Term.CellHeight = cellHeight;
    }
  }
  // A sixel image, and the cursor that an iTerm2 image may move below
  // itself, must not scroll the screen.
  int spareRows = Term.Renderer == SixelRenderer || Term.Renderer == ItermRenderer ? 2 : 1;
  // A sixel image larger than the terminal's largest graphic is not shown at
  // all: the picture is fitted within it too, and centred on the whole.
  int columnsFree = Term.Columns, rowsFree = Term.Rows - spareRows;
  if (Term.Renderer == SixelRenderer && Term.GraphicWidth > 0 && Term.GraphicHeight > 0) {
    columnsFree = std::min(columnsFree, Term.GraphicWidth / SixelCellWidth());
    rowsFree = std::min(rowsFree, Term.GraphicHeight / SixelCellHeight());
  }
  PicturePlace place = FitPictureInCells(columnsFree, rowsFree + spareRows, Term.CellWidth,
                                         Term.CellHeight, spareRows);
  place.Column = (Term.Columns - place.Columns) / 2 + 1;
  place.Row = Term.Rows - spareRows > place.Rows ? (Term.Rows - spareRows - place.Rows) / 2 + 1 : 1;
  // A place of another size is measured afresh, from its full size.
  if (place.Columns != Term.FullColumns || place.Rows != Term.FullRows) {
    Term.Scale = FullScale;
    Term.FullImageBytes = 0;
  }
  Term.FullColumn = place.Column;
  Term.FullRow = place.Row;
  Term.FullColumns = place.Columns;
  Term.FullRows = place.Rows;
  Term.TooSmall = place.TooSmall;
  PlacePicture();
}

// The picture's cells at a scale of the full place: the largest of the
// picture's shape within that share of its columns and rows; false when it
// would be too small to read.
bool ScaledPlace(int scale, int* columns, int* rows) {
  *columns = Term.FullColumns;
  *rows = Term.FullRows;
  if (scale >= FullScale)
    return true;
  PicturePlace place =
      FitPictureInCells(Term.FullColumns * scale / FullScale, Term.FullRows * scale / FullScale,
                        Term.CellWidth, Term.CellHeight, 0);
  *columns = place.Columns;
  *rows = place.Rows;
  return !place.TooSmall;
}

// The picture at its scale, centred in its full place.
void PlacePicture() {
  int columns, rows;
  ScaledPlace(Term.Scale, &columns, &rows);
  Term.PictureColumn = Term.FullColumn + (Term.FullColumns - columns) / 2;
  Term.PictureRow = Term.FullRow + (Term.FullRows - rows) / 2;
  Term.PictureCellColumns = columns;
  Term.PictureCellRows = rows;
  Term.CellsAcross = Term.CellsDown = Term.PixelsAcross = Term.PixelsDown = 0;
}

// ---- The picture's scale by the link

// The picture's bytes at a scale, reckoned from its bytes at full size: they
// grow as the scale to the power of 1.5 (the sixel bands' runs, measured
// between a quarter and the whole size), slower than the area.
double ImageBytesAt(double fullBytes, double scale) { return fullBytes * scale * std::sqrt(scale); }

// The link's milliseconds a byte, as the last frames say it. To shrink the
// picture: the middle of the last three, the faster of the first two, so
// that one slow answer (a stall of the network or of the machine) changes
// nothing, while two do. To grow it: the slowest of the last three.
double LinkMsPerByte(bool growing) {
  double a = Term.MsPerByte[0], b = Term.MsPerByte[1], c = Term.MsPerByte[2];
  if (growing)
    return std::max({a, b, c});
  if (Term.Samples < 3)
    return std::min(b, c);
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The link's milliseconds for the picture at a scale.
double LinkMsAt(int scale, bool growing) {
  return ImageBytesAt(Term.FullImageBytes, static_cast<double>(scale) / FullScale) *
         LinkMsPerByte(growing);
}

// What an answered frame says of the link, and the scale it calls for: a
// smaller one as soon as the picture's frame would keep the link busy too
// long, a larger one once that would fit well.
void MeasureLink(const TerminalData::SentFrame& frame, long answerMs) {
  // A frame written while another was on its way is answered sooner after
  // that one's answer than a round trip: only one written alone bounds it.
  if (frame.Alone)
    Term.RoundTripMs = std::min(Term.RoundTripMs, answerMs);
  if (frame.Bytes < LeastSampleBytes)
    return;
  double linkMs = static_cast<double>(std::max(answerMs - Term.RoundTripMs, 0L));
  Term.MsPerByte[0] = Term.MsPerByte[1];
  Term.MsPerByte[1] = Term.MsPerByte[2];
  Term.MsPerByte[2] = linkMs / static_cast<double>(frame.Bytes);
  Term.Samples = std::min(Term.Samples + 1, 3);
  if (frame.ImageBytes >= LeastSampleBytes && frame.Share > 0) {
    double full = static_cast<double>(frame.ImageBytes) / ImageBytesAt(1, frame.Share);
    Term.FullImageBytes = std::max(full, Term.FullImageBytes * FullBytesDecay);
  }
  if (Term.Samples < 2 || Term.FullImageBytes <= 0)
    return;
  int columns, rows;
  int scale = Term.Scale;
  while (scale > MinScale && LinkMsAt(scale, false) > FrameShareMs &&
         ScaledPlace(scale - 1, &columns, &rows))
    scale--;
  long now = HostNowMs();
  if (scale == Term.Scale && Term.Samples == 3 && now - Term.ScaledAt >= GrowAfterMs)
    while (scale < FullScale && LinkMsAt(scale + 1, true) <= GrowShareMs)
      scale++;
  if (scale != Term.Scale)
    Term.ScaledAt = now;
  Term.Scale = scale;
}

// Which of the picture's rows differ from the picture last written (all of
// them when it is not known), kept in RowChanged and taken as the new last
// picture; false when none does.
bool TakePictureChanges(const std::uint8_t* display) {
  bool any = false;
  for (int y = 0; y < PictureRows; y++) {
    std::uint8_t* last = Term.LastPicture + y * DisplayRowBytes;
    const std::uint8_t* row = DisplayRow(display, y);
    Term.RowChanged[y] = !Term.PictureKnown || std::memcmp(last, row, DisplayRowBytes) != 0;
    if (Term.RowChanged[y])
      std::memcpy(last, row, DisplayRowBytes);
    any = any || Term.RowChanged[y];
  }
  Term.PictureKnown = true;
  return any;
}

// The whole screen is written anew: after the start and after a resize.
void Redraw() {
  Term.PictureKnown = false;
  if (Term.Renderer == KittyRenderer) {
    EraseKittyImage(ImageOut());
    SendImage();
  }
  Append("\x1b[0m\x1b[H\x1b[2J");
  ForgetBrailleCells();
  Term.StatusValid = false;
  Term.NoticeShown = false;
}

// ---- The status line

void AppendStatus(const char* row) {
  std::string& text = Term.StatusText;
  StatusLineText(row, Term.Columns, Term.Utf8, text);
  if (Term.StatusValid && text == Term.LastStatus)
    return;
  // The row is erased before it is written: a line that fills the last
  // column leaves the cursor on its last character, which an erase after it
  // would take away.
  AppendMove(Term.Rows, 1);
  Append("\x1b[0m\x1b[K");
  Term.Frame += text;
  Term.LastStatus = text;
  Term.StatusValid = true;
}

// ---- Flow control

void DrawFrame(const std::uint8_t* display, const char* statusRow);

// Whether a frame may be written now: always where the terminal does not
// answer queries.
bool LinkFree() {
  if (!Term.AnswersQueries)
    return true;
  if (Term.InFlight > 0 && HostNowMs() - Term.SentAt[0] >= AnswerWaitMs)
    FrameArrived();
  return Term.InFlight == 0 || (Term.InFlight == 1 && Term.AnswerMs <= SecondFrameMs);
}

// The frame that waits for the link, written once the link is free.
void SendWaitingFrame() {
  if (Term.WaitingDisplay == nullptr || !LinkFree())
    return;
  const std::uint8_t* display = Term.WaitingDisplay;
  Term.WaitingDisplay = nullptr;
  DrawFrame(display, Term.WaitingStatusRow);
}

// The milliseconds until the oldest frame's answer is given up, at most
// limit.
int AnswerWaitLeft(long limit) {
  long left = Term.SentAt[0] + AnswerWaitMs - HostNowMs();
  return static_cast<int>(std::clamp(left, 1L, limit));
}

// Waits until the next frame is due, reading keys meanwhile, and writes the
// frame that waits as soon as the link is free. Unpaced, the wait is for the
// link alone.
void Pace() {
  long due = NextFrameDue();
  if (due == 0) {
    ReadTerminal(0);
    while (Term.Active && Term.WaitingDisplay != nullptr && !LinkFree() && !Term.BreakPressed &&
           !HostBreakPending()) {
      ReadTerminal(AnswerWaitLeft(AnswerWaitMs));
      SendWaitingFrame();
    }
    return;
  }
  long now;
  while ((now = HostNowMs()) < due) {
    ReadTerminal(static_cast<int>(due - now));
    SendWaitingFrame();
  }
}

// ===========================================================================
// The screen's operations
// ===========================================================================

bool TerminalOpen(const char** note) {
  if (!HostIsTerminal()) {
    *note = "no terminal screen: standard input and output are not a terminal";
    return false;
  }
  return true;
}

// Raw mode, the alternate screen, and the renderer: the one asked for, or
// the best that the terminal says it can show.
bool TerminalStartWith(TerminalRenderer renderer, const char** note) {
  Term.Utf8 = HostTerminalUtf8();
  if (!HostEnterRawMode(LeaveModes, sizeof LeaveModes - 1)) {
    *note = "no terminal screen: the terminal's modes cannot be set";
    return false;
  }
  Term.Active = true;
  Term.BreakPressed = false;
  Term.KeyHead = Term.KeyCount = 0;
  ResetKeyDecoder(HostSuspendKey());
  HostTerminalContinued(); // a stop before the screen came on is no concern of it
  HostWrite(EnterBytes, sizeof EnterBytes - 1);
  Term.CellWidth = Term.CellHeight = 0;
  Term.GraphicWidth = Term.GraphicHeight = 0;
  Term.AnswersQueries = false;
  Term.ProbeOwed = 0;
  Term.RoundTripMs = 0;
  Term.Renderer = renderer;
  Term.Passthrough = false;
  Term.Trial = false;
  if (renderer == AnyRenderer) {
    TerminalAnswers answers;
    ChooseBest(answers);
    Term.Renderer = answers.Renderer;
  } else if (!InsideScreen() && !InsideTmux() && !DumbTerminal()) {
    AskAttributes();
  }
  // Inside tmux an image reaches the terminal only through the passthrough;
  // braille is text, which tmux draws itself.
  if (Term.Renderer != BrailleRenderer && InsideTmux() && !DumbTerminal()) {
    Term.Passthrough = true;
    Term.FocusMatched = 0;
    Term.FocusRegained = false;
    HostWrite(FocusOn, sizeof FocusOn - 1);
  }
  Term.InFlight = 0;
  Term.AnswerMs = 0;
  Term.Samples = 0;
  Term.ScaledAt = 0;
  Term.FullImageBytes = 0;
  Term.Scale = FullScale;
  Term.WaitingDisplay = nullptr;
  if (Term.Renderer == KittyRenderer || Term.Passthrough)
    SetRestoreBytes(false);
  Term.Frame.reserve(1 << 20);
  FitPicture();
  Term.Frame.clear();
  Redraw();
  return true;
}

bool TerminalStartBest(const char** note) { return TerminalStartWith(AnyRenderer, note); }
bool TerminalStartBraille(const char** note) { return TerminalStartWith(BrailleRenderer, note); }
bool TerminalStartSixel(const char** note) { return TerminalStartWith(SixelRenderer, note); }
bool TerminalStartKitty(const char** note) { return TerminalStartWith(KittyRenderer, note); }
bool TerminalStartIterm(const char** note) { return TerminalStartWith(ItermRenderer, note); }

// One frame's bytes, written at once.
void DrawFrame(const std::uint8_t* display, const char* statusRow) {
  if (HostTerminalResized()) {
    FitPicture();
    Redraw();
  } else if (Term.FocusRegained) {
    Redraw();
  }
  Term.FocusRegained = false;
  // The link asked for another scale: the picture is placed anew, and the
  // screen cleared, so that nothing of the larger picture stays around it.
  int columns, rows;
  ScaledPlace(Term.Scale, &columns, &rows);
  if (columns != Term.PictureCellColumns || rows != Term.PictureCellRows) {
    PlacePicture();
    Redraw();
  }
  std::size_t imageFrom = Term.Frame.size();
  if (Term.TooSmall) {
    if (!Term.NoticeShown) {
      AppendMove(1, 1);
      Append("Ondra: the terminal is too small for the picture");
      Term.NoticeShown = true;
    }
  } else if (Term.Renderer == BrailleRenderer) {
    RenderBraille(display, Term.PictureCellColumns, Term.PictureCellRows, Term.PictureColumn,
                  Term.PictureRow, Term.Utf8, Term.Frame);
  } else if (TakePictureChanges(display) || Term.Passthrough) {
    // The pane's own cursor move places the image: tmux moves the outer
    // terminal's cursor there before it hands the image on. Inside tmux the
    // whole image goes every frame, since tmux may have drawn over it and
    // tells so only where its focus reports are on.
    AppendMove(Term.PictureRow, Term.PictureColumn);
    std::string& image = ImageOut();
    if (Term.Renderer == SixelRenderer) {
      RenderSixel(display, Term.PictureCellColumns * SixelCellWidth(),
                  Term.PictureCellRows * SixelCellHeight(), image,
                  Term.Passthrough ? nullptr : Term.RowChanged);
    } else if (Term.Renderer == ItermRenderer) {
      RenderIterm(display, Term.PictureCellColumns, Term.PictureCellRows,
                  Term.PictureCellColumns * Term.CellWidth, Term.PictureCellRows * Term.CellHeight,
                  image);
    } else {
      RenderKitty(display, Term.PictureCellColumns, Term.PictureCellRows,
                  Term.PictureCellColumns * Term.CellWidth, Term.PictureCellRows * Term.CellHeight,
                  image, Term.Passthrough ? KittyLeaseMs(FramesPerSecondChosen()) : 0);
    }
    SendImage();
  }
  long imageBytes = static_cast<long>(Term.Frame.size() - imageFrom);
  AppendStatus(statusRow);
  if (!Term.Frame.empty()) {
    // The cursor waits at the top left: a terminal made smaller keeps the
    // cursor's row on the screen, and xterm does so by scrolling the rows
    // above it away, the shell's screen under the alternate one with them.
    Append("\x1b[H");
    if (Term.AnswersQueries) {
      // The answer to this says the frame has arrived.
      Append("\x1b[c");
      if (Term.InFlight == 2)
        FrameArrived(); // never a third: the flow control lets none go
      double share =
          Term.FullRows > 0 ? static_cast<double>(Term.PictureCellRows) / Term.FullRows : 0;
      Term.Sent[Term.InFlight] = {static_cast<long>(Term.Frame.size()), imageBytes, share,
                                  Term.InFlight == 0};
      Term.SentAt[Term.InFlight++] = HostNowMs();
      ShareOwedAnswers();
    }
    bool synchronized = Term.Frame.find("\x1b[?2026h") != std::string::npos;
    if (synchronized)
      SetRestoreBytes(true);
    HostWrite(Term.Frame.data(), Term.Frame.size());
    if (synchronized)
      SetRestoreBytes(false);
  }
  Term.Frame.clear();
  Term.LastDisplay = display;
  Term.LastStatusRow = statusRow;
}

// After a stop: raw mode, the terminal's suspend key and the modes of the
// way in again (a background job waits in HostEnterRawMode until it is in
// the foreground), then the whole picture anew, as after a resize. The
// terminal may have changed its size meanwhile.
void Resume() {
  if (!Term.Active)
    return;
  char bytes[128];
  HostEnterRawMode(bytes, RestoreBytes(false, bytes));
  ResetKeyDecoder(HostSuspendKey());
  // The stop dropped the answers owed.
  Term.InFlight = Term.ProbeOwed = 0;
  ShareOwedAnswers();
  HostWrite(EnterBytes, sizeof EnterBytes - 1);
  if (Term.Passthrough)
    HostWrite(FocusOn, sizeof FocusOn - 1);
  FitPicture();
  Term.Frame.clear();
  Redraw();
  if (Term.LastDisplay != nullptr)
    DrawFrame(Term.LastDisplay, Term.LastStatusRow);
}

void TerminalShow(const std::uint8_t* display, const char* statusRow) {
  if (!Term.Active)
    return;
  if (HostTerminalContinued())
    Resume();
  Term.WaitingDisplay = display;
  Term.WaitingStatusRow = statusRow;
  SendWaitingFrame();
  Pace();
}

// Leaves the alternate screen and puts the terminal back, once the answers
// still owed have come (the host waits for them).
void TerminalClose() {
  if (!Term.Active)
    return;
  Term.Active = false;
  Term.LastDisplay = nullptr;
  Term.LastStatusRow = nullptr;
  Term.WaitingDisplay = nullptr;
  HostRestore();
}

bool TerminalStop(const char**) {
  TerminalClose();
  return true;
}

bool TerminalKeyWaiting() {
  if (!Term.Active)
    return false;
  ReadTerminal(0);
  return Term.KeyCount > 0;
}

std::uint8_t TerminalNextKey() {
  while (Term.Active && Term.KeyCount == 0) {
    if (Term.BreakPressed || HostBreakPending())
      return 0;
    ReadTerminal(EscWaitMs);
  }
  if (Term.KeyCount == 0)
    return 0;
  std::uint8_t key = Term.Keys[Term.KeyHead];
  Term.KeyHead = (Term.KeyHead + 1) % static_cast<int>(sizeof Term.Keys);
  Term.KeyCount--;
  return key;
}

bool TerminalBreakKeyed() {
  bool pressed = Term.BreakPressed;
  Term.BreakPressed = false;
  return pressed;
}

void TerminalTakePointer(int* dragX, int* dragY, int* wheel) {
  int columns = 0, rows = 0;
  TakeMouse(&columns, &rows, wheel);
  Term.CellsAcross += columns;
  Term.CellsDown += rows;
  *dragX = *dragY = 0;
  if (Term.PictureCellColumns <= 0 || Term.PictureCellRows <= 0)
    return;
  long across = Term.CellsAcross * DisplayWidth / Term.PictureCellColumns;
  long down = Term.CellsDown * PictureRows / Term.PictureCellRows;
  *dragX = static_cast<int>(across - Term.PixelsAcross);
  *dragY = static_cast<int>(down - Term.PixelsDown);
  Term.PixelsAcross = across;
  Term.PixelsDown = down;
}

// The terminal's table, which differs between its forms only in the start:
// the best renderer that the terminal answers for, or the one forced.
constexpr Screen TerminalWithStart(bool (*start)(const char** note)) {
  return {
      .Open = TerminalOpen,
      .Start = start,
      .Show = TerminalShow,
      .KeyWaiting = TerminalKeyWaiting,
      .NextKey = TerminalNextKey,
      .BreakKeyed = TerminalBreakKeyed,
      .TakePointer = TerminalTakePointer,
      .Stop = TerminalStop,
      .Close = TerminalClose,
  };
}

} // namespace

extern const Screen TerminalScreen = TerminalWithStart(TerminalStartBest);
extern const Screen BrailleScreen = TerminalWithStart(TerminalStartBraille);
extern const Screen SixelScreen = TerminalWithStart(TerminalStartSixel);
extern const Screen KittyScreen = TerminalWithStart(TerminalStartKitty);
extern const Screen ItermScreen = TerminalWithStart(TerminalStartIterm);

// TERM=dumb (an editor's shell buffer, a serial console, a log captured
// through a pseudo-terminal): a terminal that declared it takes no escape
// sequences, so it is not asked any.
bool DumbTerminal() {
  const char* term = HostEnv("TERM");
  return term != nullptr && std::strcmp(term, "dumb") == 0;
}

namespace {

// One line of the probe's report on the console.
void ReportLine(std::string_view head, std::string_view text) {
  WriteText(head, 0);
  WriteText(text, 0);
  WriteLineEnd();
}

// An environment variable as the report shows it.
std::string Variable(const char* name) {
  const char* value = HostEnv(name);
  return std::string(name) + (value == nullptr ? " not set" : "=" + EscapeControls(value));
}

// An answer as the report shows it: its text with the control characters
// escaped, or that none came.
std::string Answer(const TerminalAnswers& answers, const std::string& text) {
  if (!answers.Asked)
    return "not asked";
  return text.empty() ? "no answer" : EscapeControls(text);
}

} // namespace

// The terminal asked as the terminal screen's start asks it, in raw mode of
// its own, and the report written after the terminal is put back.
void ProbeTerminal() {
  FlushConsole();
  if (!HostIsTerminal()) {
    ReportLine("terminal: ", "none, standard input and output are not both a terminal");
    ReportLine("renderer: ", "none; auto would open a window where a display can be reached");
    EndProgram(0);
  }
  TerminalAnswers answers;
  if (InsideScreen() || DumbTerminal()) {
    ChooseBest(answers);
  } else {
    // Raw mode while the terminal answers, so that its answers are not
    // echoed; keys typed meanwhile are dropped, but Ctrl-C still breaks.
    if (!HostEnterRawMode("", 0)) {
      ReportLine("terminal: ", "its modes cannot be set, so it cannot be asked");
      EndProgram(0);
    }
    Term.BreakPressed = false;
    ResetKeyDecoder(HostSuspendKey());
    ChooseBest(answers);
    HostRestore();
    Term.KeyHead = Term.KeyCount = 0;
    if (Term.BreakPressed || HostBreakPending())
      EndByBreak();
  }
  ReportLine("terminal: ",
             Variable("TERM") + ", " + Variable("TERM_PROGRAM") + ", " + Variable("ONDRA_SCREEN"));
  ReportLine("name (XTVERSION, CSI > 0 q): ", Answer(answers, answers.Name));
  ReportLine("kitty graphics (APC G a=q): ", Answer(answers, answers.Kitty));
  std::string cell;
  if (answers.CellWidth > 0)
    cell =
        std::to_string(answers.CellWidth) + " x " + std::to_string(answers.CellHeight) + " pixels";
  ReportLine("cell size (CSI 16 t): ", Answer(answers, cell));
  ReportLine("largest sixel graphic (CSI ? 2 ; 4 ; 0 S): ", Answer(answers, answers.Graphics[0]));
  ReportLine("sixel graphic now (CSI ? 2 ; 1 ; 0 S): ", Answer(answers, answers.Graphics[1]));
  ReportLine("device attributes (CSI c): ", Answer(answers, answers.Attributes));
  // In the order of TerminalRenderer; auto is never the choice.
  static const char* const Names[] = {"auto", "braille", "sixel", "kitty", "iterm"};
  ReportLine("renderer: ", std::string(Names[answers.Renderer]) + ", because " + answers.Reason);
  EndProgram(0);
}
