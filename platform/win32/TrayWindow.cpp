/*
 * Puts an icon in the taskbar's notification area and passes what happens there to a
 * TrayWindowEvents object. A hidden window receives the icon's mouse messages, the menu's commands
 * and the timer's ticks, and State::Handle turns them into calls on Events. A second window,
 * opened on demand, paints a square of modules with text below. Both window procedures find the
 * same State through the pointer stored at WM_NCCREATE. Run pumps the messages until the hidden
 * window's WM_DESTROY posts the quit message.
 */
#include "platform/TrayWindow.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <type_traits>

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "platform/CodePage.h"

namespace platform {
namespace {

// The icon's mouse messages arrive as this message, with the mouse message in
// lParam.
constexpr UINT TrayCallback = WM_APP + 1;
// Together with the window handle this names the icon to the shell, so adding, changing and
// deleting must use the same value.
constexpr UINT IconId = 1;
constexpr UINT_PTR TickTimer = 1;
// The modules window: pixels per module, the light border in modules, and
// room for the text under the picture.
constexpr int ModulePixels = 6;
constexpr int ModuleBorder = 4;
constexpr int TextHeight = 72;
constexpr int MinCodeWidth = 420;
constexpr DWORD CodeWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

std::wstring Wide(const std::string& utf8) {
    // wchar_t has 16 bits on Windows, so the UTF-16 units carry over one by one and surrogate
    // pairs stay whole.
    const std::u16string text = Utf8ToUtf16Lenient(utf8);
    return std::wstring(text.begin(), text.end());
}

// Copies as much of `text` as fits into a fixed field, always terminated.
template <std::size_t N>
void CopyField(wchar_t (&field)[N], const std::wstring& text) {
    // wcsncpy writes no terminator when the text fills the count, hence the explicit one in the
    // last place.
    std::wcsncpy(field, text.c_str(), N - 1);
    field[N - 1] = L'\0';
}

struct MenuCloser {
    void operator()(HMENU menu) const { ::DestroyMenu(menu); }
};
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuCloser>;

// Memory handed to the clipboard, freed unless the clipboard took it.
struct GlobalMemory {
    HGLOBAL Handle;
    ~GlobalMemory() {
        if (Handle != nullptr) ::GlobalFree(Handle);
    }
};

}  // namespace

struct TrayWindow::State {
    // Held by reference: the object must outlive the TrayWindow, whose destructor still dispatches
    // messages.
    TrayWindowEvents& Events;
    std::wstring WindowClass;
    HINSTANCE Instance = ::GetModuleHandleW(nullptr);
    HWND Window = nullptr;
    UINT TaskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");
    HICON Icon = nullptr;  // owned
    std::wstring Tooltip;
    bool IconShown = false;
    bool ComReady = false;
    // The window of ShowModules, of a class of its own registered at its
    // first showing.
    std::wstring CodeClass;
    bool CodeClassReady = false;
    // Null while no such window is open; CodeProcedure clears it when the user closes the window.
    HWND CodeWindow = nullptr;
    ModuleSquare Modules;
    std::wstring CodeText;

    explicit State(TrayWindowEvents& events) : Events(events) {}

    static LRESULT CALLBACK CodeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // The State pointer comes in as the last argument of CreateWindowExW. Messages sent before
        // WM_NCCREATE find no pointer and get the default handling below.
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* state = reinterpret_cast<State*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (state == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
        switch (message) {
        case WM_PAINT: state->PaintModules(window); return 0;
        case WM_DESTROY:
            if (state->CodeWindow == window) state->CodeWindow = nullptr;
            return 0;
        default: return ::DefWindowProcW(window, message, wParam, lParam);
        }
    }

    // The picture's side with the border on both sides: 21 modules give (21 + 2 * 4) * 6 = 174
    // pixels.
    int PictureSide() const { return (Modules.Size + 2 * ModuleBorder) * ModulePixels; }

