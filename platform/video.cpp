// The video procedures and the keyboard: the display memory, the mode, the
// frames shown, and the keys waiting before each frame.

#include "platform/host.h"
#include "platform/platform.h"
#include "platform/screen.h"

#include <cstring>
#include <string>
#include <vector>

std::uint8_t DisplayMemory[DisplayBytes];

namespace {

int Mode = 3;
long FramesShown = 0;

// The screen asked for, and the one in use while the graphics mode is on.
enum ScreenName {
  AutoScreen,
  TerminalScreen,
  BrailleScreen,
  SixelScreen,
  KittyScreen,
  WindowScreen
};
ScreenName ScreenChosen = AutoScreen;
bool OnTerminal = false;
int FramesPerSecond = 20;
long FrameLimitChosen = 0; // 0: the screen's own default

// The scripted keyboard: entry i holds the keys waiting at pass i + 1.
std::vector<std::string> KeyScript;
bool KeyScriptChosen = false;

// The keys waiting in the current pass: a place in its script entry, and
// the exit key that ends the last pass of a limited run.
long LoadedPass = 0;
const std::string* PassKeys = nullptr;
std::size_t PassNext = 0;
bool ExitKeyWaiting = false;

// Keys are waiting at the key step of pass FramesShown + 1.
void LoadPass() {
  long pass = FramesShown + 1;
  if (pass == LoadedPass)
    return;
  LoadedPass = pass;
  PassNext = 0;
  PassKeys = nullptr;
  if (pass <= static_cast<long>(KeyScript.size()))
    PassKeys = &KeyScript[static_cast<std::size_t>(pass - 1)];
  long limit = FrameLimit();
  ExitKeyWaiting = limit > 0 && pass >= limit;
}

// The output file cannot be written: a note with the path and the reason,
// and exit status 1.
[[noreturn]] void CannotWrite(const char* reason) {
  std::string note = "cannot write ";
  note += FileScreenPath();
  note += ": ";
  note += reason;
  HostNote(note);
  EndProgram(1);
}

bool ScriptKeyLeft() { return PassKeys != nullptr && PassNext < PassKeys->size(); }

// Whether text is a whole number of 1 to digits decimal digits, and which.
bool WholeNumber(std::string_view text, std::size_t digits, long& value) {
  if (text.empty() || text.size() > digits)
    return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// One key name of a --keys entry, as its bytes.
bool ReadKeyName(std::string_view name, std::string& keys) {
  static const struct {
    const char* Name;
    unsigned char Scan;
  } Extended[] = {{"left", 75}, {"right", 77}, {"up", 72},   {"down", 80},
                  {"home", 71}, {"end", 79},   {"pgup", 73}, {"pgdn", 81}};
  static const struct {
    const char* Name;
    char Code;
  } Named[] = {{"esc", 27}, {"space", ' '}, {"comma", ','}, {"plus", '+'}};
  if (name.size() == 1 && name[0] > 32 && name[0] < 127) {
    keys += name[0];
    return true;
  }
  std::string lower;
  for (char c : name)
    lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  for (const auto& key : Extended) {
    if (lower == key.Name) {
      keys += '\0';
      keys += static_cast<char>(key.Scan);
      return true;
    }
  }
  for (const auto& key : Named) {
    if (lower == key.Name) {
      keys += key.Code;
      return true;
    }
  }
  long code = 0;
  if (name.size() >= 2 && name[0] == '#' && WholeNumber(name.substr(1), 3, code) && code <= 255) {
    keys += static_cast<char>(code);
    return true;
  }
  return false;
}

} // namespace

// ===========================================================================
// Choices
// ===========================================================================

bool ChooseFrameLimit(std::string_view text) {
  long value = 0;
  if (!WholeNumber(text, 6, value) || value < 1 || value > 100000)
    return false;
  FrameLimitChosen = value;
  return true;
}

bool ChooseScreen(std::string_view name) {
  static const struct {
    const char* Name;
    ScreenName Screen;
  } Names[] = {{"auto", AutoScreen},   {"terminal", TerminalScreen}, {"braille", BrailleScreen},
               {"sixel", SixelScreen}, {"kitty", KittyScreen},       {"window", WindowScreen}};
  for (const auto& entry : Names) {
    if (name == entry.Name) {
      ScreenChosen = entry.Screen;
      return true;
    }
  }
  return false;
}

bool ChoosePace(std::string_view text) {
  long value = 0;
  if (!WholeNumber(text, 4, value) || value > 1000)
    return false;
  FramesPerSecond = static_cast<int>(value);
  return true;
}

bool ChooseKeyScript(std::string_view list) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = list.find(',', start);
    std::string_view entry = list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::string keys;
    if (!entry.empty()) {
      std::size_t from = 0;
      for (;;) {
        std::size_t plus = entry.find('+', from);
        std::string_view name = entry.substr(
            from, plus == std::string_view::npos ? std::string_view::npos : plus - from);
        if (!ReadKeyName(name, keys))
          return false;
        if (plus == std::string_view::npos)
          break;
        from = plus + 1;
      }
    }
    entries.push_back(keys);
    if (comma == std::string_view::npos)
      break;
    start = comma + 1;
  }
  KeyScript = entries;
  KeyScriptChosen = true;
  return true;
}

