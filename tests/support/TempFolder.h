#pragma once
// Test support: reading a whole file, and a private temporary folder, removed with everything in it when
// the object goes, with helpers to lay out files, folders and links in it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace testsupport {

// The whole content of a file ("" when it cannot be read).
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "vireon-test") {
        // A fresh name: creating a folder that exists already fails.
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const auto candidate = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) path_ = candidate.string();
        }
        if (path_.empty()) std::abort();
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // Writes a file (parent folders are made as needed); returns its path.
    std::string Write(const std::string& relative, const std::string& content) const {
        const std::string full = *this / relative;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }
    // The whole content of a file ("" when it cannot be read).
    std::string Read(const std::string& relative) const { return ReadFile(*this / relative); }
    std::string MakeDir(const std::string& relative) const {
        const std::string full = *this / relative;
        std::filesystem::create_directories(full);
        return full;
    }
    // A symbolic link at `relative` pointing to `target` (as given).
    void Link(const std::string& target, const std::string& relative) const {
        const std::string full = *this / relative;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::filesystem::create_symlink(target, full);
    }
    // The same where the host lets an ordinary program make links; false
    // where it does not (Windows without developer mode, Wine).
    bool TryLink(const std::string& target, const std::string& relative) const {
        const std::string full = *this / relative;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::error_code error;
        std::filesystem::create_symlink(target, full, error);
        return !error;
    }

private:
    std::string path_;
};

}  // namespace testsupport
