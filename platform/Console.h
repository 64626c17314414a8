#pragma once
// The server's console: standard input read one byte at a time.

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// While an object lives and standard input is the foreground terminal, the
// terminal's editing keys that would swallow Ctrl+W (character 23), such as
// word-erase, are switched off, so the byte reaches the program when the line
// is entered. Line mode itself is unchanged. The original settings come back
// when the object is destroyed, when the process exits normally, and when it
// is ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT while those still have their
// default action. Only one object at a time changes the terminal.
//
// Every wait of the object ends on an event: input, or a stop request.
//
// Create the object before anything else opens a file: a standard input that
// is not open is recognised only then, as its number goes to the next file
// opened.
class ConsoleInput {
public:
    ConsoleInput();
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    static constexpr int EndOfInput = -1;
    static constexpr int ReadError = -2;
    static constexpr int Stopped = -3;

    // Waits for the next byte (0..255) and returns it; EndOfInput, ReadError
    // when standard input cannot be read at all (for example when it is not
    // open), or Stopped once a stop has been requested.
    int ReadChar();
    // After EndOfInput: waits until standard input can give more. Only a
    // terminal does (its end-of-file key ends one read, not the input);
    // input that has ended for good (a file, a closed pipe, a terminal that
    // hung up) gives nothing more, and the wait lasts until a stop request.
    // False when a stop was requested.
    bool WaitForMoreInput();
    // Ends the current and every later wait of this object. Safe from any
    // thread and from a signal handler.
    void RequestStop();

private:
    struct State;
    std::unique_ptr<State> state_;
    bool owner_ = false;  // this object changed the terminal settings
};

// Writes the whole text to standard output with as few system calls as the
// host allows (one, unless the output takes less), bypassing any buffer of the
// C library. Concurrent callers need no lock: on a file or terminal each call
// lands in one piece. False when the output cannot be written.
bool WriteStandardOutput(std::string_view text);

// While an object lives, standard output (the program's own writes and the C
// library's) goes to a file made anew at `path`; destroying the object or
// Restore() puts the previous output back. For a test that reads what a
// server in its own process logs. False when the file cannot be made.
class StandardOutputRedirect {
public:
    explicit StandardOutputRedirect(const std::string& path);
    ~StandardOutputRedirect();
    StandardOutputRedirect(const StandardOutputRedirect&) = delete;
    StandardOutputRedirect& operator=(const StandardOutputRedirect&) = delete;

    explicit operator bool() const { return saved_ >= 0; }
    void Restore();

private:
    int saved_ = -1;  // the previous standard output, while redirected
};

// A closed standard output then makes a write fail with an error the program
// reports, instead of ending the process with a signal.
void IgnoreBrokenPipe();

}  // namespace platform
