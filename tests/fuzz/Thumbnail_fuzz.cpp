// SPDX-License-Identifier: GPL-3.0-or-later
// The whole thumbnail path over arbitrary file bytes (decode, turn upright,
// make smaller, write JPEG) with a small pixel budget: no crash, and a
// thumbnail that is made fits its size and is a JPEG.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "server/files/Thumbnail.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int maxSide = input.ConsumeIntegralInRange<int>(1, 64);
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    TThumbnailLimits limits;
    limits.MaxPixels = 1 << 18;
    const TThumbnail thumb = MakeThumbnail(bytes, maxSide, limits);
    if (thumb.Outcome != TThumbnailOutcome::Made) {
        FUZZ_CHECK(thumb.Jpeg.empty());
        return 0;
    }
    FUZZ_CHECK(thumb.Width >= 1 && thumb.Height >= 1);
    FUZZ_CHECK(thumb.Width <= maxSide && thumb.Height <= maxSide);
    FUZZ_CHECK(thumb.Jpeg.starts_with("\xFF\xD8\xFF"));
    return 0;
}
