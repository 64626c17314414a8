// vireon_ctrl: the tray controller of the Vireon server. It has no window: an
// icon in the notification area with a popup menu starts and stops the server,
// opens or copies its URL, opens the configuration file and switches start at
// logon.

#include <QApplication>
#include <QIcon>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/ProgramInfo.h"
#include "common/Version.h"
#include "common/vireon_util.h"
#include "platform/NamedMutex.h"
#include "platform/UserDateTime.h"
#include "tray/QuarnelSDK.h"
#include "tray/vireon_ctrl_strs.h"
#include "tray/vireon_ctrlform.h"

namespace {

// Quarnel's "not installed" answer.
constexpr int RequirementMissing = 9;

constexpr char Usage[] =
    "usage: vireon_ctrl\n"
    "       vireon_ctrl --help | --version\n"
    "\n"
    "Starts and stops the Vireon server from an icon in the notification area;\n"
    "a right click on the icon opens its menu.\n";

int Run(char* program) {
    // Past "--version" and "--help", the program looks at no command-line
    // argument, the GUI library's own options included.
    int qtArgc = 1;
    char* qtArgv[] = {program, nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("vireon_ctrl"));
    QApplication::setApplicationVersion(QString::fromLatin1(VireonVersion));
    QApplication::setQuitOnLastWindowClosed(false);  // it has no window to close
    QIcon mainIcon;
    mainIcon.addFile(QStringLiteral(":/icons/MAINICON/16"));
    mainIcon.addFile(QStringLiteral(":/icons/MAINICON/32"));
    QApplication::setWindowIcon(mainIcon);

    if (CheckRequirement() == RequirementMissing) {
        ShowMessage(Texts().NeedQuarnel);
        return 0;
    }
    // A second controller still starts Quarnel before it finds the first.
    if ((IsQuarnelRunning() & 0xFF) == 0) LaunchQuarnel();

    auto mutex = std::make_unique<platform::NamedMutex>(SMutexName);
    if (!mutex->Valid()) return 1;
    if (mutex->AlreadyExisted()) {
        ShowMessage(Texts().AlreadyRunning);
        return 0;
    }

    {
        VireonCtrlForm form;
        try {
            form.InitServerState();
        } catch (const EServerNotFound& e) {
            ShowMessage(e.what());
            return 0;
        }
        QApplication::exec();
    }
    mutex.reset();

    // Goes straight to the file; without the file's folder nothing is written.
    ConfigFile(DefaultConfigPath()).WriteText("settings", "lastrun", platform::UserDateTimeText(std::time(nullptr)));
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Answered before any window system is reached.
    if (PrintedProgramInfo(std::vector<std::string>(argv, argv + argc), "vireon_ctrl", Usage)) return 0;
    // Any failure other than the three reported ones ends the program quietly.
    try {
        return Run(argv[0]);
    } catch (...) {
        return 1;
    }
}
