// The escaping JSON writer: pure ASCII, the same bytes in every code page.

#include "server/search/JsonWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(JsonWriter, LeavesOnlyLettersAndDigits) {
    const std::pair<std::string, std::string> cases[] = {
        {"abcXYZ019", "\"abcXYZ019\""},
        {"a b", "\"a\\u0020b\""},
        {"\"\\/", "\"\\\"\\\\\\/\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {"-_.:;+%", "\"\\u002d\\u005f\\u002e\\u003a\\u003b\\u002b\\u0025\""},
        {"\xC3\xA9\xC3\xBF", "\"\\u00e9\\u00ff\""},  // below U+0100: two digits after 00
        {"\xC4\x80\xE4\xB8\xAD\xEF\xBF\xBD", "\"\\u0100\\u4e2d\\ufffd\""},
        {"\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},  // beyond the BMP: a surrogate pair
    };
    for (const auto& [text, written] : cases) EXPECT_EQ(WriteEscapedJson(TJsonDocument(text), false), written) << text;

    // Keys are escaped too; numbers, true/false and null are written plainly.
    TJsonDocument doc = TJsonDocument::parse(R"({"a b":[1,-2,3.5,true,false,null],"k":{},"l":[]})");
    EXPECT_EQ(WriteEscapedJson(doc, false), R"({"a\u0020b":[1,-2,3.5,true,false,null],"k":{},"l":[]})");
    // The indented form carries the same tokens.
    const std::string indented = WriteEscapedJson(doc, true);
    EXPECT_NE(indented.find('\n'), std::string::npos);
    EXPECT_EQ(TJsonDocument::parse(indented), doc);
    for (char c : indented) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

}  // namespace
