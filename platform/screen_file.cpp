// The file screen: the viewer runs on a scripted keyboard and what it shows
// goes to an image file.

#include "platform/files.h"
#include "platform/host.h"
#include "platform/platform.h"

std::uint8_t DisplayMemory[DisplayBytes];

void SetVideoMode(int) {}
void ClearScreen() {}
void PresentFrame() {}
bool KeyWaiting() { return false; }
std::uint8_t NextKeyCode() { return 0; }
