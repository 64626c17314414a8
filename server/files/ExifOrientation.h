// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The EXIF orientation of a JPEG image (tag 0x0112 of the first image file
// directory in its APP1 "Exif" segment): how the stored pixels must be turned
// to stand upright. Reads bytes in memory only; every read is bounded by
// them, so any input, however broken, gives an answer.

#include <string_view>

// The orientation, 1 to 8 as EXIF numbers them (1: as stored, 3: turned
// half-way, 6: a quarter clockwise, 8: a quarter counter-clockwise, 2, 4, 5,
// 7: the same mirrored). 1 when the bytes are no JPEG, carry no orientation
// or an invalid one.
int ExifOrientation(std::string_view jpeg);

// The orientation as it lies in a TIFF structure (the body of an Exif
// segment after its "Exif\0\0" mark), either byte order; 1 when it names none.
int TiffOrientation(std::string_view tiff);
