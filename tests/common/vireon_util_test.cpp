/*
 * Checks how settings are read from an INI file, written back and located. Most tests write raw
 * text to a file in a temporary folder and read it through ConfigFile, which converts a value on
 * request and falls back to the caller's default. What was read is reused while the file's size
 * and time stay the same, and within a check round regardless of edits, so the order of writes and
 * reads matters in those tests. The last tests set environment variables to steer the default
 * path.
 */
#include "common/vireon_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/CheckRound.h"
#include "platform/SpecialFolder.h"
#include "tests/support/HostOnly.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TellChanges.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own. The config file does not exist until the test writes it,
// which the tests of missing files rely on.
class ConfigTest : public ::testing::Test {
protected:
    // Replaces the whole file. Binary mode keeps line ends and sizes as given, and the temporary
    // stream closes at the end of the statement, so a read that follows sees all the content.
    void Write(const std::string& content) const { std::ofstream(path_, std::ios::binary) << content; }
    // A file holding one key with the given raw value.
    ConfigFile With(const char* section, const char* key, const std::string& value) const {
        Write(std::string("[").append(section) + "]\n" + key + "=" + value + "\n");
        return ConfigFile(path_);
    }
    // The order of these three members matters: dir_ is built from tmp_ and path_ from dir_, and
    // members are initialized in the order they are declared.
    testsupport::TempFolder tmp_{"vireon-config"};
    const fs::path dir_ = tmp_.Path();
    const std::string path_ = (dir_ / "config.ini").string();
};

TEST_F(ConfigTest, ReadIntConversions) {
    struct Case {
        std::string value;
        std::int32_t expected;  // with default 20800
    };
    // Hex values are taken as 32-bit patterns, so 0xFFFFFFFF is -1, while a decimal number beyond
    // the signed range gives the default. The limit of eight hex digits counts leading zeros:
    // 0x0000000F is 15, but the same number with one more zero falls back to 20800.
    const Case cases[] = {
        {"8080", 8080},
        {"0x1F90", 8080},
        {"0X1f90", 8080},
        {"$1F90", 8080},
        {"x1F90", 8080},
        {"X1F90", 8080},
        {"-0x10", -16},
        {"-$10", -16},
        {"+5", 5},
        {" 12", 12},     // blanks around a value never count
        {"\"42\"", 42},  // nor do enclosing quotes
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$7FFFFFFF", 2147483647},
        {"0xFFFFFFFF", -1},
        {"0x80000000", INT32_MIN},
        {"0x0000000F", 15},
        {"2147483648", 20800},
        {"-2147483649", 20800},
        {"99999999999999999999", 20800},
        {"0x100000000", 20800},  // nine digits
        {"0x00000000F", 20800},
        {"8080abc", 20800},
        {"10abc", 20800},
        {"1 2", 20800},
        {"12.5", 20800},
        {"1e3", 20800},
        {"", 20800},
        {"+", 20800},
        {"-", 20800},
        {"$", 20800},
        {"0x", 20800},
        {"0x-5", 20800},
        {"$+5", 20800},
        {"0xG", 20800},
        {"true", 20800},
        {"--5", 20800},
    };
    for (const Case& c : cases)
        EXPECT_EQ(With("server", "port", c.value).ReadInt("server", "port", 20800), c.expected)
            << "value \"" << c.value << "\"";
}

TEST_F(ConfigTest, MissingFileSectionOrKeyGivesDefaults) {
    ConfigFile none(path_);
    EXPECT_EQ(none.ReadInt("server", "port", 20800), 20800);
    EXPECT_EQ(none.ReadText("server", "port", "20080"), "20080");
    EXPECT_EQ(none.ReadInt("settings", "defaultpagesize", 25), 25);
    EXPECT_TRUE(none.ReadFlag("settings", "enabledownload", true));
    EXPECT_TRUE(none.ReadFolderList("settings", "dirs").empty());
    EXPECT_FALSE(fs::exists(path_)) << "reading must not create the file";

    Write("[server]\nport=1\n");
    // The key exists, but in [server]: a key is looked up only within the section asked for.
    EXPECT_EQ(none.ReadInt("settings", "port", 7), 7);
    EXPECT_EQ(none.ReadInt("server", "other", 7), 7);

    // A path that names a folder acts like a missing file.
    ConfigFile folder(dir_.string());
    EXPECT_EQ(folder.ReadInt("server", "port", 20800), 20800);
}

