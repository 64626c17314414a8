#pragma once
// The controller object of vireon_ctrl: its hidden form, tray icon and popup
// menu, and the operations that find, start and stop the server program, build
// the server's URL and switch start at logon.

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>
#include <string>

#include "common/Exceptions.h"
#include "platform/Process.h"
#include "tray/MenuTexts.h"

class QAction;
class QMenu;
class QNetworkAccessManager;
class QProcess;
class QWidget;

// The server executable is not where it belongs.
VIREON_DECLARE_ERROR(EServerNotFound, Exception);

// Full path of the server executable beside the running program. Raises
// EServerNotFound with the text for the user when there is no such file.
std::string ServerExePath();

// The running server process, opened with the right to end it; an empty handle
// when none runs. A process counts when its executable has the server's file
// name, or is the server's path itself; of several the last one listed counts.
// Raises what ServerExePath raises.
platform::ProcessHandle FindServerProcess();
// The same for a server executable at serverPath.
platform::ProcessHandle FindServerProcess(const std::string& serverPath);

// The machine's host name, or "localhost" when it cannot be read.
std::string LocalHostName();

// "http://" + host name + ":" + the [server] port of the configuration file,
// taken as text without any check ("20800", the server's default, when the key
// is missing).
std::string ServerURL();

// The texts in the system's language: Chinese for a Chinese locale, English
// otherwise.
const TrayTexts& Texts();

// Creates the configuration file's folder and a commented template when there
// is no file yet; an existing file is left alone. False when there is none
// afterwards.
bool EnsureConfigFile(const std::string& path);

// Whether the start-at-logon entry holds this program's command line.
bool IsAutostart();
// Writes (on) or removes (off) the start-at-logon entry. Failures change
// nothing and are not reported.
void SetAutostart(bool on);

// Test hook: when the environment variable VIREON_CTRL_TEST_DUMP names a file,
// the controller appends one line there for every message box it shows
// ("message<TAB>text"), every tray message ("notice<TAB>text"), every icon it sets ("icon<TAB>start|stop<TAB>tooltip")
// and every menu it pops up ("menu" followed by, per entry,
// "<TAB>text|enabled|checked", with 1 and 0 for the two states). Tests read it
// instead of the screen.
void TestDump(const std::string& line);

// Shows a message box with an empty title and only an OK button, and returns
// once it is closed.
void ShowMessage(const std::string& text);

class VireonCtrlForm : public QObject {
    Q_OBJECT

public:
    // Creates the hidden form, the tray icon (showing STOPICON, with its
    // tooltip) and the popup menu.
    VireonCtrlForm();
    ~VireonCtrlForm() override;

    // Once at start-up: finds a running server or starts one, then shows the
    // matching icon. Raises what ServerExePath raises.
    void InitServerState();
    // Starts the server hidden and watches it until it answers; ServerProcess
    // is empty when that fails.
    void StartServerProcess();
    // Ends the held server at once; nothing happens when none is held.
    void StopServerProcess();
    // Shows StartIcon while the server answers, else StopIcon.
    void UpdateTrayIcon();

    // A server process is held and has answered an HTTP request.
    bool Running() const { return ServerProcess && answered_; }

    // The form's closing ends the message loop.
    QWidget* GetForm() const { return Form.get(); }

private:
    void TrayMouse(QSystemTrayIcon::ActivationReason reason);
    void ShowPopup();
    void OpenWebPage();
    void CopyURL();
    void Configure();
    void ToggleAutostart(bool checked);
    void Exit();
    // The watch over the held server: it becomes running once a request to
    // its URL answers, and stopped when its process ends by itself.
    void WatchServer();
    void ProbeServer();
    void ServerEnded();
    void KeepOutput();

    std::unique_ptr<QWidget> Form;  // owns the tray icon and the menu
    QSystemTrayIcon* TrayIcon = nullptr;
    QIcon StartIcon;
    QIcon StopIcon;
    QMenu* PopupMenu = nullptr;
    platform::ProcessHandle ServerProcess;
    bool answered_ = false;
    bool probing_ = false;     // one request at a time
    unsigned watchRound_ = 0;  // counts the servers watched
    QTimer watch_;
    std::unique_ptr<QNetworkAccessManager> http_;
    // The output of a server this controller started; empty for one it took over.
    std::unique_ptr<QProcess> output_;
    std::string outputTail_;  // what followed the last line break
    std::string lastLine_;

    // The menu's entries by position (1 to 9; separators included).
    QAction* Items[10] = {};
};
