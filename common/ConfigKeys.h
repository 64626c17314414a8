#pragma once
// The keys of the configuration file (config.ini) in one place: each one's
// section and name, the default the programs use when it is missing, and what
// the configuration template says about it. The server and the tray
// controller name keys only through these.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A key whose missing value means none: an empty text or an empty list.
struct TConfigKey {
    std::string_view Section;
    std::string_view Name;
};
// Keys with a default of their own.
struct TConfigText : TConfigKey {
    std::string_view Default;
};
struct TConfigInt : TConfigKey {
    std::int32_t Default;
};
struct TConfigFlag : TConfigKey {
    bool Default;
};

namespace ConfigKeys {

// [server]: read by the server.
inline constexpr TConfigInt Port{{"server", "port"}, 20800};
inline constexpr TConfigKey Address{"server", "address"};  // none: every IPv4 interface
inline constexpr TConfigKey Allow{"server", "allow"};      // none: loopback and the local networks
inline constexpr TConfigText Access{{"server", "access"}, "paired"};
inline constexpr TConfigKey AllowedHosts{"server", "allowedhosts"};
// 0: as many as the process's descriptors allow.
inline constexpr TConfigInt MaxConnections{{"server", "maxconnections"}, 0};
inline constexpr TConfigInt MaxConnectionsPerPeer{{"server", "maxconnectionsperpeer"}, 128};
inline constexpr TConfigKey PasswordHash{"server", "passwordhash"};  // none: no password
// Megabytes of disk the thumbnails kept may take; 0: none are kept.
inline constexpr TConfigInt ThumbnailCacheMB{{"server", "thumbnailcachemb"}, 512};

// [settings]: read by the server at every request.
inline constexpr TConfigFlag EnableDownload{{"settings", "enabledownload"}, true};
inline constexpr TConfigKey Dirs{"settings", "dirs"};  // none: the user's standard folders
inline constexpr TConfigKey ExcludeDirs{"settings", "excludedirs"};
inline constexpr TConfigInt DefaultPageSize{{"settings", "defaultpagesize"}, 25};
// Written by the tray controller when it exits; no program reads it, so the
// template leaves it out.
inline constexpr TConfigKey LastRun{"settings", "lastrun"};

}  // namespace ConfigKeys

// A key the user may set, as the configuration template shows it.
struct TConfigEntry {
    TConfigKey Key;
    std::string Default;  // as the file would hold it
    // Its comment lines, "\n" between them; empty for a key that the comment
    // of the key before it covers too.
    std::string_view Help;
};

// Every key the user may set, section by section, in the template's order.
const std::vector<TConfigEntry>& ConfigEntries();
