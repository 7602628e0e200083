// Ondra's own 8 by 8 font.

#include "platform/platform.h"

const std::uint8_t Font[128][8] = {};
