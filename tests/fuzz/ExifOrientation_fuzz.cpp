// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF orientation parser over arbitrary bytes, as a whole JPEG and as a
// bare TIFF structure: it reads nothing beyond them and always answers an
// orientation from 1 to 8.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/files/ExifOrientation.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const int jpeg = ExifOrientation(bytes);
    FUZZ_CHECK(jpeg >= 1 && jpeg <= 8);
    const int tiff = TiffOrientation(bytes);
    FUZZ_CHECK(tiff >= 1 && tiff <= 8);
    return 0;
}
