#pragma once
// What the tray controller does, free of any GUI library: the start-up checks,
// the server it holds (started hidden or taken over, running once its URL
// answers), the menu's states and commands, start at logon and "lastrun". A
// shell (Qt on Linux, Win32 on Windows) shows the icon, the menu and the
// messages, and hands the user's clicks and its timer here.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/QrCode.h"
#include "platform/Autostart.h"
#include "platform/InterfaceAddresses.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "tray/MenuTexts.h"

class ServerOutput;
class ServerProbe;

// The menu's commands. The Win32 shell uses them as its WM_COMMAND ids, so an
// entry keeps its number when others are added: 1 to 9 were numbered by their
// places in the first menu (3 and 8 were separators), later entries follow.
enum class TrayCommand {
    Start = 1,
    Stop = 2,
    Open = 4,
    CopyURL = 5,
    Configure = 6,
    Autostart = 7,
    Exit = 9,
    PairPhone = 10
};

// The popup menu's entries in their order, separators included.
inline constexpr std::size_t TrayMenuSize = 10;
// The command of the menu's entry at `place` (0 for the first); none for a
// separator.
std::optional<TrayCommand> MenuCommandAt(std::size_t place);

// One entry of the popup menu as it is to be shown. Text is UTF-8.
struct TrayMenuEntry {
    std::string Text;
    bool Separator = false;
    TrayCommand Command = TrayCommand::Start;  // none for a separator
    bool Enabled = false;
    bool Checked = false;
};

// The GUI's side, done by a shell for the controller. Texts are UTF-8.
class TrayShell {
public:
    virtual ~TrayShell() = default;
    // The start icon while the server runs, else the stop icon.
    virtual void ShowIcon(bool running, const std::string& tooltip) = 0;
    // A tray message that closes by itself.
    virtual void ShowNotice(const std::string& text) = 0;
    // A message box with an empty title and only an OK button; returns once it
    // is closed.
    virtual void ShowMessage(const std::string& text) = 0;
    // The shell's "open" of a URL, or of a file (its path in the system code
    // page). Failures are not reported.
    virtual void OpenURL(const std::string& url) = 0;
    virtual void OpenFile(const std::string& path) = 0;
    // Puts plain text on the clipboard.
    virtual void CopyText(const std::string& text) = 0;
    // A small window titled `title` with `code` drawn as dark squares, the
    // URL it holds as text under it and a line `note`; returns at once. A
    // second call replaces the window.
    virtual void ShowQrCode(const TQrCode& code, const std::string& url, const std::string& title,
                            const std::string& note) = 0;
    // Ends the message loop.
    virtual void Quit() = 0;
};

// The three operations of quarnellib the controller calls.
struct QuarnelLibrary {
    std::function<int()> CheckRequirement;    // QUARNEL_NOT_INSTALLED: Quarnel is not installed
    std::function<std::uint8_t()> IsRunning;  // only the low byte counts
    std::function<void()> Launch;
};

// Where the controller finds its server, configuration, mutex and start-at-
// logon entry. The defaults are those of the installed program; tests choose
// their own.
struct TrayControllerOptions {
    std::string ProgramFolder;  // with its separator; default: the program's own
    std::string ServerProgram = "vireon";
    // None by default: the server reads the default configuration file, the
    // one ConfigPath names.
    std::vector<std::string> ServerArguments;
    std::string ConfigPath;  // default: DefaultConfigPath()
    std::string MutexName;   // UTF-8; default: the controller's own name
    std::string AutostartName;
    std::string AutostartId;
};

// How often the held server is looked at (the shell's timer calls Tick), and
// how long one request to it may take.
inline constexpr int WatchIntervalMs = 200;
inline constexpr int ProbeTimeoutMs = 1000;

// Start-up before anything is shown.
enum class TrayStart {
    Go,     // this is the only controller: go on
    Shown,  // a message was shown: end (exit code 0)
    Failed  // the mutex could not be made: end quietly (exit code 1)
};

// The machine's host name, or "localhost" when it cannot be read.
std::string LocalHostName();
// The [server] port of the configuration file at configPath as text, unchecked;
// the server's default when the key is missing.
std::string ServerPort(const std::string& configPath);
// "http://" + LocalHostName() + ":" + ServerPort(configPath).
std::string ServerURL(const std::string& configPath);

// A one-time sign-in link for this computer's browser,
// "http://localhost:PORT/welcome?code=CODE" (or the one address the server
// listens on, as the server itself names it), its code made now with the
// server key beside the configuration file (made when there is none yet);
// ServerURL(configPath) when no key can be had.
std::string SignInURL(const std::string& configPath);

// How long a phone's pairing link works, in seconds.
inline constexpr std::int64_t PairingLifetime = 600;

