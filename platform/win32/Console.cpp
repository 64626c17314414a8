// Win32 backend of the console.
//
// Standard input is read by a thread of its own: neither a pipe nor a console
// in line mode can be waited on together with an event (a console handle is
// signalled by every key, long before its line is entered), so the reader
// hands what it reads over to ReadChar, which waits on a "data" event and a
// "stop" event at once.

#include "platform/Console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/win32/UniqueHandle.h"
#include "platform/win32/Wait.h"

namespace platform {

namespace {

// What the reader thread hands over: results of ReadChar in their order, and
// how the input ended for good (EndOfInput or ReadError) once it has.
struct Input {
    HANDLE handle = nullptr;                                           // standard input, owned by the process
    bool console = false;                                              // a console goes on after its end-of-file key
    UniqueHandle stop{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // manual reset: stays set
    UniqueHandle arrived{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};  // set on each hand-over

    std::mutex lock;
    std::deque<int> pending;
    std::optional<int> ending;  // none while the input goes on

    // Hands over the bytes read and then, when given, one more result.
    void Hand(const char* bytes, DWORD size, std::optional<int> then = std::nullopt) {
        {
            std::lock_guard<std::mutex> guard(lock);
            for (DWORD i = 0; i < size; ++i) pending.push_back(static_cast<unsigned char>(bytes[i]));
            if (then) pending.push_back(*then);
        }
        ::SetEvent(arrived.Get());
    }
    void End(int result) {
        {
            std::lock_guard<std::mutex> guard(lock);
            ending = result;
        }
        ::SetEvent(arrived.Get());
    }
    bool Ended() {
        std::lock_guard<std::mutex> guard(lock);
        return ending.has_value();
    }
    // The next result; none while nothing has arrived.
    std::optional<int> Take() {
        std::lock_guard<std::mutex> guard(lock);
        if (pending.empty()) return ending;
        const int result = pending.front();
        pending.pop_front();
        return result;
    }
    bool StopRequested() const { return ::WaitForSingleObject(stop.Get(), 0) == WAIT_OBJECT_0; }
};

// The reader thread: a console's line mode hands over whole lines, a pipe or
// a file what it has. An empty read on a console is its end-of-file key
// (Ctrl+Z), after which it goes on; a pipe or file has then ended for good.
void ReadInput(const std::shared_ptr<Input>& input) {
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(input->handle, buffer, sizeof buffer, &got, nullptr)) {
            // The writer of a pipe has gone: that is its end.
            const bool ended = ::GetLastError() == ERROR_BROKEN_PIPE;
            input->End(ended ? ConsoleInput::EndOfInput : ConsoleInput::ReadError);
            return;
        }
        if (got == 0 && !input->console) {
            input->End(ConsoleInput::EndOfInput);
            return;
        }
        if (got == 0)
            input->Hand(buffer, 0, ConsoleInput::EndOfInput);
        else
            input->Hand(buffer, got);
    }
}

// Waits for the stop event and, when given, the arrival of input. True when
// input arrived first.
bool WaitForInputOrStop(const Input& input, bool forInput) {
    const DWORD rc =
        forInput ? WaitForAny({input.stop.Get(), input.arrived.Get()}, -1) : WaitForAny({input.stop.Get()}, -1);
    return rc == WAIT_OBJECT_0 + 1;
}

}  // namespace

struct ConsoleInput::State {
    std::shared_ptr<Input> input = std::make_shared<Input>();
    std::thread reader;
};

// The console's line mode already hands Ctrl+W (character 23) to the program
// as an ordinary character, so nothing needs switching off.
ConsoleInput::ConsoleInput() : state_(std::make_unique<State>()) {
    Input& input = *state_->input;
    input.handle = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input.handle == nullptr || input.handle == INVALID_HANDLE_VALUE || !input.stop || !input.arrived) {
        input.ending = ReadError;
        return;
    }
    DWORD mode = 0;
    input.console = ::GetConsoleMode(input.handle, &mode) != 0;
    state_->reader = std::thread(ReadInput, state_->input);
}

ConsoleInput::~ConsoleInput() {
    RequestStop();
    std::thread& reader = state_->reader;
    if (!reader.joinable()) return;
    // A reader that still waits for input is cancelled where the host can
    // (Windows can, Wine cannot); one that cannot be cancelled is left to end
    // with its read or with the process, holding its own share of the state.
    if (state_->input->Ended() || ::CancelSynchronousIo(pthread_gethandle(reader.native_handle())))
        reader.join();
    else
        reader.detach();
}

int ConsoleInput::ReadChar() {
    Input& input = *state_->input;
    for (;;) {
        if (input.StopRequested()) return Stopped;
        if (const std::optional<int> result = input.Take()) return *result;
        WaitForInputOrStop(input, true);
    }
}

bool ConsoleInput::WaitForMoreInput() {
    Input& input = *state_->input;
    // Only a console gives more after its end; other input waits for a stop.
    for (;;) {
        if (input.StopRequested()) return false;
        {
            std::lock_guard<std::mutex> guard(input.lock);
            if (!input.pending.empty()) return true;
        }
        WaitForInputOrStop(input, input.console);
    }
}

void ConsoleInput::RequestStop() {
    ::SetEvent(state_->input->stop.Get());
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

// The C runtime's descriptor 1 and the system's standard output handle are
// switched together: the program writes through both.
StandardOutputRedirect::StandardOutputRedirect(const std::string& path) {
    std::fflush(stdout);
    const int file = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (file < 0) return;
    saved_ = ::_dup(1);
    if (saved_ >= 0 && ::_dup2(file, 1) == 0) {
        ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(1)));
    } else if (saved_ >= 0) {
        ::_close(saved_);
        saved_ = -1;
    }
    ::_close(file);
}

StandardOutputRedirect::~StandardOutputRedirect() {
    Restore();
}

void StandardOutputRedirect::Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::_dup2(saved_, 1);
    ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(1)));
    ::_close(saved_);
    saved_ = -1;
}

}  // namespace platform
