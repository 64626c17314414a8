#pragma once
// The Windows shell of the tray controller: the hidden window "VireonCtrlForm"
// with the tray icon and its menu (platform/TrayWindow.h). What the entries do
// is the controller's (tray/TrayController.h); the menu's WM_COMMAND ids are
// the TrayCommand values, so a WM_COMMAND posted to the window does what the
// entry does.

#include <memory>
#include <string>
#include <vector>

#include "platform/TrayWindow.h"
#include "tray/TrayController.h"

// The hidden window's class, by which it can be found.
inline constexpr char TrayWindowClass[] = "VireonCtrlForm";

// The texts in the user's interface language: Chinese for Chinese, English
// otherwise.
const TrayTexts& Texts();

class Win32TrayShell : public TrayShell, public TrayHost, public platform::TrayWindowEvents {
public:
    // Creates the hidden window, which hands the menu, the icon's clicks and
    // the timer to `controller`. False when the window cannot be made.
    bool Attach(TrayController& controller) override;
    // The message loop, until Quit.
    void RunLoop() override;

    void ShowIcon(bool running, const std::string& tooltip) override;
    void ShowNotice(const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    void OpenURL(const std::string& url) override;
    void OpenFile(const std::string& path) override;
    void CopyText(const std::string& text) override;
    void ShowQrCode(const TQrCode& code, const std::string& url, const std::string& title,
                    const std::string& note) override;
    void Quit() override;

    std::vector<platform::TrayMenuItem> MenuItems() override;
    void Command(int command) override;
    void DoubleClick() override;
    void Tick() override;

private:
    // Made only once this is the one controller: a second one that only shows
    // its message has no window to be found by.
    std::unique_ptr<platform::TrayWindow> window_;
    TrayController* controller_ = nullptr;
};
