// The image data of a GIF image: its pixels as LZW codes, packed into bytes
// and cut into sub-blocks, for the GIF writer.
#pragma once

#include <cstddef>
#include <cstdint>

// The most pixels an image may have, and the most bytes its data can take:
// the code size, at most one code of 12 bits a pixel and two more (the clear
// code and the end), a length byte for every 255 bytes, and the terminator.
constexpr long GifLzwMaxPixels = 640 * 400;
constexpr std::size_t GifLzwMaxBytes =
    2 + (12 * (GifLzwMaxPixels + 2) + 7) / 8 + ((12 * (GifLzwMaxPixels + 2) + 7) / 8 + 254) / 255;

// The image data of an image of width x height pixels (at most
// GifLzwMaxPixels) with a colour table of two or four colours: the minimum
// code size, the codes in sub-blocks of up to 255 bytes, and the block
// terminator, into out. rows[i] is the i-th row in the order the file holds
// the rows (interlaced or not), a colour index from 0 to 3 a byte. Returns
// the count of bytes.
std::size_t GifLzwImage(const std::uint8_t* const* rows, int width, int height, std::uint8_t* out);
