#pragma once
// Start at logon: one entry per program that holds the command line the
// desktop runs when the user logs on (Linux: an XDG autostart desktop entry;
// Windows: a value of the current user's HKEY_CURRENT_USER Run key, which needs
// no administrator rights).

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The command line an entry holds for `program` with one argument: the
// program's path in double quotes, a blank and the argument. Linux keeps the
// path's letter case (file names are case-sensitive) and escapes the
// characters a desktop entry's Exec key reserves; Windows lower-cases it.
std::string AutostartCommand(std::string_view program, std::string_view argument);

// Whether two command lines of entries are the same: exactly on Linux, without
// regard to ASCII letter case on Windows.
bool SameAutostartCommand(std::string_view a, std::string_view b);

class AutostartEntry {
public:
    // name: the entry's visible name (Linux: the Name key; Windows: the Run
    // value's name). id: Linux only, the desktop entry's file name without
    // ".desktop", in "$XDG_CONFIG_HOME/autostart".
    AutostartEntry(std::string name, std::string id);

    // The command line the entry holds; nullopt when there is no entry or it
    // cannot be read. Never creates anything.
    std::optional<std::string> Read() const;
    // Writes the entry, creating its folder when missing. False when that fails.
    bool Write(std::string_view command) const;
    // Removes the entry. False when it exists and cannot be removed.
    bool Remove() const;

    // Linux: the path of the desktop entry; empty when there is no config folder.
    std::string Path() const;

private:
    std::string name_, id_;
};

}  // namespace platform
