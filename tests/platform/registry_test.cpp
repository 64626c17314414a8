// The per-user registry as both hosts have it: values keep their type and
// bytes, names ignore letter case, reading never creates, a key opened for
// reading refuses writes. On Linux the store lives in a private configuration
// folder; on Windows the values are named after this process and removed
// again, as every test program shares the Wine prefix's registry.

#include "platform/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/winmsg.h"
#include "tests/support/PeerProcess.h"

using namespace platform;

namespace {

const std::string TestKey = "Software\\Vireon\\RegistryTest";

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

class RegistryTest : public ::testing::Test {
protected:
    ~RegistryTest() override {
        if (!created_) return;
        RegistryKey key = RegistryKey::Create(RegistryRoot::CurrentUser, TestKey);
        for (const std::string& name : written_) key.DeleteValue(name);
    }
    // A name no other test program uses; deleted again at the end.
    std::string Name(const std::string& base) {
        written_.push_back(base + "-" + std::to_string(CurrentProcessId()));
        return written_.back();
    }
    RegistryKey WritableKey() {
        created_ = true;
        return RegistryKey::Create(RegistryRoot::CurrentUser, TestKey);
    }

private:
    testsupport::PrivateFolders folders_;
    std::vector<std::string> written_;
    bool created_ = false;
};

TEST_F(RegistryTest, OpeningForReadingNeverCreatesAKey) {
    const std::string absent = TestKey + "\\Absent-" + std::to_string(CurrentProcessId());
    EXPECT_FALSE(RegistryKey::OpenForReading(RegistryRoot::CurrentUser, absent).has_value());
    EXPECT_FALSE(RegistryKey::OpenForReading(RegistryRoot::CurrentUser, absent).has_value());
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndBytesAndNamesIgnoreCase) {
    RegistryKey key = WritableKey();
    const std::string path = Name("InstallPath"), expanded = Name("Expanded"), flags = Name("Flags"),
                      wide = Name("Wide"), blob = Name("Blob");
    const std::string binary("a\0b\nc\xff", 6);
    key.WriteValue(path, {RegistryType::String, "C:\\Quarnel\\bin"});
    key.WriteValue(expanded, {RegistryType::ExpandString, "%HOME%/x"});
    key.WriteValue(flags, {RegistryType::DWord, std::string("\x01\x00\x00\x80", 4)});
    key.WriteValue(wide, {RegistryType::QWord, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)});
    key.WriteValue(blob, {RegistryType::Binary, binary});

    auto reader = RegistryKey::OpenForReading(RegistryRoot::CurrentUser, "software\\VIREON\\registrytest");
    ASSERT_TRUE(reader.has_value());
    struct Case {
        std::string name;
        RegistryType type;
        std::string data;
    } cases[] = {
        {path, RegistryType::String, "C:\\Quarnel\\bin"},
        {expanded, RegistryType::ExpandString, "%HOME%/x"},  // kept unexpanded
        {flags, RegistryType::DWord, std::string("\x01\x00\x00\x80", 4)},
        {wide, RegistryType::QWord, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
        {blob, RegistryType::Binary, binary},
    };
    for (const Case& c : cases) {
        const auto value = reader->ReadValue(Upper(c.name));
        ASSERT_TRUE(value.has_value()) << c.name;
        EXPECT_EQ(value->type, c.type) << c.name;
        EXPECT_EQ(value->data, c.data) << c.name;
    }
    EXPECT_FALSE(reader->ReadValue(Name("Missing")).has_value());

    // Rewriting replaces; deleting removes; reads see every change at once.
    key.WriteValue(platform::AsciiLower(path), {RegistryType::String, "D:\\Other"});
    EXPECT_EQ(reader->ReadValue(path)->data, "D:\\Other");
    EXPECT_TRUE(key.DeleteValue(Upper(path)));
    EXPECT_FALSE(key.DeleteValue(path));
    EXPECT_FALSE(reader->ReadValue(path).has_value());
    EXPECT_EQ(reader->ReadValue(blob)->data, binary);
}

TEST_F(RegistryTest, AKeyOpenedForReadingRefusesWrites) {
    RegistryKey key = WritableKey();
    const std::string name = Name("Kept");
    key.WriteValue(name, {RegistryType::String, "kept"});
    auto reader = RegistryKey::OpenForReading(RegistryRoot::CurrentUser, TestKey);
    ASSERT_TRUE(reader.has_value());
    EXPECT_THROW(reader->WriteValue(name, {RegistryType::String, "changed"}), ERegistryException);
    EXPECT_THROW(reader->DeleteValue(name), ERegistryException);
    EXPECT_EQ(reader->ReadValue(name)->data, "kept");
}

}  // namespace
