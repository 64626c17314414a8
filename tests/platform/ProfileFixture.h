/*
 * Gives each test a temporary folder and helpers that write, load and list files there in binary
 * mode, so tests can compare exact bytes.
 */
#pragma once
// Test support: a folder of profile files for the profile tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace testsupport {

class ProfileTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
    std::string Make(const std::string& name, const std::string& content) const {
        // The temporary stream closes at the end of this statement, so the content is written out
        // before the path is returned.
        std::ofstream(PathOf(name), std::ios::binary) << content;
        return PathOf(name);
    }
    static std::string Load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        return names;
    }
    testsupport::TempFolder tmp_{"vireon-profile"};
    // Built from tmp_, so it must stay declared after it.
    const std::filesystem::path dir_ = tmp_.Path();
};

}  // namespace testsupport
