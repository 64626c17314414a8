/*
 * Passes calls both ways between the tray controller and a platform::TrayWindow. What the
 * controller wants shown goes out through window_, while the window asks back for its menu entries
 * and reports commands, double clicks and timer ticks, which go on to controller_. Attach sets
 * both pointers and has to come before RunLoop; until then the calls that need them do nothing.
 */
#include "tray/Win32TrayShell.h"

#include "platform/CodePage.h"

const TrayTexts& Texts() {
    return TextsFor(platform::UserLanguageIsChinese() ? TrayLanguage::Chinese : TrayLanguage::English);
}

bool Win32TrayShell::Attach(TrayController& controller) {
    // Set before the window is made, so that an event arriving during its construction already
    // finds the controller.
    controller_ = &controller;
    window_ = std::make_unique<platform::TrayWindow>(TrayWindowClass, *this, WatchIntervalMs);
    return window_->Valid();
}

void Win32TrayShell::RunLoop() {
    if (window_) window_->Run();
}

void Win32TrayShell::ShowIcon(bool running, const std::string& tooltip) {
    if (window_) window_->SetIcon(running ? "STARTICON" : "STOPICON", tooltip);
}

void Win32TrayShell::ShowNotice(const std::string& text) {
    if (window_) window_->ShowNotice(text);
}

void Win32TrayShell::ShowMessage(const std::string& text) {
    // Needs no window_, because the start-up checks show their messages before Attach.
    platform::ShowMessageBox(text);
}

void Win32TrayShell::OpenURL(const std::string& url) {
    platform::ShellOpen(url);
}

void Win32TrayShell::OpenFile(const std::string& path) {
    // The path comes in the system code page, unlike the other texts, which are UTF-8 already.
    platform::ShellOpen(platform::AnsiToUtf8(path));
}

void Win32TrayShell::CopyText(const std::string& text) {
    if (window_) window_->CopyText(text);
}

void Win32TrayShell::ShowQrCode(const TQrCode& code, const std::string& url, const std::string& title,
                                const std::string& note) {
    if (!window_) return;
    platform::ModuleSquare modules;
    modules.Size = code.Size();
    // Row by row: module (x, y) lands at index y * Size + x, so with Size 21 module (2, 1) is
    // entry 23.
    for (int y = 0; y < code.Size(); ++y)
        for (int x = 0; x < code.Size(); ++x) modules.Dark.push_back(code.Dark(x, y));
    window_->ShowModules(title, modules, url + "\n" + note);
}

void Win32TrayShell::Quit() {
    if (window_) window_->Quit();
}

std::vector<platform::TrayMenuItem> Win32TrayShell::MenuItems() {
    std::vector<platform::TrayMenuItem> items;
    if (controller_ == nullptr) return items;
    // Separators get the id 0, which no TrayCommand has, so Command ignores it.
    for (const TrayMenuEntry& entry : controller_->Menu())
        items.push_back({entry.Text, entry.Separator, entry.Enabled, entry.Checked,
                         entry.Separator ? 0 : static_cast<int>(entry.Command)});
    return items;
}

void Win32TrayShell::Command(int command) {
    // Only the menu's own ids; the separators' places have none.
    if (controller_ == nullptr) return;
    // A new TrayCommand has to be listed here too, or its clicks are dropped.
    switch (static_cast<TrayCommand>(command)) {
    case TrayCommand::Start:
    case TrayCommand::Stop:
    case TrayCommand::Open:
    case TrayCommand::CopyURL:
    case TrayCommand::PairPhone:
    case TrayCommand::Configure:
    case TrayCommand::Autostart:
    case TrayCommand::Exit: controller_->Command(static_cast<TrayCommand>(command)); break;
    }
}

void Win32TrayShell::DoubleClick() {
    if (controller_ != nullptr) controller_->DoubleClick();
}

void Win32TrayShell::Tick() {
    if (controller_ != nullptr) controller_->Tick();
}
