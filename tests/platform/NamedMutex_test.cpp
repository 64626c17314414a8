// The per-user named mutex on both hosts: one holder at a time, by name.

#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/PeerProcess.h"

namespace {

TEST(NamedMutex, OneHolderAtATimeByName) {
    testsupport::PrivateFolders folders;  // the Linux lock files go there
    const std::string name = "VelorinWeb服务器_test_" + std::to_string(std::hash<std::string>{}(folders.Root()));
    platform::NamedMutex first(name);
    ASSERT_TRUE(first.Valid());
    EXPECT_FALSE(first.AlreadyExisted());

    platform::NamedMutex second(name);
    EXPECT_TRUE(second.Valid());
    EXPECT_TRUE(second.AlreadyExisted());
    platform::NamedMutex other(name + " another/with a slash");
    EXPECT_TRUE(other.Valid());
    EXPECT_FALSE(other.AlreadyExisted());

    // Held by no object any more, the name is free again.
    first.Close();
    second.Close();
    platform::NamedMutex third(name);
    EXPECT_TRUE(third.Valid());
    EXPECT_FALSE(third.AlreadyExisted());
}

}  // namespace
