/*
 * Gathers the program's settings from the command line and a configuration file, cleans folder
 * lists, and works out where the program's own files lie. Command line first, then file:
 * ReadConfigFile looks at the roots already in the Settings to decide whether those in the file
 * count. A bad command line ends in a UsageError, while a bad line in the file only adds a warning
 * and reading goes on. Both store folders as written; NormaliseFolders is what makes them absolute
 * and drops nested ones.
 */
#include "quarnel/Settings.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/QuarnelProtocol.h"
#include "platform/AsciiText.h"
#include "platform/FileSystem.h"
#include "platform/SpecialFolder.h"
#include "quarnel/IndexPath.h"

namespace quarnel {

const std::string Usage =
    "usage: quarnel [-tray] [--root DIR]... [--exclude DIR]... [--config FILE] [--verbose]\n"
    "       quarnel --query TEXT [--from N] [--count N] [--timeout MS] [--time]\n"
    "       quarnel --help | --version\n"
    "\n"
    "Indexes the files and folders below the roots (default: your home folder),\n"
    "keeps the index fresh as files change, and answers searches over the\n"
    "window-message channel as \"" +
    std::string(RPC_SERVER_NAME) +
    "\".\n"
    "\n"
    "  -tray           run in the background: detach from the terminal, report only problems\n"
    "  --root DIR      index DIR (repeatable; replaces the roots of the configuration file)\n"
    "  --exclude DIR   leave DIR out of the index (repeatable)\n"
    "  --config FILE   configuration file (default $XDG_CONFIG_HOME/quarnel/quarnel.conf)\n"
    "  --verbose       report undelivered answers too\n"
    "  --query TEXT    ask the running quarnel: TEXT is a query document when it starts\n"
    "                  with \"{\", else the search words; prints the answer document\n"
    "  --from N, --count N   page of a --query (default 0 and 25)\n"
    "  --timeout MS    how long --query waits for the answer (default 10000)\n"
    "  --time          print how long the answer took, on standard error\n";

namespace {

// The whole value must be a number: for "25x" stoll reads 2 characters of 3, so it is refused like
// text or a number out of range, which stoll reports by throwing.
long long Number(const std::string& option, const std::string& value) {
    try {
        std::size_t used = 0;
        long long n = std::stoll(value, &used);
        if (used == value.size()) return n;
    } catch (const std::exception&) {}
    throw UsageError(option + " needs a number, not \"" + value + "\"");
}

// The "\r" matters for files with CRLF line ends, as getline leaves it on the line. Text of blanks
// alone gives an empty string.
std::string Trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

}  // namespace

Settings ParseCommandLine(const std::vector<std::string>& args) {
    Settings s;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument, whatever it looks like, and moves i on so that the loop does
        // not read it as an option.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == QUARNEL_TRAY_OPTION || a == std::string("-") + QUARNEL_TRAY_OPTION)
            s.tray = true;
        else if (a == "--verbose")
            s.verbose = true;
        else if (a == "--root")
            s.roots.push_back(value());
        else if (a == "--exclude")
            s.excludes.push_back(value());
        else if (a == "--config")
            s.configFile = value();
        else if (a == "--query") {
            // The mode is one field shared with --help and --version, so the last of them given
            // wins.
            s.mode = Settings::Mode::Query;
            s.query = value();
        } else if (a == "--from")
            s.from = Number(a, value());
        else if (a == "--count")
            s.count = Number(a, value());
        else if (a == "--timeout")
            s.timeoutMs = Number(a, value());
        else if (a == "--time")
            s.showTime = true;
        else if (a == "--help" || a == "-h")
            s.mode = Settings::Mode::Help;
        else if (a == "--version")
            s.mode = Settings::Mode::Version;
        else
            throw UsageError("unknown option \"" + a + "\"");
    }
    if (s.timeoutMs < 0) throw UsageError("--timeout must not be negative");
    return s;
}

void ReadConfigFile(const std::string& path, Settings& settings, std::vector<std::string>& warnings) {
    std::ifstream in(path);
    if (!in) return;
    // Taken before the loop, which itself adds roots: tested line by line, the file's first root
    // would shut out its second.
    bool keepRoots = !settings.roots.empty();
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string text = Trim(line);
        if (text.empty() || text[0] == '#' || text[0] == ';') continue;
        // Only the first "=" splits the line, so "root = /a=b" gives the value "/a=b".
        std::size_t eq = text.find('=');
        std::string where = path + ":" + std::to_string(number) + ": ";
        if (eq == std::string::npos) {
            warnings.push_back(where + "not a \"key = value\" line");
            continue;
        }
        const std::string key = platform::AsciiLower(Trim(text.substr(0, eq)));
        std::string value = Trim(text.substr(eq + 1));
        if (value.empty())
            warnings.push_back(where + "\"" + key + "\" has no value");
        else if (key == "root") {
            if (!keepRoots) settings.roots.push_back(value);
        } else if (key == "exclude")
            settings.excludes.push_back(value);
        else
            warnings.push_back(where + "unknown setting \"" + key + "\"");
    }
}

std::vector<std::string> NormaliseFolders(const std::vector<std::string>& folders) {
    std::vector<std::string> list;
    for (const std::string& f : folders) {
        if (f.empty()) continue;
        // By way of UTF-8, which std::filesystem takes as Unicode on every host.
        const std::string utf8 = ToIndexText(f);
        // With an error code, a folder that cannot be made absolute is left out instead of raising
        // an exception.
        std::error_code error;
        const std::filesystem::path p = std::filesystem::absolute(std::u8string(utf8.begin(), utf8.end()), error);
        if (error) continue;
        const std::u8string normal = p.lexically_normal().u8string();
        std::string text = ToIndexPath(std::string(normal.begin(), normal.end()));
        while (text.size() > std::max<std::size_t>(RootLength(text), 1) && text.back() == '/') text.pop_back();
        list.push_back(text);
    }
    // Sorting puts a folder before everything below it, so each entry need only be checked against
    // those kept. It must be all of them, not just the last: "/a", "/a-b", "/a/c" sort in this
    // order, and "/a/c" lies in the first.
    std::sort(list.begin(), list.end());
    std::vector<std::string> result;
    for (const std::string& f : list) {
        bool inside = false;
        for (const std::string& kept : result)
            if (f == kept || (f.size() > kept.size() && f.compare(0, kept.size(), kept) == 0 &&
                              (kept.back() == '/' || f[kept.size()] == '/')))
                inside = true;
        if (!inside) result.push_back(f);
    }
    return result;
}

// Creates the folder as well as naming the file; an empty result means there is no place for it.
std::string ContentIndexFile() {
    const std::string base = platform::GetSpecialFolderPath(platform::FolderCache, true);
    if (base.empty()) return {};
    const std::string folder = base + "/quarnel";
    return platform::MakeFolders(folder) ? folder + "/words.db" : std::string();
}

// Only forms the path and creates nothing; ReadConfigFile leaves the settings alone when the file
// cannot be opened.
std::string DefaultConfigFile() {
    std::string base = platform::GetSpecialFolderPath(platform::FolderAppData, false);
    return base.empty() ? std::string() : base + "/quarnel/quarnel.conf";
}

}  // namespace quarnel
