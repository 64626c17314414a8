#pragma once
// Test support: a QR code drawn as a picture and read back by zbarimg, an
// independent decoder (Debian's zbar-tools, installed with the test packages).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "common/QrCode.h"
#include "platform/Process.h"

namespace testsupport {

// The code as a binary PGM, `scale` pixels a module, with the four-module
// light border a reader needs.
inline void WriteQrPgm(const TQrCode& code, const std::string& path, int scale = 4) {
    const int border = 4;
    const int side = (code.Size() + 2 * border) * scale;
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << side << " " << side << "\n255\n";
    for (int py = 0; py < side; ++py)
        for (int px = 0; px < side; ++px) {
            const int x = px / scale - border, y = py / scale - border;
            const bool inside = x >= 0 && y >= 0 && x < code.Size() && y < code.Size();
            out.put(inside && code.Dark(x, y) ? '\0' : '\xff');
        }
}

// zbarimg on the PATH; empty when there is none.
inline std::string ZbarimgPath() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / "zbarimg";
        if (!folder.empty() && platform::IsProgramFile(candidate.string())) return candidate.string();
    }
    return {};
}

// The bytes of the one QR code zbarimg finds in the picture file; none when
// it finds none, or zbarimg cannot be run.
inline std::optional<std::string> ZbarDecode(const std::string& picture) {
    const std::string zbarimg = ZbarimgPath();
    if (zbarimg.empty()) return std::nullopt;
    platform::StartOptions options;
    options.capture = platform::Capture::Output;
    // Binary: the bytes as they are in the code, with no guess at a character set.
    platform::ProcessHandle process =
        platform::StartProcess(zbarimg, {"--quiet", "--raw", "-Sbinary", "-Sqrcode.enable", picture}, options);
    if (!process) return std::nullopt;
    platform::OutputPipe output = process.TakeOutput();
    std::string text;
    while (std::optional<std::string> piece = output.Read(30000)) text += *piece;
    process.WaitForEnd(30000);
    if (process.ExitCode() != 0) return std::nullopt;
    // --raw ends each code with a line break of its own.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace testsupport
