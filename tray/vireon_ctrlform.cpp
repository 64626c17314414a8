#include "tray/vireon_ctrlform.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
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
#include "tray/ConfigTemplate.h"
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

// How often the held server is looked at, and how long one request to it may
// take before the next one is tried.
constexpr int WatchIntervalMs = 200;
constexpr int ProbeTimeoutMs = 1000;
// Output kept of a line that has no end yet: enough for any error line.
constexpr std::size_t MaxLineKept = 4096;

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Texts read from the configuration file are in the system code page.
QString FromAnsi(const std::string& text) {
    return QString::fromStdU16String(platform::AnsiToUtf16(text));
}

QString LocalPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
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
        std::string text = Texts().ServerMissingFmt;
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

const TrayTexts& Texts() {
    return TextsFor(QLocale::system().language() == QLocale::Chinese ? TrayLanguage::Chinese : TrayLanguage::English);
}

bool EnsureConfigFile(const std::string& path) {
    const QString file = LocalPath(path);
    if (QFileInfo::exists(file)) return true;
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) return false;
    QFile out(file);
    // NewOnly: a file that appeared meanwhile is not overwritten.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return QFileInfo::exists(file);
    const std::string text = ConfigTemplate();
    return out.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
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
    if (ServerProcess)
        WatchServer();
    else
        StartServerProcess();
    UpdateTrayIcon();
}

void VireonCtrlForm::StartServerProcess() {
    // No existence check here: a missing program just fails to start.
    std::string path = ServerPathBesideUs();
    output_ = std::make_unique<QProcess>();
    output_->setProgram(LocalPath(path));
    output_->setWorkingDirectory(LocalPath(std::string(platform::PathFolder(path))));
    // Its one line on a failed start may go to either stream.
    output_->setProcessChannelMode(QProcess::MergedChannels);
    connect(output_.get(), &QProcess::readyReadStandardOutput, this, &VireonCtrlForm::KeepOutput);
    outputTail_.clear();
    lastLine_.clear();
    // No arguments: the server reads the same default configuration file. Its
    // standard input stays an open pipe, so that it never meets end of input.
    output_->start(QIODevice::ReadWrite);
    if (!output_->waitForStarted()) {
        output_.reset();
        ServerProcess = platform::ProcessHandle();
        return;
    }
    ServerProcess = platform::ProcessHandle::Open(static_cast<int>(output_->processId()));
    // Ended already and collected: the watch reports it all the same.
    WatchServer();
}

void VireonCtrlForm::StopServerProcess() {
    watch_.stop();
    answered_ = false;
    if (!ServerProcess && !output_) return;
    if (ServerProcess) ServerProcess.Terminate(0);
    ServerProcess.Close();
    output_.reset();
}

void VireonCtrlForm::UpdateTrayIcon() {
    TrayIcon->setIcon(Running() ? StartIcon : StopIcon);
    TestDump(std::string("icon\t") + (Running() ? "start" : "stop") + "\t" + TrayIcon->toolTip().toStdString());
}

void VireonCtrlForm::WatchServer() {
    answered_ = false;
    probing_ = false;
    ++watchRound_;
    watch_.start(WatchIntervalMs);
}

void VireonCtrlForm::ProbeServer() {
    if (!ServerProcess || ServerProcess.HasEnded()) {
        ServerEnded();
        return;
    }
    if (answered_ || probing_) return;
    QNetworkRequest request(QUrl(FromAnsi(ServerURL()), QUrl::TolerantMode));
    request.setTransferTimeout(ProbeTimeoutMs);
    probing_ = true;
    QNetworkReply* reply = http_->head(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, round = watchRound_] {
        reply->deleteLater();
        // An answer meant for a server held before says nothing of this one.
        if (round != watchRound_) return;
        probing_ = false;
        // Any HTTP answer counts, a refusal too: the server is the one talking.
        if (!ServerProcess || answered_ || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        answered_ = true;
        UpdateTrayIcon();
    });
}

void VireonCtrlForm::ServerEnded() {
    if (output_) {
        // The last bytes may still wait in the pipe.
        output_->waitForFinished(ProbeTimeoutMs);
        KeepOutput();
    }
    const std::string last = !outputTail_.empty() ? outputTail_ : lastLine_;
    StopServerProcess();
    UpdateTrayIcon();
    const std::string text = last.empty() ? std::string(Texts().ServerEnded) : last;
    TestDump("notice\t" + text);
    TrayIcon->showMessage(QStringLiteral(" "), FromAnsi(text), QSystemTrayIcon::Warning);
}

void VireonCtrlForm::KeepOutput() {
    if (!output_) return;
    const QByteArray bytes = output_->readAll();
    for (char c : bytes) {
        if (c == '\n') {
            if (!outputTail_.empty()) lastLine_ = std::move(outputTail_);
            outputTail_.clear();
        } else if (c != '\r' && outputTail_.size() < MaxLineKept) {
            outputTail_ += c;
        }
    }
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

VireonCtrlForm::VireonCtrlForm() : Form(std::make_unique<QWidget>()), http_(std::make_unique<QNetworkAccessManager>()) {
    Form->setObjectName(QStringLiteral("VireonCtrlForm"));
    // The server is asked directly, never through a proxy of the environment.
    http_->setProxy(QNetworkProxy::NoProxy);
    connect(&watch_, &QTimer::timeout, this, &VireonCtrlForm::ProbeServer);

    TrayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/STOPICON")), Form.get());
    TrayIcon->setToolTip(FromUtf8(Texts().TrayHint));
    connect(TrayIcon, &QSystemTrayIcon::activated, this, &VireonCtrlForm::TrayMouse);
    TrayIcon->show();

    PopupMenu = new QMenu(Form.get());
    int pos = 1;
    for (const char* text : MenuItems(Texts())) {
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
    // While a started server has not answered yet, it can be stopped but not
    // opened.
    const bool running = Running();
    Items[PosStart]->setEnabled(!ServerProcess);
    Items[PosStop]->setEnabled(static_cast<bool>(ServerProcess));
    Items[PosOpen]->setEnabled(running);
    Items[PosCopyURL]->setEnabled(running);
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
    if (!Running()) return;
    // The shell's failure to open it is not reported.
    QDesktopServices::openUrl(QUrl(FromAnsi(ServerURL()), QUrl::TolerantMode));
}

void VireonCtrlForm::CopyURL() {
    if (!Running()) return;
    QGuiApplication::clipboard()->setText(FromAnsi(ServerURL()));
}

void VireonCtrlForm::Configure() {
    const std::string path = DefaultConfigPath();
    // A file that cannot be made is still handed to the editor, which says why.
    EnsureConfigFile(path);
    QDesktopServices::openUrl(QUrl::fromLocalFile(LocalPath(path)));
}

void VireonCtrlForm::ToggleAutostart(bool checked) {
    SetAutostart(checked);
}

void VireonCtrlForm::Exit() {
    StopServerProcess();
    Form->close();
    QCoreApplication::quit();
}
