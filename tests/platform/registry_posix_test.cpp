// The Linux registry store: key folders in a private configuration folder,
// key names it refuses, a damaged values file, and writers of two threads.
// What both hosts share is in registry_test.

#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/PeerProcess.h"

using namespace platform;

namespace {

// The value name `prefix` + the number (append: GCC 12 at -O3 warns of
// "v" + std::to_string(i) with a false -Wrestrict).
std::string ValueName(const char* prefix, int number) {
    return std::string(prefix).append(std::to_string(number));
}

// The test framework builds a new fixture for each test, so each starts with a store of its own
// and without the key.
class RegistryStoreTest : public ::testing::Test {
protected:
    testsupport::PrivateFolders folders;
    // Where the key "Software\Orvik\Quarnel" lies on disk: one folder per part, in lower case,
    // which lets differently spelled paths meet in the same place.
    std::string KeyFolder() const {
        return folders.Config() + "/vireon-registry/hkey_current_user/software/orvik/quarnel";
    }
};

TEST_F(RegistryStoreTest, OpeningForReadingNeverCreatesAKey) {
    EXPECT_FALSE(RegistryKey::OpenForReading(RegistryRoot::CurrentUser, "Software\\Orvik\\Quarnel").has_value());
    // Checks the topmost part of the path, so a parent folder left behind would be noticed too.
    EXPECT_FALSE(std::filesystem::exists(folders.Config() + "/vireon-registry/hkey_current_user/software"));
}

TEST_F(RegistryStoreTest, KeyPathsMayStartAndEndWithABackslash) {
    RegistryKey key = RegistryKey::Create(RegistryRoot::CurrentUser, "Software\\Orvik\\Quarnel");
    key.WriteValue("InstallPath", {RegistryType::String, "/opt/quarnel"});
    auto reader = RegistryKey::OpenForReading(RegistryRoot::CurrentUser, "\\software\\ORVIK\\quarnel\\");
    ASSERT_TRUE(reader.has_value());
    EXPECT_EQ(reader->ReadValue("installpath")->data, "/opt/quarnel");
    EXPECT_TRUE(std::filesystem::exists(KeyFolder() + "/values"));
}

TEST_F(RegistryStoreTest, BadKeyNamesAndDamagedFilesAreErrors) {
    // A parent step, a slash inside a name, an empty path and one of backslashes only: reading
    // reports no key, while creating throws.
    for (const char* bad : {"Software\\..\\x", "Software\\a/b", "", "\\\\"}) {
        EXPECT_FALSE(RegistryKey::OpenForReading(RegistryRoot::CurrentUser, bad).has_value()) << bad;
        EXPECT_THROW(RegistryKey::Create(RegistryRoot::CurrentUser, bad), ERegistryException) << bad;
    }
    RegistryKey key = RegistryKey::Create(RegistryRoot::CurrentUser, "Software\\Orvik\\Quarnel");
    // The key must exist by now, as the stream creates no folders. The temporary stream closes at
    // the end of the statement, so the damaged text is written before the reader opens.
    std::ofstream(KeyFolder() + "/values") << "VREG1\n99 1 3\nshort";
    auto reader = RegistryKey::OpenForReading(RegistryRoot::CurrentUser, "Software\\Orvik\\Quarnel");
    ASSERT_TRUE(reader.has_value());
    // Opening still succeeds; the damage surfaces on reading, as an exception and not as a missing
    // value.
    EXPECT_THROW(reader->ReadValue("InstallPath"), ERegistryException);
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing) {
    auto writer = [](int from) {
        // Each thread opens its own key, so the two share no key object, only the stored values.
        RegistryKey key = RegistryKey::Create(RegistryRoot::CurrentUser, "Software\\Orvik\\Quarnel");
        for (int i = from; i < from + 40; ++i)
            key.WriteValue(ValueName("v", i), {RegistryType::String, std::to_string(i)});
    };
    // The ranges 0 to 39 and 100 to 139 do not overlap, so a missing value means that one writer
    // overwrote the other's work.
    std::thread a(writer, 0), b(writer, 100);
    a.join();
    b.join();
    auto reader = RegistryKey::OpenForReading(RegistryRoot::CurrentUser, "Software\\Orvik\\Quarnel");
    ASSERT_TRUE(reader.has_value());
    for (int i : {0, 39, 100, 139}) EXPECT_EQ(reader->ReadValue(ValueName("V", i))->data, std::to_string(i));
}

}  // namespace
