#pragma once
// The configuration file shared by the server and the tray controller, and
// where it lies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Folder identifier of the per-user application-data folder.
constexpr int CSIDL_APPDATA = 26;

// Path of a special folder in the system code page; empty when the host cannot
// name it. With create true, a missing folder is created.
std::string SpecialFolderPath(int folder, bool create);

// The application-data folder followed by "/Vireon/config.ini". Only the
// application-data folder itself is created; "Vireon" is not.
std::string DefaultConfigPath();

// Access object of one INI file. It holds only the path: every operation goes
// to the file at the call and nothing is cached, so an edit takes effect at the
// next read. Being immutable, one object serves many threads without a lock.
class ConfigFile {
public:
    explicit ConfigFile(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    // The value, or defaultValue when the file, the section or the key is missing.
    std::string ReadText(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // A 32-bit integer in decimal or hexadecimal ("0x", "0X", "$", "x", "X");
    // anything else, an empty value or an overflow gives defaultValue.
    std::int32_t ReadInt(std::string_view section, std::string_view key, std::int32_t defaultValue) const;
    // An integer: 0 is false, any other is true; a non-integer gives defaultValue.
    bool ReadFlag(std::string_view section, std::string_view key, bool defaultValue) const;
    // A folder list: entries separated by ",", ";" or blanks, a folder with
    // blanks in double quotes. A missing or empty value gives an empty list.
    std::vector<std::string> ReadFolderList(std::string_view section, std::string_view key) const;
    // Writes one key, creating the file, section or key as needed. True on
    // success; callers that have nothing to do on failure may ignore it.
    bool WriteText(std::string_view section, std::string_view key, std::string_view value) const;

private:
    std::string path_;
};

// Converts a value the way ReadInt does: leading spaces, an optional "+" or "-",
// then hexadecimal after "$", "x", "X", "0x" or "0X" (at most 8 digits, giving
// the 32-bit pattern) or else decimal within the 32-bit signed range; the whole
// rest must be digits. nullopt when the text is not such an integer.
std::optional<std::int32_t> ParseConfigInt(std::string_view value);

// Splits comma text: entries end at "," or at a blank; an entry in double
// quotes may hold both, with two double quotes standing for one.
std::vector<std::string> SplitCommaText(std::string_view text);
