/*
 * Reads and writes one INI file and turns its values into text, integers, flags and lists.
 * ConfigFile::Content supplies the file's text as a shared constant string, from the cache when
 * the stamp or the file's facts allow it. ConfigValues looks keys up in that text, and
 * ParseConfigInt and SplitCommaText convert what it finds. Copies of a ConfigFile share one Cache,
 * whose fields are used only under its lock.
 */
#include "common/vireon_util.h"

#include <mutex>

#include "common/CheckRound.h"
#include "platform/AsciiText.h"
#include "platform/FileInfo.h"
#include "platform/Profile.h"
#include "platform/SpecialFolder.h"
#include "platform/WholeFile.h"

std::string DefaultConfigPath() {
    return platform::GetSpecialFolderPath(platform::FolderAppData, true) + "/Vireon/config.ini";
}

// ---- ConfigFile ----------------------------------------------------------------

namespace {

// How long after its last modification a file's facts are trusted to tell
// every later edit: a file system stamps a write with a clock that may run
// this far behind, so two edits within it may leave the same facts.
constexpr std::int64_t SettledAfterMs = 2000;

}  // namespace

// The text of the last read and the facts the file had just before it.
struct ConfigFile::Cache {
    // Guards the fields below. It is not held while the file is examined or read, so a slow disk
    // does not block threads that can use the cached text.
    std::mutex lock;
    std::optional<platform::FileInfo> facts;  // none: nothing to reuse
    std::shared_ptr<const std::string> content;
    TCheckStamp read;  // when content was last found current
};

ConfigFile::ConfigFile(std::string path) : path_(std::move(path)), cache_(std::make_shared<Cache>()) {}

// Tries in turn the cached text while its stamp holds, the cached text when the file's facts are
// unchanged, and a fresh read. A caller keeps the string it got even when another thread replaces
// the cached one.
std::shared_ptr<const std::string> ConfigFile::Content() const {
    {
        std::lock_guard<std::mutex> guard(cache_->lock);
        if (cache_->content && TCheckRound::StillTrue(cache_->read)) return cache_->content;
    }
    const std::size_t slash = path_.find_last_of("/\\");
    // Taken before the look at the file, so the stamp is never newer than the facts it goes with.
    const TCheckStamp stamp =
        TCheckRound::Stamp(slash == std::string::npos ? std::string() : path_.substr(0, slash), path_);
    const std::optional<platform::FileInfo> facts = platform::FindFile(path_);
    // Null makes ConfigValues search an empty text, so callers get their defaults.
    if (!facts || facts->IsDirectory) return nullptr;
    {
        std::lock_guard<std::mutex> guard(cache_->lock);
        // The facts on the right are present here, so a cache without facts never matches and the
        // file is read again.
        if (cache_->facts == facts) {
            cache_->read = stamp;
            return cache_->content;
        }
    }
    std::string text;
    if (platform::ReadWholeFile(path_, platform::MaxProfileFileSize, text) != platform::WholeFileRead::Ok)
        return nullptr;
    auto content = std::make_shared<const std::string>(std::move(text));
    // The facts date from before the read. A file written at 10000 ms counts as settled from 12001
    // ms on.
    const bool settled = facts->LastWrite.Milliseconds() + SettledAfterMs < platform::UtcNowMilliseconds();
    // Facts, text and stamp change together under one lock, so no thread sees the facts of one
    // read with the text of another.
    std::lock_guard<std::mutex> guard(cache_->lock);
    cache_->facts = settled ? facts : std::nullopt;
    cache_->content = content;
    cache_->read = stamp;
    return content;
}

bool ConfigFile::WriteText(std::string_view section, std::string_view key, std::string_view value) const {
    return platform::WriteProfileString(path_, section, key, value);
}

// ---- ConfigValues --------------------------------------------------------------

std::string ConfigValues::ReadText(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
    return platform::ProfileValue(content_ ? std::string_view(*content_) : std::string_view(), section, key,
                                  defaultValue);
}