    // White ground, a black square per dark module centred at the top, the
    // text under the picture.
    void PaintModules(HWND window) {
        // BeginPaint also validates the window's dirty region; without it WM_PAINT would keep
        // coming.
        PAINTSTRUCT paint{};
        HDC dc = ::BeginPaint(window, &paint);
        RECT client{};
        ::GetClientRect(window, &client);
        ::FillRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        // Left edge of the first module, inside the border: with 21 modules in a client area 420
        // wide it is (420 - 174) / 2 + 24 = 147.
        const int left = (client.right - PictureSide()) / 2 + ModuleBorder * ModulePixels;
        const int top = ModuleBorder * ModulePixels;
        const auto black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
        for (int y = 0; y < Modules.Size; ++y)
            for (int x = 0; x < Modules.Size; ++x) {
                // Modules are stored row by row, so Dark must hold at least Size * Size entries.
                if (!Modules.Dark[static_cast<std::size_t>(y * Modules.Size + x)]) continue;
                // FillRect leaves out the right and bottom edges, so neighbouring squares meet
                // without gap or overlap.
                RECT module{left + x * ModulePixels, top + y * ModulePixels, left + (x + 1) * ModulePixels,
                            top + (y + 1) * ModulePixels};
                ::FillRect(dc, &module, black);
            }
        RECT text{8, PictureSide(), client.right - 8, client.bottom - 4};
        ::SetBkMode(dc, TRANSPARENT);
        ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
        ::DrawTextW(dc, CodeText.c_str(), -1, &text, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
        ::EndPaint(window, &paint);
    }

    // Registers the class once. After a failure the flag stays false, and the next ShowModules
    // tries again.
    bool RegisterCodeClass() {
        if (CodeClassReady) return true;
        CodeClass = WindowClass + L"Code";
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = &State::CodeProcedure;
        type.hInstance = Instance;
        type.hIcon = ::LoadIconW(Instance, L"MAINICON");
        type.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
        type.lpszClassName = CodeClass.c_str();
        CodeClassReady = ::RegisterClassExW(&type) != 0;
        return CodeClassReady;
    }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* state = reinterpret_cast<State*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        return state != nullptr ? state->Handle(window, message, wParam, lParam)
                                : ::DefWindowProcW(window, message, wParam, lParam);
    }

    LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // The number is handed out at run time, so it cannot be a case label. Zero means the
        // registration failed; it equals WM_NULL, which Popup posts, and must not pass for a new
        // taskbar.
        if (message == TaskbarCreated && TaskbarCreated != 0) {
            // A new taskbar knows no icons: ours is added again.
            IconShown = false;
            // With IconShown cleared this adds the icon instead of changing one the new taskbar
            // does not have.
            ShowIcon();
            return 0;
        }
        switch (message) {
        case TrayCallback:
            if (LOWORD(lParam) == WM_RBUTTONUP)
                Popup();
            else if (LOWORD(lParam) == WM_LBUTTONDBLCLK)
                Events.DoubleClick();
            return 0;
        // The menu item's command comes back in the low word, so only its lower 16 bits survive
        // the way through the menu.
        case WM_COMMAND: Events.Command(LOWORD(wParam)); return 0;
        case WM_TIMER:
            if (wParam == TickTimer) Events.Tick();
            return 0;
        case WM_DESTROY:
            // The modules window is not a child of this one and has to be closed separately. The
            // icon must go while Window is still set, since IconData names the icon by it.
            // Clearing Window then makes Valid false and keeps the destructor from destroying it
            // twice.
            if (CodeWindow != nullptr) ::DestroyWindow(CodeWindow);
            RemoveIcon();
            ::KillTimer(window, TickTimer);
            Window = nullptr;
            ::PostQuitMessage(0);
            return 0;
        default: return ::DefWindowProcW(window, message, wParam, lParam);
        }
    }

