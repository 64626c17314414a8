#pragma once
// The Qt shell of the tray controller: its hidden form, the tray icon with its
// popup menu, message boxes, the clipboard and the desktop's "open". What the
// entries do is the controller's (tray/TrayController.h).

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>
#include <string>

#include "tray/MenuTexts.h"
#include "tray/TrayController.h"

class QAction;
class QMenu;
class QWidget;

// The texts in the system's language: Chinese for a Chinese locale, English
// otherwise.
const TrayTexts& Texts();

class VireonCtrlForm : public QObject, public TrayShell, public TrayHost {
    Q_OBJECT

public:
    // Creates the hidden form, the tray icon (showing STOPICON, with its
    // tooltip; not yet shown) and the popup menu.
    VireonCtrlForm();
    ~VireonCtrlForm() override;

    // Hands the menu, the icon's clicks and the watch timer to `controller`,
    // and shows the icon (always true).
    bool Attach(TrayController& controller) override;
    // The application's message loop, until Quit.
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

private:
    void TrayMouse(QSystemTrayIcon::ActivationReason reason);
    void ShowPopup();

    std::unique_ptr<QWidget> Form;  // owns the tray icon and the menu
    QSystemTrayIcon* TrayIcon = nullptr;
    QIcon StartIcon;
    QIcon StopIcon;
    QMenu* PopupMenu = nullptr;
    QTimer watch_;
    TrayController* controller_ = nullptr;

    // The menu's entries by position (1 to TrayMenuSize; separators included).
    QAction* Items[TrayMenuSize + 1] = {};
    std::unique_ptr<QWidget> QrWindow;  // the last pairing code shown
};
