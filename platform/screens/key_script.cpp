// The scripted keyboard of --keys, for the screens that run on it: entry i of
// the script holds the keys waiting at the key step of pass i + 1, the pass
// after i frames have been shown.

#include "platform/internal.h"

namespace {

long Shown = 0;      // frames shown since the script started
long LoadedPass = 0; // the pass whose keys are loaded
std::string_view PassKeys;
std::size_t PassNext = 0; // the next of them

void LoadPass() {
  long pass = Shown + 1;
  if (pass == LoadedPass)
    return;
  LoadedPass = pass;
  PassNext = 0;
  PassKeys =
      pass <= KeyScriptEntries() ? KeyScriptEntry(static_cast<int>(pass - 1)) : std::string_view();
}

} // namespace

void StartKeyScript() {
  Shown = 0;
  LoadedPass = 0;
}

void KeyScriptFrameShown() { Shown++; }

long KeyScriptFrames() { return Shown; }

bool KeyScriptWaiting() {
  LoadPass();
  return PassNext < PassKeys.size();
}

std::uint8_t KeyScriptNext() {
  if (!KeyScriptWaiting())
    return 0; // no key can ever come but the script's
  return static_cast<std::uint8_t>(PassKeys[PassNext++]);
}
