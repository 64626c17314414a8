// SPDX-License-Identifier: GPL-3.0-or-later
// The cache folder on Linux: XDG_CACHE_HOME when it is absolute, else
// ~/.cache.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/SpecialFolder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempFolder;

TEST(SpecialFolderCache, XdgCacheHomeElseTheHomeFoldersCache) {
    TempFolder tmp;
    ScopedEnv home("HOME", tmp / "home");
    {
        // The value ends in a slash but the expected path does not. The inner scope ends this
        // setting before the loop below makes its own.
        ScopedEnv cache("XDG_CACHE_HOME", tmp / "cache/");
        EXPECT_EQ(platform::GetSpecialFolderPath(platform::FolderCache, true), tmp / "cache");
        EXPECT_TRUE(std::filesystem::is_directory(tmp / "cache"));
    }
    // Unset, empty and relative values must all lead to the folder under HOME.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("relative/cache")}) {
        ScopedEnv cache("XDG_CACHE_HOME", value);
        EXPECT_EQ(platform::GetSpecialFolderPath(platform::FolderCache, false), tmp / "home/.cache");
    }
    // The configuration folder is still its own.
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    // With XDG_CONFIG_HOME unset, the result depends on HOME alone, whatever the environment of
    // the test run holds.
    EXPECT_EQ(platform::GetSpecialFolderPath(platform::FolderAppData, false), tmp / "home/.config");
}

}  // namespace
