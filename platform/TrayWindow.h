#pragma once
// A program's presence in the notification area on Windows: a hidden top-level
// window of a class of its own with a tray icon and its popup menu, a timer,
// tray messages, message boxes, the clipboard and the shell's "open". (The
// Linux tray controller has all of it from Qt.) Texts are UTF-8.

#include <memory>
#include <string>
#include <vector>

namespace platform {

struct TrayMenuItem {
    std::string Text;
    bool Separator = false;
    bool Enabled = true;
    bool Checked = false;
    int Command = 0;  // the WM_COMMAND id the window gets when it is chosen
};

// A square picture of dark and light modules (a QR code), row by row.
struct ModuleSquare {
    int Size = 0;
    std::vector<bool> Dark;  // Size*Size modules
};

// What the window reports; called on the thread that runs its message loop.
class TrayWindowEvents {
public:
    virtual ~TrayWindowEvents() = default;
    // The menu as it is to pop up now, at a right click on the icon.
    virtual std::vector<TrayMenuItem> MenuItems() = 0;
    // A menu entry was chosen, or a WM_COMMAND with this id came from elsewhere.
    virtual void Command(int command) = 0;
    virtual void DoubleClick() = 0;
    // Every tickMs while the message loop runs.
    virtual void Tick() = 0;
};

class TrayWindow {
public:
    // Creates the hidden window of class `windowClass` and starts its timer;
    // the icon is added by the first SetIcon.
    TrayWindow(const std::string& windowClass, TrayWindowEvents& events, int tickMs);
    ~TrayWindow();
    TrayWindow(const TrayWindow&) = delete;
    TrayWindow& operator=(const TrayWindow&) = delete;

    bool Valid() const;
    // Shows the program's icon resource of that name (small size) with the
    // tooltip; added again whenever the taskbar is created anew (Explorer
    // restarted).
    void SetIcon(const std::string& iconResource, const std::string& tooltip);
    // A tray message with a warning sign and no title.
    void ShowNotice(const std::string& text);
    // Puts text on the clipboard (CF_UNICODETEXT); false when the clipboard
    // cannot be had.
    bool CopyText(const std::string& text);
    // A small window of its own titled `title`: the modules as black squares
    // on white (with a light border of four modules), the lines of `text`
    // under them. A second call replaces what it shows; the user closes it.
    void ShowModules(const std::string& title, const ModuleSquare& modules, const std::string& text);
    // Runs the message loop until Quit.
    void Run();
    // Removes the icon and the window, and ends the message loop.
    void Quit();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A message box with an empty title and only an OK button; returns once it is
// closed.
void ShowMessageBox(const std::string& text);

// The shell's "open" of a URL or a file, with the normal show state. Failures
// are not reported.
void ShellOpen(const std::string& target);

// Whether the user's interface language is Chinese.
bool UserLanguageIsChinese();

}  // namespace platform
