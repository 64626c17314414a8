// vireon_ctrl.exe: the tray controller of the Vireon server on Windows. It has
// no window: an icon in the notification area with a popup menu starts and
// stops the server, opens or copies its URL, opens the configuration file and
// switches start at logon. This is its Win32 shell; what it does is
// tray/TrayController's.

#include <string>
#include <vector>

#include "quarnel/quarnellib.h"
#include "tray/TrayController.h"
#include "tray/Win32TrayShell.h"

int main(int argc, char* argv[]) {
    return TrayMain(std::vector<std::string>(argv, argv + argc), [] {
        Win32TrayShell shell;
        return RunTrayController(shell, shell, Texts(), {CheckRequirement, IsQuarnelRunning, LaunchQuarnel});
    });
}
