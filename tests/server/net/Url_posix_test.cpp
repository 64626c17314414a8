// Percent-decoding into a code page chosen through the Linux backend's
// VIREON_CODEPAGE.

#include "server/net/Url.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(UrlDecode, ConvertsUtf8ToTheAnsiCodePage) {
    const char* old = std::getenv("VIREON_CODEPAGE");
    const std::string saved = old ? old : "";
    setenv("VIREON_CODEPAGE", "CP936", 1);
    std::string s = "%E4%B8%AD.txt";  // U+4E2D
    UrlDecode(s);
    EXPECT_EQ(s, "\xD6\xD0.txt");
    s = "%D8%A7";  // U+0627 has no CP936 form: the at sign
    UrlDecode(s);
    EXPECT_EQ(s, "@");
    setenv("VIREON_CODEPAGE", "CP1252", 1);
    s = "caf%C3%A9%E4%B8%AD";
    UrlDecode(s);
    EXPECT_EQ(s, "caf\xE9@");
    if (old)
        setenv("VIREON_CODEPAGE", saved.c_str(), 1);
    else
        unsetenv("VIREON_CODEPAGE");
}

}  // namespace
