// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stb image libraries (Debian's libstb-dev) as this program uses them:
// decoding JPEG, PNG, GIF and BMP from memory, resizing, and writing JPEG
// (and, for tests, PNG and BMP) to memory. Their code is compiled once, in
// StbImage.cpp; everyone else includes this header for the declarations.

#include <cstddef>
#include <cstdlib>

// stb_image's blocks come from here, so that each decode has a bound (see
// TStbAllocationLimit).
void* StbLimitedMalloc(std::size_t size);
void* StbLimitedRealloc(void* block, std::size_t size);
#define STBI_MALLOC(size)         StbLimitedMalloc(size)
#define STBI_REALLOC(block, size) StbLimitedRealloc(block, size)
#define STBI_FREE(block)          std::free(block)

// The largest single block stb_image may allocate on this thread while the
// object lives; a larger request fails the decode. A compressed stream that
// would unpack far beyond its image's size (a PNG of a few megabytes that
// inflates to gigabytes) then ends as a broken image, not as memory gone.
class TStbAllocationLimit {
public:
    explicit TStbAllocationLimit(std::size_t bytes);
    ~TStbAllocationLimit();
    TStbAllocationLimit(const TStbAllocationLimit&) = delete;
    TStbAllocationLimit& operator=(const TStbAllocationLimit&) = delete;

private:
    std::size_t previous_;
};

#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
// Each side of an image the decoder accepts at all; the thumbnail maker sets a
// tighter budget on the whole.
#define STBI_MAX_DIMENSIONS (1 << 16)
#define STBI_WRITE_NO_STDIO

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
