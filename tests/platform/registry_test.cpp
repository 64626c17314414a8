// The per-user registry store, in a private configuration folder.

#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/PeerProcess.h"

using namespace platform;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    testsupport::PrivateFolders folders;
    std::string KeyFolder() const {
        return folders.Config() + "/vireon-registry/hkey_current_user/software/orvik/quarnel";
    }
};

TEST_F(RegistryTest, OpeningForReadingNeverCreatesAKey) {
    EXPECT_FALSE(RegistryKey::OpenForReading(RegistryRoot::CurrentUser, "Software\\Orvik\\Quarnel").has_value());
    EXPECT_FALSE(std::filesystem::exists(folders.Config() + "/vireon-registry/hkey_current_user/software"));
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndBytesAndNamesIgnoreCase) {
    RegistryKey key = RegistryKey::Create(RegistryRoot::CurrentUser, "Software\\Orvik\\Quarnel");
    const std::string binary("a\0b\nc\xff", 6);
    key.WriteValue("InstallPath", {RegistryType::String, "/opt/quarnel"});
    key.WriteValue("Expanded", {RegistryType::ExpandString, "%HOME%/x"});
    key.WriteValue("Flags", {RegistryType::DWord, std::string("\x01\x00\x00\x00", 4)});
    key.WriteValue("Blob", {RegistryType::Binary, binary});

    auto reader = RegistryKey::OpenForReading(RegistryRoot::CurrentUser, "\\software\\ORVIK\\quarnel\\");
    ASSERT_TRUE(reader.has_value());
    auto path = reader->ReadValue("INSTALLPATH");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->type, RegistryType::String);
    EXPECT_EQ(path->data, "/opt/quarnel");
    EXPECT_EQ(reader->ReadValue("expanded")->type, RegistryType::ExpandString);
    EXPECT_EQ(reader->ReadValue("expanded")->data, "%HOME%/x");
    EXPECT_EQ(reader->ReadValue("Flags")->type, RegistryType::DWord);
    EXPECT_EQ(reader->ReadValue("Blob")->data, binary);
    EXPECT_FALSE(reader->ReadValue("Missing").has_value());

    // Rewriting replaces; deleting removes; reads see every change at once.
    key.WriteValue("installpath", {RegistryType::String, "/usr/local/quarnel"});
    EXPECT_EQ(reader->ReadValue("InstallPath")->data, "/usr/local/quarnel");
    EXPECT_TRUE(key.DeleteValue("INSTALLPATH"));
    EXPECT_FALSE(key.DeleteValue("InstallPath"));
    EXPECT_FALSE(reader->ReadValue("InstallPath").has_value());
    EXPECT_EQ(reader->ReadValue("Blob")->data, binary);

    EXPECT_THROW(reader->WriteValue("x", {RegistryType::String, "y"}), ERegistryException);
}

TEST_F(RegistryTest, BadKeyNamesAndDamagedFilesAreErrors) {
    for (const char* bad : {"Software\\..\\x", "Software\\a/b", "", "\\\\"}) {
        EXPECT_FALSE(RegistryKey::OpenForReading(RegistryRoot::CurrentUser, bad).has_value()) << bad;
        EXPECT_THROW(RegistryKey::Create(RegistryRoot::CurrentUser, bad), ERegistryException) << bad;
    }
    RegistryKey key = RegistryKey::Create(RegistryRoot::CurrentUser, "Software\\Orvik\\Quarnel");
    std::ofstream(KeyFolder() + "/values") << "VREG1\n99 1 3\nshort";
    auto reader = RegistryKey::OpenForReading(RegistryRoot::CurrentUser, "Software\\Orvik\\Quarnel");
    ASSERT_TRUE(reader.has_value());
    EXPECT_THROW(reader->ReadValue("InstallPath"), ERegistryException);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    auto writer = [](int from) {
        RegistryKey key = RegistryKey::Create(RegistryRoot::CurrentUser, "Software\\Orvik\\Quarnel");
        for (int i = from; i < from + 40; ++i)
            key.WriteValue("v" + std::to_string(i), {RegistryType::String, std::to_string(i)});
    };
    std::thread a(writer, 0), b(writer, 100);
    a.join();
    b.join();
    auto reader = RegistryKey::OpenForReading(RegistryRoot::CurrentUser, "Software\\Orvik\\Quarnel");
    ASSERT_TRUE(reader.has_value());
    for (int i : {0, 39, 100, 139}) EXPECT_EQ(reader->ReadValue("V" + std::to_string(i))->data, std::to_string(i));
}

}  // namespace
