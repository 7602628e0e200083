// The key decoder.

#include "platform/terminal.h"

void ResetKeyDecoder() {}
int DecodeKeys(const std::uint8_t*, int, std::uint8_t*, int, bool*) { return 0; }
bool KeyDecoderWaiting() { return false; }
int KeyDecoderTimeout(std::uint8_t*, int) { return 0; }
