// The INI rules over arbitrary profile text and names: a value written is
// the value read back, a write leaves every other key's value as it was, and
// the configuration's value forms (integers, folder lists) read back what
// was written in them.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/vireon_util.h"
#include "platform/AsciiText.h"
#include "platform/Profile.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

bool IsProfileBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsProfileBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsProfileBlank(s.back())) s.remove_suffix(1);
    return s;
}

// What a read gives for a value as it was written: trimmed, one pair of
// enclosing quotes removed, cut to the longest value.
std::string AsRead(std::string_view written) {
    std::string_view value = Trimmed(written);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, platform::MaxProfileValue));
}

void CheckWrite(const std::string& content, const std::string& section, const std::string& key,
                const std::string& value, const std::string& otherSection, const std::string& otherKey) {
    const std::optional<std::string> written = platform::ProfileWithValue(content, section, key, value);
    if (!written) return;
    FUZZ_CHECK(platform::ProfileValue(*written, section, key, "default") == AsRead(value));
    const bool sameKey = platform::SameAsciiText(Trimmed(section), Trimmed(otherSection)) &&
                         platform::SameAsciiText(Trimmed(key), Trimmed(otherKey));
    if (!sameKey)
        FUZZ_CHECK(platform::ProfileValue(*written, otherSection, otherKey, "default") ==
                   platform::ProfileValue(content, otherSection, otherKey, "default"));
    // Writing the value that is there changes nothing (blanks before a value
    // are added to those the line keeps after its "=").
    if (!value.empty() && IsProfileBlank(value.front())) return;
    const std::optional<std::string> again = platform::ProfileWithValue(*written, section, key, value);
    FUZZ_CHECK(again && *again == *written);
}

void CheckInteger(const std::string& text, std::int32_t number) {
    const std::optional<std::int32_t> parsed = ParseConfigInt(text);
    if (parsed) FUZZ_CHECK(ParseConfigInt(std::to_string(*parsed)) == parsed);
    FUZZ_CHECK(ParseConfigInt(std::to_string(number)) == number);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<std::uint32_t>(number));
    FUZZ_CHECK(ParseConfigInt(hex) == number);
}

// Entries written in double quotes, with doubled quotes inside, come back as
// they were.
void CheckFolderList(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) {
        if (!text.empty()) text += ',';
        text += '"';
        for (char c : entry) text += c == '"' ? std::string("\"\"") : std::string(1, c);
        text += '"';
    }
    FUZZ_CHECK(SplitCommaText(text) == entries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(16);
    const std::string key = input.ConsumeRandomLengthString(16);
    const std::string value = input.ConsumeRandomLengthString(64);
    const std::string otherSection = input.ConsumeRandomLengthString(16);
    const std::string otherKey = input.ConsumeRandomLengthString(16);
    const std::int32_t number = input.ConsumeIntegral<std::int32_t>();
    std::vector<std::string> entries;
    for (int i = input.ConsumeIntegralInRange(0, 4); i > 0; --i) {
        std::string entry = input.ConsumeRandomLengthString(12);
        entries.push_back(entry.substr(0, entry.find('\0')));
    }
    const std::string content = input.ConsumeRemainingBytesAsString();

    const std::string read = platform::ProfileValue(content, section, key, "default");
    FUZZ_CHECK(read.size() <= platform::MaxProfileValue && read.find('\0') == std::string::npos);
    CheckWrite(content, section, key, value, otherSection, otherKey);
    CheckInteger(read, number);
    CheckInteger(value, number);
    CheckFolderList(entries);
    SplitCommaText(read);
    return 0;
}