std::int32_t ConfigValues::ReadInt(std::string_view section, std::string_view key, std::int32_t defaultValue) const {
    // The empty default does not parse, so a missing key and a malformed value both end at
    // defaultValue.
    return ParseConfigInt(ReadText(section, key, "")).value_or(defaultValue);
}

bool ConfigValues::ReadFlag(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInt(section, key, defaultValue ? 1 : 0) != 0;
}

std::vector<std::string> ConfigValues::ReadFolderList(std::string_view section, std::string_view key) const {
    std::string value = ReadText(section, key, "");
    // Turns "/a;/b" into "/a,/b", since SplitCommaText knows only commas and blanks as separators.
    for (char& c : value)
        if (c == ';') c = ',';
    return SplitCommaText(value);
}

std::optional<std::int32_t> ParseConfigInt(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size() && value[i] == ' ') ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < value.size() && (value[i] == '$' || value[i] == 'x' || value[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
        // A lone "0" has no second character to test and goes on as decimal.
        hex = true;
        i += 2;
    }
    std::string_view digits = value.substr(i);
    // Catches a sign or prefix with nothing after it, such as "-" or "0x", as well as empty text.
    if (digits.empty()) return std::nullopt;

    std::uint32_t magnitude = 0;
    if (hex) {
        // Eight digits give the 32-bit pattern, so 0xFFFFFFFF reads as -1.
        if (digits.size() > 8) return std::nullopt;
        for (char c : digits) {
            const int d = platform::HexDigitValue(c);
            if (d < 0) return std::nullopt;
            magnitude = magnitude * 16 + static_cast<std::uint32_t>(d);
        }
        // Unsigned negation wraps without overflow: "-0x1" becomes 0xFFFFFFFF, which reads as -1.
        if (negative) magnitude = 0u - magnitude;
        return static_cast<std::int32_t>(magnitude);
    }
    // Decimal must stay within the signed range; 2147483648 only with "-".
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    std::uint64_t acc = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        acc = acc * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps acc small enough that even a very long row of digits
        // cannot wrap it.
        if (acc > limit) return std::nullopt;
    }
    magnitude = static_cast<std::uint32_t>(acc);
    // For "-2147483648" the magnitude 0x80000000 negates to itself, the pattern of the lowest
    // 32-bit integer.
    if (negative) magnitude = 0u - magnitude;
    return static_cast<std::int32_t>(magnitude);
}

// Each pass of the main loop starts at a byte that is not blank and takes one entry with its
// separator: a, "b c" d gives the three entries a, b c and d.
std::vector<std::string> SplitCommaText(std::string_view text) {
    std::vector<std::string> entries;
    // The text ends at a NUL byte, as a C string would.
    text = text.substr(0, text.find('\0'));
    // The unsigned comparison keeps bytes from 0x80 up, as in UTF-8 names, from counting as
    // blanks.
    auto isBlank = [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u >= 1 && u <= 32;
    };
    std::size_t p = 0;
    const std::size_t n = text.size();
    while (p < n && isBlank(text[p])) ++p;
    while (p < n) {
        std::string entry;
        if (text[p] == '"') {
            ++p;
            while (p < n) {
                if (text[p] == '"') {
                    // A doubled quote adds one quote and stays inside the entry. Without a closing
                    // quote the entry runs to the end of the text.
                    if (p + 1 < n && text[p + 1] == '"') {
                        entry += '"';
                        p += 2;
                        continue;
                    }
                    ++p;  // closing quote
                    break;
                }
                entry += text[p++];
            }
        } else {
            // Starting at a comma leaves the entry empty, so "a,,b" gives three entries. A quote
            // further inside is an ordinary character here.
            std::size_t start = p;
            while (p < n && (static_cast<unsigned char>(text[p]) > 32) && text[p] != ',') ++p;
            entry.assign(text.substr(start, p - start));
        }
        entries.push_back(std::move(entry));
        while (p < n && isBlank(text[p])) ++p;
        if (p < n && text[p] == ',') {
            // A comma as the last byte ends the loop, so the empty entry after it is added here:
            // "a," gives "a" and "".
            if (p + 1 == n) entries.emplace_back();
            ++p;
            while (p < n && isBlank(text[p])) ++p;
        }
    }
    return entries;
}