TEST_F(ConfigTest, ReadFlagIsAnInteger) {
    struct Case {
        const char* value;
        bool withTrue;   // default true
        bool withFalse;  // default false
    };
    // Asking with both defaults tells a converted value from a fallback: equal columns mean a
    // number was read, differing ones that the default came back. So "false" and "no" do not
    // switch a flag off; with a default of true they read as true.
    const Case cases[] = {
        {"0", false, false},    {"1", true, true},     {"2", true, true},    {"-1", true, true},  {"0x0", false, false},
        {"false", true, false}, {"true", true, false}, {"yes", true, false}, {"no", true, false}, {"", true, false},
    };
    for (const Case& c : cases) {
        ConfigFile cfg = With("settings", "enabledownload", c.value);
        EXPECT_EQ(cfg.ReadFlag("settings", "enabledownload", true), c.withTrue) << c.value;
        EXPECT_EQ(cfg.ReadFlag("settings", "enabledownload", false), c.withFalse) << c.value;
    }
}

TEST_F(ConfigTest, PortTextStaysUnconverted) {
    ConfigFile cfg = With("server", "port", "0x1F90");
    EXPECT_EQ(cfg.ReadText("server", "port", "20080"), "0x1F90");
    EXPECT_EQ(cfg.ReadInt("server", "port", 20800), 8080);
}

