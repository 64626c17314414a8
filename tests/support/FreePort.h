#pragma once
// Test support: a TCP port on loopback that nothing listens on, for a server
// the test starts.

#include "platform/TcpSocket.h"

namespace testsupport {

// Chosen by the system for a socket that is closed again at once, so another
// program could take it in between; good enough for tests.
inline int FreePort() {
    platform::TcpSocket probe;
    probe.Bind("127.0.0.1", "0");
    return probe.LocalPort();
}

}  // namespace testsupport
