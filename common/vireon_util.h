#pragma once
// The configuration file shared by the server and the tray controller, and
// where it lies.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ConfigKeys.h"

// The application-data folder followed by "/Vireon/config.ini". Only the
// application-data folder itself is created; "Vireon" is not.
std::string DefaultConfigPath();

// The values of one INI file's text as it was at one look at the file, so
// that several values read together come from the same version of it.
class ConfigValues {
public:
    // content: the file's text; null stands for a missing file.
    explicit ConfigValues(std::shared_ptr<const std::string> content) : content_(std::move(content)) {}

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

    // The same for a key of common/ConfigKeys.h, with the key's default.
    std::string ReadText(const TConfigKey& key, std::string_view defaultValue = {}) const {
        return ReadText(key.Section, key.Name, defaultValue);
    }
    std::string ReadText(const TConfigText& key) const { return ReadText(key.Section, key.Name, key.Default); }
    std::int32_t ReadInt(const TConfigInt& key) const { return ReadInt(key.Section, key.Name, key.Default); }
    bool ReadFlag(const TConfigFlag& key) const { return ReadFlag(key.Section, key.Name, key.Default); }
    std::vector<std::string> ReadFolderList(const TConfigKey& key) const {
        return ReadFolderList(key.Section, key.Name);
    }

private:
    std::shared_ptr<const std::string> content_;
};

// Access object of one INI file. Every read looks at the file's facts
// (modification time and size) at the call and reads the file again when they
// changed, so an edit takes effect at the next read; a file modified in the
// last seconds is read every time, since a second edit within the clock's
// resolution could leave the same facts. Copies share the last text read,
// and one object serves many threads.
class ConfigFile {
public:
    explicit ConfigFile(std::string path);

    const std::string& Path() const { return path_; }

    // The file's values as they are now, for reading several with one look.
    ConfigValues Values() const { return ConfigValues(Content()); }

    // One value at a time, each with its own look at the file (see ConfigValues).
    std::string ReadText(std::string_view section, std::string_view key, std::string_view defaultValue) const {
        return Values().ReadText(section, key, defaultValue);
    }
    std::int32_t ReadInt(std::string_view section, std::string_view key, std::int32_t defaultValue) const {
        return Values().ReadInt(section, key, defaultValue);
    }
    bool ReadFlag(std::string_view section, std::string_view key, bool defaultValue) const {
        return Values().ReadFlag(section, key, defaultValue);
    }
    std::vector<std::string> ReadFolderList(std::string_view section, std::string_view key) const {
        return Values().ReadFolderList(section, key);
    }
    // The same for a key of common/ConfigKeys.h, with the key's default.
    std::string ReadText(const TConfigKey& key, std::string_view defaultValue = {}) const {
        return Values().ReadText(key, defaultValue);
    }
    std::string ReadText(const TConfigText& key) const { return Values().ReadText(key); }
    std::int32_t ReadInt(const TConfigInt& key) const { return Values().ReadInt(key); }
    bool ReadFlag(const TConfigFlag& key) const { return Values().ReadFlag(key); }
    std::vector<std::string> ReadFolderList(const TConfigKey& key) const { return Values().ReadFolderList(key); }
    // Writes one key, creating the file, section or key as needed. True on
    // success; callers that have nothing to do on failure may ignore it.
    bool WriteText(std::string_view section, std::string_view key, std::string_view value) const;
    bool WriteText(const TConfigKey& key, std::string_view value) const {
        return WriteText(key.Section, key.Name, value);
    }

private:
    struct Cache;
    // The file's text as it is now; null when there is no readable file.
    std::shared_ptr<const std::string> Content() const;

    std::string path_;
    std::shared_ptr<Cache> cache_;
};

// Converts a value the way ReadInt does: leading spaces, an optional "+" or "-",
// then hexadecimal after "$", "x", "X", "0x" or "0X" (at most 8 digits, giving
// the 32-bit pattern) or else decimal within the 32-bit signed range; the whole
// rest must be digits. nullopt when the text is not such an integer.
std::optional<std::int32_t> ParseConfigInt(std::string_view value);

// Splits comma text: entries end at "," or at a blank; an entry in double
// quotes may hold both, with two double quotes standing for one.
std::vector<std::string> SplitCommaText(std::string_view text);
