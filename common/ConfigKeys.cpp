/*
 * Builds the table of keys the user may set, each with its default as text and its help. The Entry
 * overloads bring the different kinds of key into one shape, MakeEntries lists them in the
 * template's order, and ConfigEntries builds that list on its first call and hands out the same
 * one afterwards.
 */
#include "common/ConfigKeys.h"

namespace {

using namespace ConfigKeys;

// For keys without a default of their own. The other kinds derive from TConfigKey, so one that
// lacked its own overload would still compile, land here and lose its default.
TConfigEntry Entry(const TConfigKey& key, std::string_view help) {
    return {key, std::string(), help};
}
TConfigEntry Entry(const TConfigText& key, std::string_view help) {
    return {key, std::string(key.Default), help};
}
TConfigEntry Entry(const TConfigInt& key, std::string_view help) {
    return {key, std::to_string(key.Default), help};
}
// A flag is written as a digit: EnableDownload, true by default, gives "1".
TConfigEntry Entry(const TConfigFlag& key, std::string_view help) {
    return {key, key.Default ? "1" : "0", help};
}

// TConfigEntry keeps the help as a view, so the text passed here must outlive the table, as string
// literals do.
std::vector<TConfigEntry> MakeEntries() {
    return {
        Entry(Port, "TCP port, 1 to 65535."),
        Entry(Address,
              "The one IPv4 address to listen on, e.g. 127.0.0.1 for this computer\n"
              "alone; empty: every IPv4 interface."),
        Entry(Allow,
              "Addresses and networks that may connect, e.g. 127.0.0.1, 192.168.0.0/16;\n"
              "empty: loopback and the local networks."),
        Entry(Access,
              "Who is let in: paired (devices you let in), password (whoever gives the\n"
              "password) or open (every device allow admits)."),
        Entry(AllowedHosts,
              "Host names the server answers under besides its addresses, localhost\n"
              "and this computer's own names, e.g. files.example.org;nas"),
        Entry(MaxConnections, "Connections open at once; 0: as many as the system's descriptors allow."),
        Entry(MaxConnectionsPerPeer, "Connections open at once from one address."),
        Entry(PasswordHash, "Written by \"vireon -setpassword\"; empty: no password."),
        Entry(ThumbnailCacheMB, "Megabytes of disk for thumbnails kept between requests; 0: none kept."),
        Entry(EnableDownload, "Downloads through /download: 0 switches them off."),
        Entry(Dirs,
              "Folders a search is limited to, and folders it leaves out, separated by\n"
              "\";\"; a folder with blanks in double quotes."),
        Entry(ExcludeDirs, ""),
        Entry(DefaultPageSize, "Results per page when the browser asks for none."),
    };
}

}  // namespace

const std::vector<TConfigEntry>& ConfigEntries() {
    static const std::vector<TConfigEntry> entries = MakeEntries();
    return entries;
}
