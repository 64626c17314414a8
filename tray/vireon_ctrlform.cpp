#include "tray/vireon_ctrlform.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

#include "common/vireon_util.h"
#include "platform/Autostart.h"
#include "platform/CodePage.h"
#include "platform/HostName.h"
#include "tray/vireon_ctrl_strs.h"

namespace {

// Positions of the menu entries that have commands.
enum MenuPos {
    PosStart = 1,
    PosStop = 2,
    PosOpen = 4,
    PosCopyURL = 5,
    PosConfigure = 6,
    PosAutostart = 7,
    PosExit = 9
};

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Texts read from the configuration file are in the system code page.
QString FromAnsi(const std::string& text) {
    return QString::fromStdU16String(platform::AnsiToUtf16(text));
}

std::string ServerPathBesideUs() {
    return std::string(platform::PathFolder(platform::OwnExecutablePath())) +
           platform::ExecutableFileName(SServerProgram);
}

// The command line the start-at-logon entry holds for this program.
std::string AutostartData() {
    return platform::AutostartCommand(platform::OwnExecutablePath(), SAutostartArgument);
}

platform::AutostartEntry RunEntry() {
    return platform::AutostartEntry(SAutostartName, SAutostartId);
}

}  // namespace

// ---------------------------------------------------------------------------
// Server process control

std::string ServerExePath() {
    std::string path = ServerPathBesideUs();
    if (!QFile::exists(QFile::decodeName(QByteArray::fromStdString(path)))) {
        std::string name = platform::ExecutableFileName(SServerProgram);
        std::string text = SServerMissingFmt;
        text.replace(text.find("%s"), 2, name);
        throw EServerNotFound(text);
    }
    return path;
}

platform::ProcessHandle FindServerProcess() {
    return FindServerProcess(ServerExePath());
}

platform::ProcessHandle FindServerProcess(const std::string& serverPath) {
    const std::string_view name = platform::PathFileName(serverPath);
    std::optional<platform::ProcessEntry> match;
    for (auto& entry : platform::ListProcesses()) {
        if (platform::SameFileName(platform::PathFileName(entry.executable), name) ||
            platform::SameFileName(entry.executable, serverPath))
            match = entry;  // the last one listed counts
    }
    // A match this user may not end counts as none: the controller then starts
    // a server of its own.
    return match ? platform::ProcessHandle::Open(*match) : platform::ProcessHandle();
}

std::string LocalHostName() {
    std::string name = platform::HostName();
    return name.empty() ? "localhost" : name;
}

std::string ServerURL() {
    ConfigFile config(DefaultConfigPath());
    return "http://" + LocalHostName() + ":" + config.ReadText("server", "port", SDefaultURLPort);
}

bool IsAutostart() {
    std::optional<std::string> value = RunEntry().Read();
    return value && platform::SameAutostartCommand(*value, AutostartData());
}

void SetAutostart(bool on) {
    if (on)
        RunEntry().Write(AutostartData());
    else
        RunEntry().Remove();
}

void VireonCtrlForm::InitServerState() {
    StartIcon = QIcon(QStringLiteral(":/icons/STARTICON"));
    StopIcon = QIcon(QStringLiteral(":/icons/STOPICON"));
    ServerProcess = FindServerProcess();
    if (!ServerProcess) StartServerProcess();
    UpdateTrayIcon();
}

void VireonCtrlForm::StartServerProcess() {
    // No existence check here: a missing program just fails to start.
    std::string path = ServerPathBesideUs();
    platform::StartOptions options;
    options.workingDirectory = std::string(platform::PathFolder(path));
    options.hidden = true;
    // No arguments: the server reads the same default configuration file.
    ServerProcess = platform::StartProcess(path, {}, options);
}

void VireonCtrlForm::StopServerProcess() {
    if (!ServerProcess) return;
    ServerProcess.Terminate(0);
    ServerProcess.Close();
}

void VireonCtrlForm::UpdateTrayIcon() {
    TrayIcon->setIcon(Running() ? StartIcon : StopIcon);
    TestDump(std::string("icon\t") + (Running() ? "start" : "stop") + "\t" + TrayIcon->toolTip().toStdString());
}

