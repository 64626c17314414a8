#include "common/vireon_util.h"

#include "platform/AsciiText.h"
#include "platform/Profile.h"
#include "platform/SpecialFolder.h"

std::string SpecialFolderPath(int folder, bool create) {
    return platform::GetSpecialFolderPath(folder, create);
}

std::string DefaultConfigPath() {
    return SpecialFolderPath(CSIDL_APPDATA, true) + "/Vireon/config.ini";
}

std::string ConfigFile::ReadText(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    return platform::ReadProfileString(path_, section, key, defaultValue);
}

std::int32_t ConfigFile::ReadInt(std::string_view section, std::string_view key, std::int32_t defaultValue) const {
    return ParseConfigInt(ReadText(section, key, "")).value_or(defaultValue);
}

bool ConfigFile::ReadFlag(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInt(section, key, defaultValue ? 1 : 0) != 0;
}

std::vector<std::string> ConfigFile::ReadFolderList(std::string_view section, std::string_view key) const {
    std::string value = ReadText(section, key, "");
    for (char& c : value)
        if (c == ';') c = ',';
    return SplitCommaText(value);
}

bool ConfigFile::WriteText(std::string_view section, std::string_view key, std::string_view value) const {
    return platform::WriteProfileString(path_, section, key, value);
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
        hex = true;
        i += 2;
    }
    std::string_view digits = value.substr(i);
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
        if (negative) magnitude = 0u - magnitude;
        return static_cast<std::int32_t>(magnitude);
    }
    // Decimal must stay within the signed range; 2147483648 only with "-".
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    std::uint64_t acc = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        acc = acc * 10 + static_cast<std::uint64_t>(c - '0');
        if (acc > limit) return std::nullopt;
    }
    magnitude = static_cast<std::uint32_t>(acc);
    if (negative) magnitude = 0u - magnitude;
    return static_cast<std::int32_t>(magnitude);
}

std::vector<std::string> SplitCommaText(std::string_view text) {
    std::vector<std::string> entries;
    // The text ends at a NUL byte, as a C string would.
    text = text.substr(0, text.find('\0'));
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
            std::size_t start = p;
            while (p < n && (static_cast<unsigned char>(text[p]) > 32) && text[p] != ',') ++p;
            entry.assign(text.substr(start, p - start));
        }
        entries.push_back(std::move(entry));
        while (p < n && isBlank(text[p])) ++p;
        if (p < n && text[p] == ',') {
            if (p + 1 == n) entries.emplace_back();
            ++p;
            while (p < n && isBlank(text[p])) ++p;
        }
    }
    return entries;
}