    // Fills in what identifies the icon; `flags` tells the shell which other fields count, and the
    // caller sets those.
    NOTIFYICONDATAW IconData(UINT flags) const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = Window;
        data.uID = IconId;
        data.uFlags = flags;
        return data;
    }

    // Adds the icon, or changes the one shown. Without a taskbar yet the add
    // fails; the taskbar's creation message then adds it.
    void ShowIcon() {
        // Callable at any stage: without a window or a loaded icon there is nothing to show yet.
        if (Window == nullptr || Icon == nullptr) return;
        NOTIFYICONDATAW data = IconData(NIF_MESSAGE | NIF_ICON | NIF_TIP);
        data.uCallbackMessage = TrayCallback;
        data.hIcon = Icon;
        CopyField(data.szTip, Tooltip);
        if (IconShown)
            ::Shell_NotifyIconW(NIM_MODIFY, &data);
        else
            IconShown = ::Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    }

    void RemoveIcon() {
        if (!IconShown) return;
        NOTIFYICONDATAW data = IconData(0);
        ::Shell_NotifyIconW(NIM_DELETE, &data);
        IconShown = false;
    }

    // Builds the menu anew from Events.MenuItems at each right click, so it shows the current
    // state. The choice arrives later as WM_COMMAND in Handle.
    void Popup() {
        POINT at{};
        ::GetCursorPos(&at);
        UniqueMenu menu(::CreatePopupMenu());
        if (!menu) return;
        for (const TrayMenuItem& item : Events.MenuItems()) {
            if (item.Separator) {
                ::AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
                continue;
            }
            const UINT flags =
                MF_STRING | (item.Enabled ? MF_ENABLED : MF_GRAYED) | (item.Checked ? MF_CHECKED : MF_UNCHECKED);
            ::AppendMenuW(menu.get(), flags, static_cast<UINT_PTR>(item.Command), Wide(item.Text).c_str());
        }
        // Without the foreground the menu would stay open after a click
        // elsewhere; the empty message after it lets it close the first time.
        ::SetForegroundWindow(Window);
        ::TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON, at.x, at.y, 0, Window, nullptr);
        ::PostMessageW(Window, WM_NULL, 0, 0);
    }
};

// A failure to register the class or create the window leaves Window null, which Valid reports.
// The State goes along as the creation parameter, from which Procedure picks it up.
TrayWindow::TrayWindow(const std::string& windowClass, TrayWindowEvents& events, int tickMs)
    : state_(std::make_unique<State>(events)) {
    State& s = *state_;
    // The shell's "open" may hand the work to COM components.
    s.ComReady = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    s.WindowClass = Wide(windowClass);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &State::Procedure;
    type.hInstance = s.Instance;
    type.hIcon = ::LoadIconW(s.Instance, L"MAINICON");
    type.lpszClassName = s.WindowClass.c_str();
    if (::RegisterClassExW(&type) == 0) return;
    // Top-level, so that it hears of a new taskbar; never shown.
    s.Window = ::CreateWindowExW(0, s.WindowClass.c_str(), L"vireon_ctrl", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                 s.Instance, &s);
    if (s.Window != nullptr) ::SetTimer(s.Window, TickTimer, static_cast<UINT>(tickMs), nullptr);
}

// The windows go first: their WM_DESTROY handlers still use the State, and a class cannot be
// unregistered while a window of it exists. The icon is freed after the hidden window's handler
// has taken it off the taskbar. CoUninitialize is called only to balance a successful
// CoInitializeEx.
TrayWindow::~TrayWindow() {
    State& s = *state_;
    if (s.CodeWindow != nullptr) ::DestroyWindow(s.CodeWindow);
    if (s.Window != nullptr) ::DestroyWindow(s.Window);
    ::UnregisterClassW(s.WindowClass.c_str(), s.Instance);
    if (s.CodeClassReady) ::UnregisterClassW(s.CodeClass.c_str(), s.Instance);
    if (s.Icon != nullptr) ::DestroyIcon(s.Icon);
    if (s.ComReady) ::CoUninitialize();
}

bool TrayWindow::Valid() const {
    return state_->Window != nullptr;
}

