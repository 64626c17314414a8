#pragma once
// The server's console: standard input read one byte at a time.

#include <string_view>

namespace platform {

// While an object lives and standard input is the foreground terminal, the
// terminal's editing keys that would swallow Ctrl+W (character 23), such as
// word-erase, are switched off, so the byte reaches the program when the line
// is entered. Line mode itself is unchanged. The original settings come back
// when the object is destroyed, when the process exits normally, and when it
// is ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT while those still have their
// default action. Only one object at a time changes the terminal.
class ConsoleInput {
public:
    ConsoleInput();
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    static constexpr int EndOfInput = -1;
    static constexpr int ReadError = -2;

    // The next byte (0..255), EndOfInput, or ReadError when standard input
    // cannot be read at all (for example when it is not open).
    int ReadChar();

private:
    bool owner_ = false;  // this object changed the terminal settings
};

// Writes the whole text to standard output with as few system calls as the
// host allows (one, unless the output takes less), bypassing any buffer of the
// C library. Concurrent callers need no lock: on a file or terminal each call
// lands in one piece. False when the output cannot be written.
bool WriteStandardOutput(std::string_view text);

// A closed standard output then makes a write fail with an error the program
// reports, instead of ending the process with a signal.
void IgnoreBrokenPipe();

// Sleeps the calling thread.
void SleepMs(int milliseconds);

}  // namespace platform
