#pragma once
// Locating and starting the search application when a search finds its
// endpoint window missing: the copy beside the server first, then the one whose
// folder the application recorded in the registry. The start is not waited
// for; the search that caused it fails, later ones reach the application.

#include <cstdint>
#include <string>
#include <vector>

#include "common/QuarnelProtocol.h"

// The application's executable file name on this host ("quarnel", or
// "quarnel.exe" on Windows).
std::string QuarnelExeName();

// True when an executable was found and a start was attempted (whether or not
// the start itself worked); false when neither place holds one.
bool StartSearchApplication();
// The same, with ServerDirectory (ending in a separator) standing for the
// server's own folder.
bool StartSearchApplication(const std::string& ServerDirectory);

// Sets Path to the registered folder followed by the executable's name when the
// registry key exists; leaves Path as it was otherwise. An absent value counts
// as an empty folder. Raises platform::ERegistryException when the value is
// neither a string nor an expandable string.
void GetRegisteredExePath(std::string& Path);

// Starts FileName with the parameters (a command-line text: blanks separate
// arguments, double quotes group them) in the folder of FileName; Hidden gives
// it no console output. With WaitMs 0 it returns at once; otherwise it waits
// up to WaitMs for the program to end, and ExitCode receives its exit code
// (STILL_ACTIVE, 259, while it runs). True when the start worked and, with a
// wait, the program ended in time.
bool ShellExecuteAndWait(const std::string& FileName, const std::string& Parameters, std::uint32_t& ExitCode,
                         std::uint32_t WaitMs, bool Hidden);

// Splits a command-line text into arguments as the Windows command line does
// for simple cases: blanks separate, double quotes group (and are removed),
// "" inside quotes is a literal quote.
std::vector<std::string> SplitParameters(const std::string& Parameters);
