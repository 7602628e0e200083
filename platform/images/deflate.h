// A zlib stream of a block of bytes, for the PNG writer: deflate's LZ77 over a
// window of 32 KB and Huffman codes, then the Adler-32 of the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The size bytes at data compressed as one zlib stream, appended to out.
// level is the effort, as zlib counts it: 0 stores the bytes, 1 looks for
// matches quickest, 9 longest; 6 is the usual balance.
void ZlibCompress(const std::uint8_t* data, std::size_t size, int level, std::string& out);

// The Adler-32 of size bytes, continuing from adler (1 for the first).
std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size);
