// Win32 backend of the hidden console line: the console's echo mode off.

#include "platform/HiddenInput.h"

#include <windows.h>

namespace platform {
namespace {

// Echo off for its life when standard input is a console. The console
// restores its own mode when the process ends, also by Ctrl+C.
class EchoOff {
public:
    explicit EchoOff(HANDLE input) : input_(input) {
        if (!::GetConsoleMode(input_, &mode_)) return;
        changed_ = ::SetConsoleMode(input_, mode_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    }
    ~EchoOff() {
        if (changed_) ::SetConsoleMode(input_, mode_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool Changed() const { return changed_; }

private:
    HANDLE input_;
    DWORD mode_ = 0;
    bool changed_ = false;
};

}  // namespace

std::optional<std::string> ReadHiddenLine() {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string line;
    bool ended = false;
    {
        const EchoOff hidden(input);
        for (;;) {
            char c = 0;
            DWORD got = 0;
            if (!::ReadFile(input, &c, 1, &got, nullptr)) return std::nullopt;
            if (got == 0) break;
            if (c == '\n') {
                ended = true;
                break;
            }
            if (c != '\r') line.push_back(c);
        }
        // Without echo the Enter does not move to the next line either.
        if (hidden.Changed()) {
            DWORD written = 0;
            ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "\r\n", 2, &written, nullptr);
        }
    }
    if (!ended && line.empty()) return std::nullopt;
    return line;
}

}  // namespace platform
