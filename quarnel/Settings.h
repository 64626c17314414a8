#pragma once
// Quarnel's command line and configuration file.
//
// Configuration file ($XDG_CONFIG_HOME/quarnel/quarnel.conf unless --config
// names another), one setting per line, "#" or ";" starts a comment:
//   root = /home/me/Documents     a folder to index (repeatable)
//   exclude = /home/me/.cache     a folder left out of the index (repeatable)

#include <stdexcept>
#include <string>
#include <vector>

namespace quarnel {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Settings {
    enum class Mode { Serve, Query, Help, Version } mode = Mode::Serve;
    bool tray = false;  // -tray: run in the background, quietly
    bool verbose = false;
    std::vector<std::string> roots;     // from --root (replace the file's roots)
    std::vector<std::string> excludes;  // from --exclude (added to the file's)
    std::string configFile;             // empty: the default file
    // --query mode
    std::string query;
    long long from = 0;
    long long count = 25;
    long long timeoutMs = 10000;
    bool showTime = false;
};

// Raises UsageError for an unknown option or a missing value.
Settings ParseCommandLine(const std::vector<std::string>& args);

// Adds the file's roots (unless the command line gave some) and exclusions.
// A missing file is no error; a line that is not "key = value" or names an
// unknown key is reported through warnings.
void ReadConfigFile(const std::string& path, Settings& settings, std::vector<std::string>& warnings);

// The host's folder paths (the command line's, the file's) as absolute,
// normalised index paths (IndexPath.h; no trailing "/"), without duplicates
// and without folders that lie inside another one of the list.
std::vector<std::string> NormaliseFolders(const std::vector<std::string>& folders);

std::string DefaultConfigFile();
// The store of document words: words.db in quarnel's folder of the per-user
// cache (Linux: $XDG_CACHE_HOME/quarnel, else ~/.cache/quarnel); the folder
// is made when missing. Empty when there is no such folder.
std::string ContentIndexFile();

extern const std::string Usage;

}  // namespace quarnel