void TrayWindow::SetIcon(const std::string& iconResource, const std::string& tooltip) {
    State& s = *state_;
    HICON icon = static_cast<HICON>(::LoadImageW(s.Instance, Wide(iconResource).c_str(), IMAGE_ICON,
                                                 ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    // If the resource cannot be loaded, the former icon and tooltip stay.
    if (icon == nullptr) return;
    // Loaded without LR_SHARED, the icon belongs to the State, which must destroy it when
    // replacing it.
    if (s.Icon != nullptr) ::DestroyIcon(s.Icon);
    s.Icon = icon;
    s.Tooltip = Wide(tooltip);
    s.ShowIcon();
}

void TrayWindow::ShowNotice(const std::string& text) {
    State& s = *state_;
    // The notice is attached to the icon; while none is shown, it is dropped.
    if (!s.IconShown) return;
    NOTIFYICONDATAW data = s.IconData(NIF_INFO);
    CopyField(data.szInfo, Wide(text));
    data.dwInfoFlags = NIIF_WARNING;
    ::Shell_NotifyIconW(NIM_MODIFY, &data);
}

bool TrayWindow::CopyText(const std::string& text) {
    const std::wstring wide = Wide(text);
    // Counts the terminator, which CF_UNICODETEXT requires: "ab" takes (2 + 1) * 2 = 6 bytes.
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    // The clipboard requires movable memory. The early returns below leave it to GlobalMemory to
    // free.
    GlobalMemory memory{::GlobalAlloc(GMEM_MOVEABLE, bytes)};
    if (memory.Handle == nullptr) return false;
    void* target = ::GlobalLock(memory.Handle);
    if (target == nullptr) return false;
    std::memcpy(target, wide.c_str(), bytes);
    ::GlobalUnlock(memory.Handle);
    if (!::OpenClipboard(state_->Window)) return false;
    ::EmptyClipboard();
    // The clipboard owns the memory once it took it.
    const bool taken = ::SetClipboardData(CF_UNICODETEXT, memory.Handle) != nullptr;
    if (taken) memory.Handle = nullptr;
    ::CloseClipboard();
    return taken;
}

// Replaces a window still open, so at most one exists. Modules and CodeText must be set before the
// new window is created, since its size and its painting are taken from them.
void TrayWindow::ShowModules(const std::string& title, const ModuleSquare& modules, const std::string& text) {
    State& s = *state_;
    if (s.CodeWindow != nullptr) ::DestroyWindow(s.CodeWindow);
    if (!s.RegisterCodeClass()) return;
    s.Modules = modules;
    // DrawText breaks lines at CR LF.
    s.CodeText.clear();
    // "a\nb" becomes "a\r\nb".
    for (wchar_t c : Wide(text)) {
        if (c == L'\n') s.CodeText += L'\r';
        s.CodeText += c;
    }
    // Starts from the client area wanted, 420 by 174 + 72 = 246 for 21 modules, and grows it by
    // the frame. Left and top turn negative, so the outer size is the difference of the edges.
    RECT frame{0, 0, std::max(s.PictureSide(), MinCodeWidth), s.PictureSide() + TextHeight};
    ::AdjustWindowRectEx(&frame, CodeWindowStyle, FALSE, 0);
    s.CodeWindow =
        ::CreateWindowExW(0, s.CodeClass.c_str(), Wide(title).c_str(), CodeWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                          frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, s.Instance, &s);
    if (s.CodeWindow == nullptr) return;
    ::ShowWindow(s.CodeWindow, SW_SHOWNORMAL);
    ::SetForegroundWindow(s.CodeWindow);
}

// Serves both windows and must run on the thread that created them. GetMessageW returns 0 for the
// quit message and -1 for an error; either ends the loop.
void TrayWindow::Run() {
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Destroying the window posts the quit message through WM_DESTROY; without a window it is posted
// directly.
void TrayWindow::Quit() {
    if (state_->Window != nullptr)
        ::DestroyWindow(state_->Window);
    else
        ::PostQuitMessage(0);
}

void ShowMessageBox(const std::string& text) {
    ::MessageBoxW(nullptr, Wide(text).c_str(), L"", MB_OK);
}

void ShellOpen(const std::string& target) {
    ::ShellExecuteW(nullptr, L"open", Wide(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool UserLanguageIsChinese() {
    // Dropping the sublanguage lets simplified (0x0804) and traditional (0x0404) both match.
    return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_CHINESE;
}

}  // namespace platform
