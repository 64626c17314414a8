#pragma once
// The files that name the windows of the Linux message bus (winmsg.cpp):
// per window a socket "<handle>.sock" and a record "<handle>.win" in the bus
// folder, and the folder's lock file.

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/Fd.h"
#include "platform/linux/WindowWire.h"
#include "platform/winmsg.h"

namespace platform::bus {

std::string SocketPath(const std::string& dir, WindowHandle h);
std::string RecordPath(const std::string& dir, WindowHandle h);

// Reads the record of a live window. Sets stale when a record exists whose
// owner has gone.
std::optional<WindowRecord> ReadRecord(const std::string& dir, WindowHandle h, bool* stale = nullptr);

bool WriteAll(int fd, const std::string& text);

// Holds the folder's lock file: window creation and the removal of dead
// windows' files take it, so neither can interfere with the other. Raises
// EWindowError.
Fd LockFolder(const std::string& dir);

// Removes the files of those candidates whose owner has gone.
void RemoveDeadWindows(const std::string& dir, const std::vector<WindowHandle>& candidates);

}  // namespace platform::bus
