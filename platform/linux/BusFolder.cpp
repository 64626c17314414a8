// MessageBusDirectory of platform/winmsg.h on Linux: which folder holds the
// message bus, and the checks that make it a private folder of this user.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/linux/BusIo.h"
#include "platform/linux/Fd.h"
#include "platform/winmsg.h"

namespace platform {

using bus::ErrorText;

namespace {

// Folders tried after the first one when it cannot be trusted.
constexpr int AlternativeFolders = 8;

std::string FirstBusFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/vireon-wm";
    return "/tmp/vireon-wm-" + std::to_string(::geteuid());
}

// Makes `dir` the user's private folder, or checks that it is one already.
// False with the reason when another user may have put something in it: it
// is no real folder, another user owns it or others may write to it. A
// folder of this user that others may only read is made private. Raises
// EWindowError when the folder cannot be made or looked at at all.
bool UsePrivateFolder(const std::string& dir, std::string& reason) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw EWindowError("cannot create the message folder " + dir + ": " + ErrorText(errno));
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && (errno == ELOOP || errno == ENOTDIR)) {
        reason = "it is a symbolic link or no folder";
        return false;
    }
    struct stat info {};
    if (!fd || ::fstat(fd.Get(), &info) != 0)
        throw EWindowError("the message folder " + dir + " cannot be used: " + ErrorText(errno));
    if (info.st_uid != ::geteuid()) {
        reason = "it belongs to another user";
        return false;
    }
    if ((info.st_mode & 022) != 0) {
        reason = "others may write to it";
        return false;
    }
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.Get(), 0700) != 0)
        throw EWindowError("cannot make the message folder " + dir + " private: " + ErrorText(errno));
    return true;
}

// Says once per process which folder was refused and which one serves.
void TellOfAlternative(const std::string& refused, const std::string& reason, const std::string& used) {
    static std::once_flag told;
    std::call_once(told, [&] {
        const std::string line =
            "Refusing the message folder " + refused + " (" + reason + "); using " + used + " instead\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    });
}

}  // namespace

std::string MessageBusDirectory() {
    const std::string first = FirstBusFolder();
    // Every lookup and send comes here: a folder that is already as it must
    // be costs one call, anything else takes the full way below.
    struct stat existing {};
    if (::lstat(first.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode) && existing.st_uid == ::geteuid() &&
        (existing.st_mode & 07777) == 0700)
        return first;
    // A folder that another user could have prepared is never used: the
    // alternatives follow in a fixed order, so that every program of this
    // user settles on the same one.
    std::string firstReason;
    for (int k = 0; k <= AlternativeFolders; ++k) {
        const std::string dir = k == 0 ? first : first + "-" + std::to_string(k);
        std::string reason;
        if (UsePrivateFolder(dir, reason)) {
            if (k > 0) TellOfAlternative(first, firstReason, dir);
            return dir;
        }
        if (k == 0) firstReason = reason;
    }
    throw EWindowError("refusing the message folder " + first + " (" + firstReason + ") and each of its alternatives");
}

}  // namespace platform
