// vireon_ctrl: the tray controller of the Vireon server. It has no window: an
// icon in the notification area with a popup menu starts and stops the server,
// opens or copies its URL, opens the configuration file and switches start at
// logon. This is its Qt shell; what it does is tray/TrayController's.

#include <QApplication>
#include <QIcon>

#include <string>
#include <vector>

#include "common/Version.h"
#include "quarnel/quarnellib.h"
#include "tray/TrayController.h"
#include "tray/vireon_ctrlform.h"

namespace {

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
    return RunTrayController(form, form, Texts(), {CheckRequirement, IsQuarnelRunning, LaunchQuarnel});
}

}  // namespace

int main(int argc, char* argv[]) {
    return TrayMain(std::vector<std::string>(argv, argv + argc), [&] { return Run(argv[0]); });
}
