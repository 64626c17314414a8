// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A look at a JPEG's Huffman tables before stb_image reads it: the version
// Debian ships trusts a table's counts and writes past its arrays when they
// add up to more than 256 symbols. Reads bytes in memory only, bounded by
// them.

#include <string_view>

// False when a Huffman table (a DHT segment) names more than 256 symbols:
// every one met while walking the segments up to the first scan (as stb
// walks them, padding between segments passed over), and, from
// there on, every one that any FF C4 pair in the bytes would start (where a
// decoder may pick up markers after a scan). True for everything else,
// including bytes that are no JPEG: the decoder refuses those itself.
bool JpegTablesSound(std::string_view jpeg);
