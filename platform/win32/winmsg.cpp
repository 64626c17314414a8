// Hidden top-level windows and their messages on Windows: user32 itself.
//
// The window procedure sees what programs send or post to each other:
// WM_COPYDATA and the private range from WM_USER up. Every other message
// (creation, text, activation) goes to the system's default procedure, which
// the windows need in order to work at all.

#include "platform/winmsg.h"

#include <mutex>
#include <set>

#include <windows.h>

#include "platform/CodePage.h"
#include "platform/win32/Wait.h"

namespace platform {

namespace {

HWND AsHwnd(WindowHandle window) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

WindowHandle AsHandle(HWND window) {
    // Window handles carry 32 significant bits on every Windows, 64-bit included.
    return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
}

bool ForTheProcedure(UINT message) {
    return message == WM_COPYDATA || message >= WM_USER;
}

std::uint32_t ProcessOf(HWND window) {
    DWORD process = 0;
    if (window == nullptr || ::GetWindowThreadProcessId(window, &process) == 0) return 0;
    return process;
}

WindowMessage ToWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowMessage m;
    m.window = AsHandle(window);
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    if (message == WM_COPYDATA) {
        // By convention wParam is the sending window; the system reports the
        // process that owns it.
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        m.copyTag = copy->dwData;
        m.copyData = static_cast<const std::uint8_t*>(copy->lpData);
        m.copySize = copy->cbData;
        m.senderProcess = ProcessOf(reinterpret_cast<HWND>(wParam));
    } else if ((::InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_NOTIFY)) == 0) {
        m.senderProcess = ::GetCurrentProcessId();  // posted, or sent by this thread
    }
    return m;
}

LRESULT CALLBACK ClassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* procedure = reinterpret_cast<WindowProcedure*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (procedure == nullptr || !ForTheProcedure(message)) return ::DefWindowProcA(window, message, wParam, lParam);
    return (*procedure)(ToWindowMessage(window, message, wParam, lParam));
}

HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&ClassProcedure), &module);
    return module;
}

// Registers a window class once per process.
void RegisterClassOnce(const std::string& className) {
    static std::mutex lock;
    static std::set<std::string> registered;
    std::lock_guard<std::mutex> guard(lock);
    if (registered.count(className)) return;
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = ClassProcedure;
    windowClass.hInstance = ThisModule();
    windowClass.lpszClassName = className.c_str();
    if (!::RegisterClassExA(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw EWindowError("cannot register the window class " + className + ": error " +
                           std::to_string(::GetLastError()));
    registered.insert(className);
}

}  // namespace

struct MessageWindow::State {
    std::string className;
    std::string title;
    WindowProcedure procedure;
    HWND window = nullptr;
};

std::intptr_t DefaultWindowProcedure(const WindowMessage&) {
    return 0;
}

MessageWindow::MessageWindow(const std::string& className, WindowProcedure procedure)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.className = className;
    s.procedure = procedure ? std::move(procedure) : WindowProcedure(DefaultWindowProcedure);
    RegisterClassOnce(className);
    // Never shown: a top-level window without WS_VISIBLE.
    s.window =
        ::CreateWindowExA(0, className.c_str(), "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, ThisModule(), nullptr);
    if (s.window == nullptr)
        throw EWindowError("cannot create a window of class " + className + ": error " +
                           std::to_string(::GetLastError()));
    ::SetWindowLongPtrA(s.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&s.procedure));
}

MessageWindow::~MessageWindow() {
    ::SetWindowLongPtrA(state_->window, GWLP_USERDATA, 0);
    ::DestroyWindow(state_->window);
}

WindowHandle MessageWindow::Handle() const noexcept {
    return AsHandle(state_->window);
}
const std::string& MessageWindow::ClassName() const noexcept {
    return state_->className;
}
bool MessageWindow::SetTitle(const std::string& title) {
    if (!::SetWindowTextA(state_->window, title.c_str())) return false;
    state_->title = title;
    return true;
}
std::string MessageWindow::Title() const {
    return state_->title;
}

void MessageWindow::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    ::PostMessageA(state_->window, message, wParam, lParam);
}

std::optional<WindowMessage> MessageWindow::Peek() {
    // Sent messages are handled inside PeekMessage; the system's own posted
    // messages go to the default handling.
    MSG msg{};
    while (::PeekMessageA(&msg, state_->window, 0, 0, PM_REMOVE)) {
        if (ForTheProcedure(msg.message)) return ToWindowMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
        ::DispatchMessageA(&msg);
    }
    return std::nullopt;
}

std::intptr_t MessageWindow::Dispatch(const WindowMessage& message) {
    return state_->procedure(message);
}

bool MessageWindow::WaitForMessage(int timeoutMs) {
    const DWORD rc = ::MsgWaitForMultipleObjectsEx(0, nullptr, WaitTime(timeoutMs), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    return rc == WAIT_OBJECT_0;
}

WindowHandle FindTopWindow(const std::string& className, const std::string& title) {
    return AsHandle(::FindWindowA(className.c_str(), title.c_str()));
}

bool WindowExists(WindowHandle window) {
    return window != 0 && ::IsWindow(AsHwnd(window));
}

std::string WindowTitle(WindowHandle window) {
    if (!WindowExists(window)) return {};
    // Read without a message to the window, whose thread may not be pumping.
    wchar_t buffer[1024] = {};
    const int length = ::InternalGetWindowText(AsHwnd(window), buffer, 1024);
    return Utf16ToAnsi(std::u16string(reinterpret_cast<const char16_t*>(buffer), length > 0 ? length : 0));
}

std::uint32_t WindowProcess(WindowHandle window) {
    return window == 0 ? 0 : ProcessOf(AsHwnd(window));
}

SendResult SendWindowMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                             const CopyData* copy, unsigned timeoutMs) {
    SendResult outcome;
    if (window == 0 || !::IsWindow(AsHwnd(window))) return outcome;
    if (copy && copy->size > 0 && copy->data == nullptr) return outcome;
    COPYDATASTRUCT data{};
    if (copy) {
        data.dwData = copy->tag;
        data.cbData = copy->size;
        data.lpData = const_cast<void*>(copy->data);
        lParam = reinterpret_cast<LPARAM>(&data);
    }
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutA(AsHwnd(window), message, wParam, lParam, SMTO_BLOCK, timeoutMs, &result)) return outcome;
    outcome.delivered = true;
    outcome.result = static_cast<std::intptr_t>(result);
    outcome.receiverProcess = ProcessOf(AsHwnd(window));
    return outcome;
}

std::uint32_t TickCount() {
    return ::GetTickCount();
}

std::uint32_t CurrentProcessId() {
    return ::GetCurrentProcessId();
}

std::string MessageBusDirectory() {
    // The windows live in the desktop's own window list, not in a folder.
    return {};
}

}  // namespace platform
