#pragma once
// Tells that something changed in one of the folders watched, through a
// handle an EventPoller can wait on: a file in one of them written, made,
// removed, renamed or given other rights, or the folder itself moved or
// removed. What changed is not told; the handle is readable until Drain().
//
// Where the host cannot tell changes through a pollable handle (Windows),
// Handle() is InvalidSocket and Watch() refuses every folder.

#include <string>

#include "platform/TcpSocket.h"  // SocketHandle, InvalidSocket

namespace platform {

class ChangeNotice {
public:
    ChangeNotice();
    ~ChangeNotice();
    ChangeNotice(const ChangeNotice&) = delete;
    ChangeNotice& operator=(const ChangeNotice&) = delete;

    // The handle to wait on for reading; InvalidSocket when there is none.
    SocketHandle Handle() const;
    // Starts telling changes in `folder`; false when they cannot be told
    // (no handle, no such folder, or the host's limit of watches reached).
    bool Watch(const std::string& folder);
    // Reads what is pending, so that the handle is no longer readable. True
    // when a watched folder itself was moved or removed, or changes were
    // lost: then a folder's name may no longer lead to the folder watched.
    bool Drain();

private:
    SocketHandle handle_ = InvalidSocket;
};

}  // namespace platform
