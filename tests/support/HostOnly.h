// A case that needs what only one host has says so inside itself, with the
// reason, so no list of case names has to follow a rename.
#pragma once

#include <gtest/gtest.h>

namespace testsupport {

#ifdef _WIN32
inline constexpr bool OnWindows = true;
#else
inline constexpr bool OnWindows = false;
#endif

}  // namespace testsupport

// Skips the rest of the case on Windows (and under Wine), giving the reason.
#define SKIP_ON_WINDOWS(reason)                                 \
    do {                                                        \
        if (::testsupport::OnWindows) GTEST_SKIP() << (reason); \
    } while (0)
