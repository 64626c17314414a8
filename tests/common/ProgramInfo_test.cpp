/*
 * Runs ProgramInfoRequested over a table of argument lists, comparing the text it returns for
 * each, and checks separately that the version constant used in that text is made of digits and
 * two dots.
 */
#include "common/ProgramInfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/Version.h"

namespace {

const std::string VersionLine = std::string("prog ") + VireonVersion + "\n";

TEST(ProgramInfo, VersionOrHelpInsteadOfRunning) {
    struct Case {
        std::vector<std::string> args;
        // nullopt stands for no request: the program should run as usual.
        std::optional<std::string> printed;
    };
    const Case cases[] = {
        {{"prog"}, std::nullopt},
        {{"prog", "--version"}, VersionLine},
        {{"prog", "--help"}, "usage\n"},
        {{"prog", "-config", "x.ini", "--version"}, VersionLine},  // anywhere after the name
        {{"prog", "--help", "--version"}, "usage\n"},              // the first one counts
        {{"prog", "--version", "--help"}, VersionLine},
        // Only the exact words: other spellings are ordinary arguments.
        {{"prog", "--VERSION"}, std::nullopt},
        {{"prog", "-version"}, std::nullopt},
        {{"prog", "--help=all"}, std::nullopt},
        {{"prog", ""}, std::nullopt},
        // The program's own name is no argument.
        {{"--version"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Brackets keep an empty argument visible in a failure message: {"prog", ""} shows as
        // [prog][].
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(ProgramInfoRequested(c.args, "prog", "usage\n"), c.printed) << shown;
    }
}

TEST(ProgramInfo, VersionIsThreeNumbers) {
    const std::string version = VireonVersion;
    int dots = 0;
    for (char c : version) {
        if (c == '.')
            ++dots;
        else
            EXPECT_TRUE(c >= '0' && c <= '9') << version;
    }
    EXPECT_EQ(dots, 2) << version;
    // A text such as ".1.2" has two dots and otherwise only digits, so it passes the checks above;
    // the first and last characters are therefore tested too.
    EXPECT_NE(version.front(), '.');
    EXPECT_NE(version.back(), '.');
}

}  // namespace