// ---------------------------------------------------------------------------
// The controller object

void TestDump(const std::string& line) {
    const char* path = std::getenv("VIREON_CTRL_TEST_DUMP");
    if (path == nullptr || *path == '\0') return;
    std::ofstream(path, std::ios::app | std::ios::binary) << line << '\n';
}

void ShowMessage(const std::string& text) {
    TestDump("message\t" + text);
    // A single blank: the GUI library puts the program's name in place of a
    // title that is completely empty.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral(" "), FromUtf8(text), QMessageBox::Ok);
    box.exec();
}

VireonCtrlForm::VireonCtrlForm() : Form(std::make_unique<QWidget>()) {
    Form->setObjectName(QStringLiteral("VireonCtrlForm"));

    TrayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/STOPICON")), Form.get());
    TrayIcon->setToolTip(FromUtf8(STrayHint));
    connect(TrayIcon, &QSystemTrayIcon::activated, this, &VireonCtrlForm::TrayMouse);
    TrayIcon->show();

    PopupMenu = new QMenu(Form.get());
    int pos = 1;
    for (const char* text : SMenuItems) {
        Items[pos++] = std::string_view(text) == "-" ? PopupMenu->addSeparator() : PopupMenu->addAction(FromUtf8(text));
    }
    Items[PosAutostart]->setCheckable(true);
    connect(Items[PosStart], &QAction::triggered, this, [this] {
        StartServerProcess();
        UpdateTrayIcon();
    });
    connect(Items[PosStop], &QAction::triggered, this, [this] {
        StopServerProcess();
        UpdateTrayIcon();
    });
    connect(Items[PosOpen], &QAction::triggered, this, &VireonCtrlForm::OpenWebPage);
    connect(Items[PosCopyURL], &QAction::triggered, this, &VireonCtrlForm::CopyURL);
    connect(Items[PosConfigure], &QAction::triggered, this, &VireonCtrlForm::Configure);
    // A checkable entry has already flipped its check mark when this runs.
    connect(Items[PosAutostart], &QAction::triggered, this, &VireonCtrlForm::ToggleAutostart);
    connect(Items[PosExit], &QAction::triggered, this, &VireonCtrlForm::Exit);
}

VireonCtrlForm::~VireonCtrlForm() = default;

void VireonCtrlForm::TrayMouse(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Context)
        ShowPopup();
    else if (reason == QSystemTrayIcon::DoubleClick && Running())
        OpenWebPage();
}

void VireonCtrlForm::ShowPopup() {
    const QPoint at = QCursor::pos();
    // Set anew every time, so that a check mark a failed write left wrong is
    // put right.
    Items[PosAutostart]->setChecked(IsAutostart());
    const bool running = Running();
    Items[PosStart]->setEnabled(!running);
    Items[PosStop]->setEnabled(running);
    Items[PosOpen]->setEnabled(running);
    if (std::getenv("VIREON_CTRL_TEST_DUMP") != nullptr) {
        std::string line = "menu";
        for (int i = 1; i <= 9; ++i) {
            QAction* a = Items[i];
            line += "\t" + (a->isSeparator() ? std::string("-") : a->text().toStdString()) + "|" +
                    (a->isEnabled() ? "1" : "0") + "|" + (a->isChecked() ? "1" : "0");
        }
        TestDump(line);
    }
    PopupMenu->popup(at);
}

void VireonCtrlForm::OpenWebPage() {
    // The shell's failure to open it is not reported.
    QDesktopServices::openUrl(QUrl(FromAnsi(ServerURL()), QUrl::TolerantMode));
}

void VireonCtrlForm::CopyURL() {
    QGuiApplication::clipboard()->setText(FromAnsi(ServerURL()));
}

void VireonCtrlForm::Configure() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(DefaultConfigPath()))));
}

void VireonCtrlForm::ToggleAutostart(bool checked) {
    SetAutostart(checked);
}

void VireonCtrlForm::Exit() {
    StopServerProcess();
    Form->close();
    QCoreApplication::quit();
}
