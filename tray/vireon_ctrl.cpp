// vireon_ctrl: the tray controller of the Vireon server. It has no window: an
// icon in the notification area with a popup menu starts and stops the server,
// opens or copies its URL, opens the configuration file and switches start at
// logon. This is its Qt shell; what it does is tray/TrayController's.

#include <QApplication>
#include <QIcon>

#include <string>
#include <vector>

#include "common/ProgramInfo.h"
#include "common/Version.h"
#include "tray/QuarnelSDK.h"
#include "tray/TrayController.h"
#include "tray/vireon_ctrlform.h"

namespace {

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

    VireonCtrlForm form;
    TrayController controller(form, Texts(), {CheckRequirement, IsQuarnelRunning, LaunchQuarnel});
    switch (controller.Claim()) {
    case TrayStart::Go: break;
    case TrayStart::Shown: return 0;
    case TrayStart::Failed: return 1;
    }
    form.Show(controller);
    if (!controller.InitServerState()) return 0;
    QApplication::exec();
    controller.Finish();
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