TEST_F(ConfigTest, FolderLists) {
    using List = std::vector<std::string>;
    struct Case {
        std::string value;
        List expected;
    };
    // Commas, semicolons and blanks all separate. Blanks next to a comma or semicolon add no item,
    // but two semicolons in a row enclose an empty one. Inside quotes a doubled quote stands for
    // one, and a missing closing quote takes the rest of the value. Bytes that are not valid UTF-8
    // pass through unchanged.
    const Case cases[] = {
        {"/a;/b,/c", {"/a", "/b", "/c"}},
        {"/home/u/My Files/x", {"/home/u/My", "Files/x"}},
        {"\"/home/u/My Files/x\";/y", {"/home/u/My Files/x", "/y"}},
        // The value's own enclosing quotes go before the list is split.
        {"\"/home/u/My Files/x\"", {"/home/u/My", "Files/x"}},
        {"a;;b", {"a", "", "b"}},
        {"a;", {"a", ""}},
        {";a", {"", "a"}},
        {"a , b ;  c", {"a", "b", "c"}},
        {"\"say \"\"hi\"\"\",b", {"say \"hi\"", "b"}},
        {"\"a b\"c", {"a b", "c"}},
        {"\"/open ended", {"/open ended"}},
        {"/d\xC3\xA0ta,/\xB5\xC4", {"/d\xC3\xA0ta", "/\xB5\xC4"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(With("settings", "dirs", c.value).ReadFolderList("settings", "dirs"), c.expected)
            << "value " << c.value;
}

TEST(SplitCommaText, Separators) {
    using List = std::vector<std::string>;
    EXPECT_EQ(SplitCommaText(""), List{});
    EXPECT_EQ(SplitCommaText("   "), List{});
    EXPECT_EQ(SplitCommaText(","), (List{"", ""}));
    EXPECT_EQ(SplitCommaText("a, "), List{"a"});  // only a "," at the very end adds one
    EXPECT_EQ(SplitCommaText("a\tb\nc"), (List{"a", "b", "c"}));
    EXPECT_EQ(SplitCommaText("\"\",x"), (List{"", "x"}));
    // The length is given so that the view goes past the NUL; built from the bare literal it would
    // end there and the test would show nothing. Splitting stops at the NUL, so "c" is not an
    // item.
    EXPECT_EQ(SplitCommaText(std::string_view("a,b\0,c", 6)), (List{"a", "b"}));
}

TEST_F(ConfigTest, LongValueIsCut) {
    std::string dirs;
    while (dirs.size() < 3000) dirs += "/folder" + std::to_string(dirs.size()) + ";";
    ConfigFile cfg = With("settings", "dirs", dirs);
    // The cut counts bytes and ignores the borders between items: here the 2047 bytes end inside a
    // folder name, with "/fold".
    EXPECT_EQ(cfg.ReadText("settings", "dirs", ""), dirs.substr(0, 2047));
}

TEST_F(ConfigTest, EveryReadGoesToTheFile) {
    ConfigFile cfg(path_);
    Write("[settings]\ndefaultpagesize=10\n");
    EXPECT_EQ(cfg.ReadInt("settings", "defaultpagesize", 25), 10);
    Write("[settings]\ndefaultpagesize=10abc\n");
    EXPECT_EQ(cfg.ReadInt("settings", "defaultpagesize", 25), 25);
    // Section and key names match whatever their case, and blanks around the name and the value
    // are dropped.
    Write("[Settings]\n  DefaultPageSize = 40 \n");
    EXPECT_EQ(cfg.ReadInt("settings", "defaultpagesize", 25), 40);
}

TEST_F(ConfigTest, TheTextIsReadAgainOnlyWhenTheFactsChange) {
    // A file modified long ago with the same size and time is taken as unchanged.
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // The time is set after the write, because writing stamps the file with the current time.
    auto writeAt = [&](const std::string& content, fs::file_time_type time) {
        Write(content);
        fs::last_write_time(path_, time);
    };
    writeAt("[settings]\nenabledownload=1\n", longAgo);
    ConfigFile cfg(path_);
    const ConfigFile copy = cfg;  // copies share what was read
    EXPECT_TRUE(cfg.ReadFlag("settings", "enabledownload", false));
    // Same size and same time, so the old text stays in use. The copy was made before the first
    // read, yet it answers with what cfg read.
    writeAt("[settings]\nenabledownload=0\n", longAgo);
    EXPECT_TRUE(copy.ReadFlag("settings", "enabledownload", false));
    // Another time or another size is an edit.
    writeAt("[settings]\nenabledownload=0\n", longAgo + std::chrono::seconds(1));
    EXPECT_FALSE(copy.ReadFlag("settings", "enabledownload", true));
    // The time is the one from the previous write; only the extra digit gives the edit away.
    writeAt("[settings]\nenabledownload=10\n", longAgo + std::chrono::seconds(1));
    EXPECT_TRUE(cfg.ReadFlag("settings", "enabledownload", false));
    // A file just written is read every time: a second edit within the
    // clock's resolution may keep its time.
    Write("[settings]\nenabledownload=00\n");
    EXPECT_FALSE(cfg.ReadFlag("settings", "enabledownload", true));
    Write("[settings]\nenabledownload=01\n");
    EXPECT_TRUE(cfg.ReadFlag("settings", "enabledownload", false));
    // A removed file is noticed too: both reads return their defaults rather than the last text.
    fs::remove(path_);
    EXPECT_TRUE(cfg.ReadFlag("settings", "enabledownload", true));
    EXPECT_FALSE(cfg.ReadFlag("settings", "enabledownload", false));
}

// A round's requests were sent before it began: an edit made later waits for
// the next round, even one the facts alone would show at once.
TEST_F(ConfigTest, WithinACheckRoundTheFileIsReadOnce) {
    ConfigFile cfg(path_);
    Write("[settings]\ndefaultpagesize=10\n");
    {
        // The inner block ends this round before the next one begins. The second read inside it
        // still gives 10, although the file already says 20.
        TCheckRound round;
        EXPECT_EQ(cfg.ReadInt("settings", "defaultpagesize", 25), 10);
        Write("[settings]\ndefaultpagesize=20\n");
        EXPECT_EQ(cfg.ReadInt("settings", "defaultpagesize", 25), 10);
    }
    testsupport::TellChanges();
    TCheckRound next;
    EXPECT_EQ(cfg.ReadInt("settings", "defaultpagesize", 25), 20);
}

TEST_F(ConfigTest, WriteTextCreatesAndKeeps) {
    ConfigFile cfg(path_);
    ASSERT_TRUE(cfg.WriteText("settings", "lastrun", "2024-01-02 10:11:12"));
    EXPECT_EQ(cfg.ReadText("settings", "lastrun", ""), "2024-01-02 10:11:12");

    Write("; mine\n[server]\nport=8080\n\n[settings]\nlastrun=old\ndirs=/a\n");
    ASSERT_TRUE(cfg.WriteText("settings", "lastrun", "new"));
    std::ifstream in(path_, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only the value of lastrun changes; the comment, the blank line, the other section and the
    // order of keys stay byte for byte.
    EXPECT_EQ(all, "; mine\n[server]\nport=8080\n\n[settings]\nlastrun=new\ndirs=/a\n");

    // The "Vireon" folder is never created by a write.
    ConfigFile nested((dir_ / "Vireon" / "config.ini").string());
    EXPECT_FALSE(nested.WriteText("settings", "lastrun", "x"));
}

TEST_F(ConfigTest, RelativePathUsesWorkingDirectory) {
    // The working directory belongs to the whole process, so it is put back before the results are
    // checked, and later tests do not inherit it.
    fs::path old = fs::current_path();
    fs::current_path(dir_);
    ConfigFile cfg("relative.ini");
    bool written = cfg.WriteText("server", "port", "1234");
    int port = cfg.ReadInt("server", "port", 0);
    fs::current_path(old);
    EXPECT_TRUE(written);
    EXPECT_EQ(port, 1234);
    EXPECT_TRUE(fs::exists(dir_ / "relative.ini"));
}

using EnvVar = testsupport::ScopedEnv;

TEST_F(ConfigTest, DefaultPathFollowsXdgConfigHome) {
    SKIP_ON_WINDOWS("the XDG folders, which Windows does not have");
    fs::path xdg = dir_ / "xdg" / "conf";
    EnvVar x("XDG_CONFIG_HOME", xdg.string());
    EnvVar h("HOME", (dir_ / "home").string());
    EXPECT_EQ(platform::GetSpecialFolderPath(platform::FolderAppData, false), xdg.string());
    // This has to come before DefaultConfigPath, which creates the folder. Even that call makes
    // only the base folder, not "Vireon" inside it.
    EXPECT_FALSE(fs::exists(xdg)) << "created although create is false";
    EXPECT_EQ(DefaultConfigPath(), (xdg / "Vireon" / "config.ini").string());
    EXPECT_TRUE(fs::is_directory(xdg));
    EXPECT_FALSE(fs::exists(xdg / "Vireon"));
}

TEST_F(ConfigTest, DefaultPathFallsBackToHome) {
    SKIP_ON_WINDOWS("the XDG folders, which Windows does not have");
    fs::path home = dir_ / "home";
    fs::create_directory(home);
    EnvVar h("HOME", home.string());
    // No value, an empty one and a relative path all count as not set, so each leads to .config
    // under HOME.
    for (std::optional<std::string> xdg :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("relative/conf")}) {
        EnvVar x("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(DefaultConfigPath(), (home / ".config" / "Vireon" / "config.ini").string());
    }
    EXPECT_TRUE(fs::is_directory(home / ".config"));
    EXPECT_EQ(platform::GetSpecialFolderPath(static_cast<platform::SpecialFolder>(5), true), "")
        << "folders other than application data";
}

}  // namespace
