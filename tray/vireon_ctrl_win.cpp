// vireon_ctrl.exe: the tray controller of the Vireon server on Windows. It has
// no window: an icon in the notification area with a popup menu starts and
// stops the server, opens or copies its URL, opens the configuration file and
// switches start at logon. This is its Win32 shell; what it does is
// tray/TrayController's.

#include <string>
#include <vector>

#include "common/ProgramInfo.h"
#include "tray/QuarnelSDK.h"
#include "tray/TrayController.h"
#include "tray/Win32TrayShell.h"

namespace {

constexpr char Usage[] =
    "usage: vireon_ctrl\n"
    "       vireon_ctrl --help | --version\n"
    "\n"
    "Starts and stops the Vireon server from an icon in the notification area;\n"
    "a right click on the icon opens its menu.\n";

int Run() {
    Win32TrayShell shell;
    TrayController controller(shell, Texts(), {CheckRequirement, IsQuarnelRunning, LaunchQuarnel});
    switch (controller.Claim()) {
    case TrayStart::Go: break;
    case TrayStart::Shown: return 0;
    case TrayStart::Failed: return 1;
    }
    if (!shell.Open(controller)) return 1;
    if (!controller.InitServerState()) return 0;
    shell.Run();
    controller.Finish();
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (PrintedProgramInfo(std::vector<std::string>(argv, argv + argc), "vireon_ctrl", Usage)) return 0;
    // Any failure other than the three reported ones ends the program quietly.
    try {
        return Run();
    } catch (...) {
        return 1;
    }
}