// What pairing a phone shows, or why it cannot.
struct PairingLink {
    enum class Failure { None, NoNetworkAddress, NoKey } Problem = Failure::None;
    std::string URL;  // "http://ADDRESS:PORT/welcome?code=CODE"
};
// The pairing link of a phone: the server's first network address (as the
// server lists them for a phone: the likely home network first of every
// non-loopback address of the machine when it listens on all of them, else
// the one it listens on) and a fresh code for a phone. `interfaceAddresses`
// are the machine's IPv4 addresses.
PairingLink MakePairingLink(const std::string& configPath,
                            const std::vector<platform::InterfaceAddress>& interfaceAddresses);

// Creates the configuration file's folder and a commented template when there
// is no file yet; an existing file is left alone. False when there is none
// afterwards.
bool EnsureConfigFile(const std::string& path);

// The running server process whose executable has the file name of serverPath
// or is serverPath itself, opened with the right to end it; of several the
// last one listed counts. An empty handle when none runs (or this user may not
// end it).
platform::ProcessHandle FindServerProcess(const std::string& serverPath);

// Whether `entry` holds this program's start-at-logon command line.
bool IsAutostart(const platform::AutostartEntry& entry);
// Writes (on) or removes (off) the entry. Failures change nothing and are not
// reported.
void SetAutostart(const platform::AutostartEntry& entry, bool on);

// Test hook: when the environment variable VIREON_CTRL_TEST_DUMP names a file,
// the controller appends one line there for every message box it shows
// ("message<TAB>text"), every tray message ("notice<TAB>text"), every icon
// ("icon<TAB>start|stop<TAB>tooltip"), every menu it pops up ("menu"
// followed by, per entry, "<TAB>text|enabled|checked", with 1 and 0 for the
// two states) and every QR code window ("qr<TAB>url<TAB>note"). Tests read it
// instead of the screen.
void TestDump(const std::string& line);

class TrayController {
public:
    TrayController(TrayShell& shell, const TrayTexts& texts, QuarnelLibrary quarnel,
                   TrayControllerOptions options = {});
    ~TrayController();
    TrayController(const TrayController&) = delete;
    TrayController& operator=(const TrayController&) = delete;

    // Quarnel installed (else a message), launched when it is not running, and
    // this the only controller of the user (else a message; a second
    // controller still launches Quarnel).
    TrayStart Claim();
    // Takes over a running server or starts one, then shows the matching icon.
    // False, after a message, when there is no server program.
    bool InitServerState();
    // Every WatchIntervalMs: a held server becomes running once its URL
    // answers, and stopped, with a notice of its last output line, when it ends
    // by itself.
    void Tick();

    // The menu's states at a right click: Start while no server is held, Stop
    // while one is (answered or not), Open, Copy URL and Pair a phone while
    // running, the check mark from the start-at-logon entry.
    std::array<TrayMenuEntry, TrayMenuSize> Menu();
    void Command(TrayCommand command);
    // A double click on the icon opens the page while running.
    void DoubleClick();
    // After the message loop: lets go of the mutex and writes [settings]
    // lastrun when the configuration file's folder exists.
    void Finish();

    // A server process is held and has answered an HTTP request.
    bool Running() const { return static_cast<bool>(server_) && answered_; }
    bool Held() const { return static_cast<bool>(server_); }
    std::string URL() const { return ServerURL(options_.ConfigPath); }
    const platform::ProcessHandle& Server() const { return server_; }

    // The server program beside the controller.
    std::string ServerPath() const;

private:
    void StartServer();
    void StopServer();
    void UpdateIcon();
    void ServerEnded();
    void Message(const std::string& text);
    void PairPhone();

    TrayShell& shell_;
    const TrayTexts& texts_;
    QuarnelLibrary quarnel_;
    TrayControllerOptions options_;
    platform::AutostartEntry autostart_;
    std::unique_ptr<platform::NamedMutex> mutex_;
    platform::ProcessHandle server_;
    bool answered_ = false;
    std::unique_ptr<ServerProbe> probe_;    // one request at a time
    std::unique_ptr<ServerOutput> output_;  // of a server we started
};

// A shell's part of the start-up, beside its GUI calls (TrayShell).
class TrayHost {
public:
    virtual ~TrayHost() = default;
    // Hands the menu, the icon's clicks and the watch timer to `controller`
    // and shows the icon. False when the shell cannot.
    virtual bool Attach(TrayController& controller) = 0;
    // The message loop, until TrayShell::Quit.
    virtual void RunLoop() = 0;
};

// The controller's life, the same in every shell: the start-up checks, the
// host attached, the server taken over or started, the message loop, then
// Finish. Returns the exit code: 0, also after a start-up message; 1 when the
// mutex could not be made or the host could not attach.
int RunTrayController(TrayShell& shell, TrayHost& host, const TrayTexts& texts, QuarnelLibrary quarnel,
                      TrayControllerOptions options = {});

// vireon_ctrl's entry: answers "--help" and "--version" (before any window
// system is reached), else returns what `run` returns; any failure `run`
// raises ends the program quietly with 1.
int TrayMain(const std::vector<std::string>& args, const std::function<int()>& run);
