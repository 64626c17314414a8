#include "tray/Win32TrayShell.h"

#include "platform/CodePage.h"

const TrayTexts& Texts() {
    return TextsFor(platform::UserLanguageIsChinese() ? TrayLanguage::Chinese : TrayLanguage::English);
}

bool Win32TrayShell::Open(TrayController& controller) {
    controller_ = &controller;
    window_ = std::make_unique<platform::TrayWindow>(TrayWindowClass, *this, WatchIntervalMs);
    return window_->Valid();
}

void Win32TrayShell::Run() {
    if (window_) window_->Run();
}

void Win32TrayShell::ShowIcon(bool running, const std::string& tooltip) {
    if (window_) window_->SetIcon(running ? "STARTICON" : "STOPICON", tooltip);
}

void Win32TrayShell::ShowNotice(const std::string& text) {
    if (window_) window_->ShowNotice(text);
}

void Win32TrayShell::ShowMessage(const std::string& text) {
    platform::ShowMessageBox(text);
}

void Win32TrayShell::OpenURL(const std::string& url) {
    platform::ShellOpen(url);
}

void Win32TrayShell::OpenFile(const std::string& path) {
    platform::ShellOpen(platform::AnsiToUtf8(path));
}

void Win32TrayShell::CopyText(const std::string& text) {
    if (window_) window_->CopyText(text);
}

void Win32TrayShell::Quit() {
    if (window_) window_->Quit();
}

std::vector<platform::TrayMenuItem> Win32TrayShell::MenuItems() {
    std::vector<platform::TrayMenuItem> items;
    if (controller_ == nullptr) return items;
    int command = 1;
    for (const TrayMenuEntry& entry : controller_->Menu())
        items.push_back({entry.Text, entry.Separator, entry.Enabled, entry.Checked, command++});
    return items;
}

void Win32TrayShell::Command(int command) {
    // Only the menu's own ids; the separators' places have none.
    if (controller_ == nullptr) return;
    switch (static_cast<TrayCommand>(command)) {
    case TrayCommand::Start:
    case TrayCommand::Stop:
    case TrayCommand::Open:
    case TrayCommand::CopyURL:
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
