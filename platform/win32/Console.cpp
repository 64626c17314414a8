#include "platform/Console.h"

#include <windows.h>

namespace platform {

// The console's line mode already hands Ctrl+W (character 23) to the program
// as an ordinary character, so nothing needs switching off.
ConsoleInput::ConsoleInput() = default;

ConsoleInput::~ConsoleInput() = default;

int ConsoleInput::ReadChar() {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return ReadError;
    unsigned char c = 0;
    DWORD got = 0;
    if (!::ReadFile(input, &c, 1, &got, nullptr)) {
        // The writer of a pipe has gone: that is its end.
        return ::GetLastError() == ERROR_BROKEN_PIPE ? EndOfInput : ReadError;
    }
    return got == 1 ? c : EndOfInput;
}

bool WriteStandardOutput(std::string_view text) {
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return false;
    while (!text.empty()) {
        const DWORD piece = text.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(text.size());
        DWORD written = 0;
        if (!::WriteFile(output, text.data(), piece, &written, nullptr) || written == 0) return false;
        text.remove_prefix(written);
    }
    return true;
}

void IgnoreBrokenPipe() {
    // A write to a closed pipe fails with an error here; there is no signal.
}

void SleepMs(int milliseconds) {
    if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace platform