int FramesPerSecondChosen() { return FramesPerSecond; }

long FrameLimit() {
  if (FrameLimitChosen > 0)
    return FrameLimitChosen;
  if (FileScreenChosen()) {
    std::string_view path = FileScreenPath();
    return path.size() >= 4 && path.substr(path.size() - 4) == ".gif" ? 72 : 1;
  }
  return 0;
}

void OpenScreen() {
  if (!FileScreenChosen())
    return;
  const char* reason = "";
  if (!FileScreenOpen(&reason))
    CannotWrite(reason);
}

// ===========================================================================
// Video
// ===========================================================================

int VideoMode() { return Mode; }

namespace {

// Starts the screen that shows the picture, or ends the program with a note.
void StartScreen() {
  if (FileScreenChosen())
    return;
  if (ScreenChosen == WindowScreen || (ScreenChosen == AutoScreen && !HostIsTerminal())) {
    HostNote(ScreenChosen == WindowScreen
                 ? "this build of Ondra has no window screen; use the terminal or --output=FILE"
                 : "no screen to show the picture on: standard input and output are not a "
                   "terminal; give --output=FILE (.pbm, .png or .gif)");
    EndProgram(1);
  }
  TerminalRenderer renderer = ScreenChosen == BrailleScreen ? BrailleRenderer
                              : ScreenChosen == SixelScreen ? SixelRenderer
                              : ScreenChosen == KittyScreen ? KittyRenderer
                                                            : AnyRenderer;
  const char* reason = "";
  if (!TerminalScreenStart(renderer, FramesPerSecond, &reason)) {
    std::string note = "no terminal screen: ";
    note += reason;
    HostNote(note);
    EndProgram(1);
  }
  OnTerminal = true;
}

} // namespace

void SetVideoMode(int mode) {
  FlushConsole();
  if (mode == 6) {
    if (Mode != 6)
      StartScreen();
    Mode = 6;
    FramesShown = 0;
    LoadedPass = 0;
  } else if (mode == 3) {
    bool wasGraphics = Mode == 6;
    Mode = 3;
    if (OnTerminal) {
      OnTerminal = false;
      TerminalScreenStop();
    }
    if (wasGraphics && FileScreenChosen()) {
      const char* reason = "";
      if (!FileScreenFinish(DisplayMemory, &reason))
        CannotWrite(reason);
    }
  }
}

void ClearScreen() {
  std::memset(DisplayMemory, 0, sizeof DisplayMemory);
  ClearConsoleGrid();
}

void PresentFrame() {
  FramesShown++;
  if (FileScreenChosen())
    FileScreenShow(DisplayMemory);
  else if (OnTerminal)
    TerminalScreenShow(DisplayMemory);
}

void ResetScreens() {
  FileScreenReset();
  if (OnTerminal)
    TerminalScreenStop();
  OnTerminal = false;
  ScreenChosen = AutoScreen;
  FramesPerSecond = 20;
  Mode = 3;
  FramesShown = 0;
  FrameLimitChosen = 0;
  KeyScript.clear();
  KeyScriptChosen = false;
  LoadedPass = 0;
  PassKeys = nullptr;
  ExitKeyWaiting = false;
}

void ShutScreens() {
  if (FileScreenChosen())
    FileScreenDiscard();
  if (OnTerminal)
    TerminalScreenStop();
  OnTerminal = false;
  Mode = 3;
}

// ===========================================================================
// Keyboard
// ===========================================================================

bool KeyWaiting() {
  PollBreak();
  LoadPass();
  if (ScriptKeyLeft())
    return true;
  if (OnTerminal && TerminalKeyWaiting())
    return true;
  PollBreak();
  return ExitKeyWaiting;
}

std::uint8_t NextKeyCode() {
  PollBreak();
  LoadPass();
  if (ScriptKeyLeft())
    return static_cast<std::uint8_t>((*PassKeys)[PassNext++]);
  if (OnTerminal && (TerminalKeyWaiting() || !ExitKeyWaiting)) {
    std::uint8_t key = TerminalNextKeyCode();
    PollBreak();
    return key;
  }
  if (ExitKeyWaiting) {
    ExitKeyWaiting = false;
    return 27;
  }
  // Nothing more can come from a script: a lone extended-key prefix reads 0
  // as its scan code.
  return 0;
}

bool KeyScriptGiven() { return KeyScriptChosen; }
