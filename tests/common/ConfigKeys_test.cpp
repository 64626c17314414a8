// The keys a user may set are written once, in common/ConfigKeys; the
// configuration reference must name each of them with its default.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/ConfigKeys.h"
#include "tests/support/HostOnly.h"

namespace {

// A file that cannot be opened gives an empty string, not an error, so the caller has to check for
// that.
std::string ReadSourceFile(const std::string& relative) {
    std::ifstream in(std::string(VIREON_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(ConfigKeys, TheReferenceNamesEveryKeyWithItsDefault) {
    SKIP_ON_WINDOWS("the reference is a file of the source tree; one look at it, on Linux, is enough");
    const std::string reference = ReadSourceFile("docs/CONFIGURATION.md");
    ASSERT_FALSE(reference.empty());
    for (const TConfigEntry& entry : ConfigEntries()) {
        // The closing bar ends the name: "| server | maxconnections |" does not match the row of
        // maxconnectionsperpeer.
        const std::string row = "| " + std::string(entry.Key.Section) + " | " + std::string(entry.Key.Name) + " |";
        const std::size_t at = reference.find(row);
        // Fatal, unlike the check of the default below: with npos as the start, substr would
        // throw.
        ASSERT_NE(at, std::string::npos) << "docs/CONFIGURATION.md has no row " << row;
        if (entry.Default.empty()) continue;
        // On a last line without a newline the count is huge, and substr stops at the end of the
        // text.
        const std::string line = reference.substr(at, reference.find('\n', at) - at);
        EXPECT_NE(line.find(entry.Default), std::string::npos)
            << line << " does not give the default " << entry.Default;
    }
}
