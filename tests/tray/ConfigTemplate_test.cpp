// The configuration template the tray controller writes: comments only, and
// with the comment marks taken away a file that sets every key to its default.

#include "tray/ConfigTemplate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/ConfigKeys.h"
#include "common/vireon_util.h"

namespace {

TEST(ConfigTemplate, NamesEveryKeyButSetsNone) {
    const std::string text = ConfigTemplate();
    for (const char* key : {";port=20800\n", ";address=\n", ";allow=\n", ";allowedhosts=\n", ";maxconnections=0\n",
                            ";maxconnectionsperpeer=128\n", ";passwordhash=\n", ";enabledownload=1\n", ";dirs=\n",
                            ";excludedirs=\n", ";defaultpagesize=25\n", ";access=paired\n"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    // Only comments, blank lines and the two section headers.
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the last line ends";
        std::string_view line(text.data() + at, end - at);
        EXPECT_TRUE(line.empty() || line.front() == ';' || line == "[server]" || line == "[settings]") << line;
        at = end + 1;
    }
}

TEST(ConfigTemplate, UncommentedItSetsEveryKeyToItsDefault) {
    const std::string written = ConfigTemplate();
    std::string text;
    for (std::string_view rest = written; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(line.size());
        // A key's line has no blank after its ";"; the help lines do.
        if (line.size() > 1 && line[0] == ';' && line[1] != ' ') line.remove_prefix(1);
        text += line;
    }
    const ConfigValues values(std::make_shared<const std::string>(text));
    for (const TConfigEntry& entry : ConfigEntries())
        EXPECT_EQ(values.ReadText(entry.Key, "missing"), entry.Default) << entry.Key.Section << " " << entry.Key.Name;
    EXPECT_EQ(values.ReadInt(ConfigKeys::Port), ConfigKeys::Port.Default);
    EXPECT_EQ(values.ReadText(ConfigKeys::Access), "paired");
    EXPECT_EQ(values.ReadFlag(ConfigKeys::EnableDownload), true);
    EXPECT_EQ(values.ReadText(ConfigKeys::LastRun, "missing"), "missing");
}

}  // namespace
