// Helper process of the message bus's own test (Linux only): as another user,
// looks for a window and sends to it, and prints what it found and whether
// the message arrived.
//
//   winmsg_stranger UID TITLE HANDLE

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/winmsg.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const uid_t uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) return 3;
    const platform::WindowHandle found = platform::FindTopWindow("TPUtilWindow", argv[2]);
    const auto target = static_cast<platform::WindowHandle>(std::strtoul(argv[3], nullptr, 10));
    platform::CopyData copy{0x00FF99FF, "x", 1};
    const platform::SendResult sent = platform::SendWindowMessage(target, platform::WM_COPYDATA, 0, 0, &copy, 1000);
    std::printf("found=%s delivered=%d\n", std::to_string(found).c_str(), sent.delivered ? 1 : 0);
    return 0;
}
