#pragma once
// Hidden top-level windows and the messages between them, across processes of
// one user: windows with a class, a title, a handle and an owning process;
// lookup by class and title; a blocking send with a time limit whose result is
// the receiving window procedure's return value; posting to one's own window;
// a non-blocking peek with removal; dispatch.
//
// A window belongs to the thread that created it. Messages sent to it from
// other threads or processes are handled only while that thread pumps (Peek),
// and their window procedure runs on that thread. The sending thread handles
// nothing while its send is in progress.
//
// Windows of another user can be neither found nor sent to. The receiver learns
// the sending process from the operating system, never from the message.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Errors.h"

namespace platform {

// Raised when a window cannot be created.
VIREON_DECLARE_ERROR(EWindowError, Exception);

using WindowHandle = std::uint32_t;  // 0 = no window

constexpr std::uint32_t WM_COPYDATA = 0x004A;
constexpr std::uint32_t WM_USER = 0x0400;

// A message as the window procedure sees it.
struct WindowMessage {
    WindowHandle window = 0;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    // WM_COPYDATA only: the tag (dwData) and the bytes. The bytes are valid only
    // while the window procedure runs; copy what must outlive the call.
    std::uintptr_t copyTag = 0;
    const std::uint8_t* copyData = nullptr;
    std::uint32_t copySize = 0;
    // The process that sent or posted the message, as the system reports it.
    std::uint32_t senderProcess = 0;
};

using WindowProcedure = std::function<std::intptr_t(const WindowMessage&)>;

// The system default window procedure: 0 for every message.
std::intptr_t DefaultWindowProcedure(const WindowMessage& message);

// A hidden top-level window, destroyed with the object. Owner thread only,
// except Post and Handle.
class MessageWindow {
public:
    // Creates the window with an empty title. Raises EWindowError.
    MessageWindow(const std::string& className, WindowProcedure procedure);
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    WindowHandle Handle() const noexcept;
    const std::string& ClassName() const noexcept;

    // False when the title could not be stored; the old one stays.
    bool SetTitle(const std::string& title);
    std::string Title() const;

    // Appends a message to this window's own queue. Safe from any thread of
    // the owning process.
    void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

    // Handles the messages sent to the window so far (their window procedure
    // runs inside this call), then removes and returns the oldest posted
    // message, if any. Never blocks for long.
    std::optional<WindowMessage> Peek();

    // Runs the window procedure for a message taken by Peek.
    std::intptr_t Dispatch(const WindowMessage& message);

    // Waits until a message is sent or posted to the window, or the time
    // passes. True when something is waiting.
    bool WaitForMessage(int timeoutMs);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Finds a window by class and title, both compared without regard to ASCII
// letter case. 0 when there is none.
WindowHandle FindTopWindow(const std::string& className, const std::string& title);
bool WindowExists(WindowHandle window);
// Empty when the window does not exist.
std::string WindowTitle(WindowHandle window);
// 0 when the window does not exist.
std::uint32_t WindowProcess(WindowHandle window);

struct CopyData {
    std::uintptr_t tag = 0;
    const void* data = nullptr;
    std::uint32_t size = 0;
};

struct SendResult {
    bool delivered = false;             // false: no window, failure or time-out
    std::intptr_t result = 0;           // the window procedure's return value
    std::uint32_t receiverProcess = 0;  // the process owning the window reached
};

// Sends a message and waits up to timeoutMs for the receiving window procedure
// to return. copy is the WM_COPYDATA payload (nullptr for other messages).
SendResult SendWindowMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                             const CopyData* copy, unsigned timeoutMs);

// Milliseconds since an arbitrary start, wrapping at 2^32.
std::uint32_t TickCount();

// The identifier of the calling process.
std::uint32_t CurrentProcessId();

// The per-user folder that holds the windows, created when missing. When the
// usual folder is no private folder of this user (another user owns it,
// others may write to it, a link stands in its place), the first private one
// of a fixed row of alternatives beside it serves, and the refusal is told
// once on standard error. Raises EWindowError when no folder can be used.
std::string MessageBusDirectory();

}  // namespace platform
