// SPDX-License-Identifier: GPL-3.0-or-later
// The one place the stb libraries' code is compiled. Its own warnings are the
// library's, not ours: the folder's CMake file builds this file without them.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "server/files/StbImage.h"

namespace {

// No bound unless a decode sets one.
thread_local std::size_t allocationLimit = static_cast<std::size_t>(-1);

}  // namespace

void* StbLimitedMalloc(std::size_t size) {
    return size > allocationLimit ? nullptr : std::malloc(size);
}

void* StbLimitedRealloc(void* block, std::size_t size) {
    // The old block stays the caller's to free, as with a failed realloc.
    return size > allocationLimit ? nullptr : std::realloc(block, size);
}

TStbAllocationLimit::TStbAllocationLimit(std::size_t bytes) : previous_(allocationLimit) {
    allocationLimit = bytes;
}

TStbAllocationLimit::~TStbAllocationLimit() {
    allocationLimit = previous_;
}
