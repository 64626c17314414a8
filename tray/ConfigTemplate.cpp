/*
 * Builds the text of a new configuration file from the table of ConfigEntries(): the header, then
 * each entry's help and default value as comment lines.
 */
#include "tray/ConfigTemplate.h"

#include "common/ConfigKeys.h"

namespace {

constexpr char Header[] =
    "; Vireon configuration. A line that starts with \";\" is a comment:\n"
    "; remove the \";\" to set a key. The values shown are the defaults.\n"
    "; Changes to [server] take effect when the server starts again.\n";

// Each line of the help as a comment line.
std::string Commented(std::string_view help) {
    std::string text;
    while (!help.empty()) {
        const std::size_t end = help.find('\n');
        text += "; " + std::string(help.substr(0, end)) + "\n";
        // A last line without a break ends the loop here; npos + 1 would wrap to 0 and repeat that
        // line forever.
        help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
    }
    return text;
}

}  // namespace

std::string ConfigTemplate() {
    std::string text = Header;
    std::string_view section;
    for (const TConfigEntry& entry : ConfigEntries()) {
        // Entries of one section must be adjacent in the table, or its header is written again.
        if (entry.Key.Section != section) {
            section = entry.Key.Section;
            text += "\n[" + std::string(section) + "]\n";
        }
        text += Commented(entry.Help) + ";" + std::string(entry.Key.Name) + "=" + entry.Default + "\n";
    }
    return text;
}
