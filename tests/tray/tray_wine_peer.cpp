// Helper of tray_under_wine.sh, run under Wine beside vireon_ctrl.exe: finds
// the controller's hidden window by its class, posts menu commands and tray
// mouse messages to it, and reads the clipboard.
//   tray_wine_peer find                 exit code 0 once the window exists
//   tray_wine_peer command <id>         WM_COMMAND with that menu id
//   tray_wine_peer tray <mouse message> the icon's callback (517: right button up)
//   tray_wine_peer clipboard            the clipboard's text, UTF-8
// Exit code 1 when the window or the clipboard's text is missing.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The controller's window class and the message its icon reports with.
constexpr wchar_t WindowClass[] = L"VireonCtrlForm";
constexpr UINT TrayCallback = WM_APP + 1;

int PrintClipboard() {
    if (!::OpenClipboard(nullptr)) return 1;
    int status = 1;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const wchar_t*>(::GlobalLock(data))) {
            const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
            std::string utf8(size > 0 ? size - 1 : 0, '\0');
            ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
            std::fwrite(utf8.data(), 1, utf8.size(), stdout);
            status = 0;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "clipboard") return PrintClipboard();
    HWND window = ::FindWindowW(WindowClass, nullptr);
    if (window == nullptr) return 1;
    const WPARAM value = argc > 2 ? static_cast<WPARAM>(std::strtoul(argv[2], nullptr, 10)) : 0;
    if (what == "command") return ::PostMessageW(window, WM_COMMAND, value, 0) ? 0 : 1;
    if (what == "tray") return ::PostMessageW(window, TrayCallback, 0, static_cast<LPARAM>(value)) ? 0 : 1;
    return what == "find" ? 0 : 2;
}
