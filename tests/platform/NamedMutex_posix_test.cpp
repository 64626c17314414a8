// The Linux named mutex: its lock files in a private folder.

#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Points XDG_RUNTIME_DIR at a fresh folder for each test, so lock files of one test can't be seen
// by another or by a running program that uses the real folder.
class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vireon-mutex-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const char* old = ::getenv("XDG_RUNTIME_DIR");
        // Copied before the setenv below, which may invalidate the pointer getenv returned.
        if (old) oldRuntime_ = old;
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        // An empty optional means the variable was not set, which differs from set but empty, so
        // it is then removed again.
        if (oldRuntime_)
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(dir_);
    }
    std::string dir_;
    std::optional<std::string> oldRuntime_;
};

TEST_F(NamedMutexTest, OneHolderAtATime) {
    const std::string name = "VelorinWeb服务器_9E0C3FD3-3E0B-445B-AAB1-9E598FAB4D50";
    platform::NamedMutex first(name);
    ASSERT_TRUE(first.Valid());
    EXPECT_FALSE(first.AlreadyExisted());
    EXPECT_TRUE(fs::exists(dir_ + "/vireon-mutex/" + name));
    EXPECT_EQ(fs::status(dir_ + "/vireon-mutex").permissions() & fs::perms::all, fs::perms::owner_all);

    // A held name doesn't make the second object invalid. Valid tells whether the mutex could be
    // used, AlreadyExisted whether another holds it.
    platform::NamedMutex second(name);
    EXPECT_TRUE(second.Valid());
    EXPECT_TRUE(second.AlreadyExisted());
    // A slash can't be part of a file name, yet such a name must still give a working mutex.
    platform::NamedMutex other("another name/with a slash");
    EXPECT_TRUE(other.Valid());
    EXPECT_FALSE(other.AlreadyExisted());

    // The second object is still open here. As it never held the name, closing the first is enough
    // to free it for the third.
    first.Close();
    platform::NamedMutex third(name);
    EXPECT_TRUE(third.Valid());
    EXPECT_FALSE(third.AlreadyExisted());
}

TEST_F(NamedMutexTest, AFolderOthersCanEnterIsRefused) {
    ASSERT_EQ(::mkdir((dir_ + "/vireon-mutex").c_str(), 0777), 0);
    // mkdir's mode is cut by the umask (022 would leave 0755), so chmod sets the open bits for
    // certain.
    ASSERT_EQ(::chmod((dir_ + "/vireon-mutex").c_str(), 0777), 0);
    EXPECT_EQ(platform::MutexFolder(), "");
    platform::NamedMutex m("x");
    EXPECT_FALSE(m.Valid());
    EXPECT_FALSE(m.AlreadyExisted());
}

TEST_F(NamedMutexTest, AFolderOfAnotherUserIsRefused) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    ASSERT_EQ(::mkdir((dir_ + "/vireon-mutex").c_str(), 0700), 0);
    // The mode is already 0700, so the foreign owner is the one reason left to refuse the folder.
    ASSERT_EQ(::chown((dir_ + "/vireon-mutex").c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::MutexFolder(), "");
}

// The user id in the name keeps the users' folders apart in the shared /tmp. TearDown puts the
// variable back.
TEST_F(NamedMutexTest, WithoutARuntimeFolderTmpServes) {
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::MutexFolder(), "/tmp/vireon-mutex-" + std::to_string(::getuid()));
}

}  // namespace
