#include "quarnel/quarnellib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/registry.h"
#include "platform/winmsg.h"

namespace {

bool IsProgram(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// quarnel beside this library first, then in the folder quarnel recorded.
std::string FindQuarnel() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&CheckRequirement), &info) != 0 && info.dli_fname) {
        std::string library = info.dli_fname;
        std::size_t slash = library.rfind('/');
        if (slash != std::string::npos) {
            std::string candidate = library.substr(0, slash + 1) + "quarnel";
            if (IsProgram(candidate)) return candidate;
        }
    }
    try {
        auto key =
            platform::RegistryKey::OpenForReading(platform::RegistryRoot::CurrentUser, "Software\\Orvik\\Quarnel");
        if (key) {
            auto value = key->ReadValue("InstallPath");
            if (value && (value->type == platform::RegistryType::String ||
                          value->type == platform::RegistryType::ExpandString)) {
                std::string candidate = value->data + "/quarnel";
                if (IsProgram(candidate)) return candidate;
            }
        }
    } catch (const std::exception&) {
        // A damaged registry entry counts as no entry.
    }
    return {};
}

}  // namespace

extern "C" {

int CheckRequirement(void) {
    try {
        return FindQuarnel().empty() ? 9 : 0;
    } catch (...) {
        return 9;
    }
}

std::uint8_t IsQuarnelRunning(void) {
    try {
        return platform::FindTopWindow("TPUtilWindow", "QX_Quarnel_RPC_Server") != 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void LaunchQuarnel(void) {
    try {
        if (IsQuarnelRunning()) return;
        std::string program = FindQuarnel();
        if (program.empty()) return;
        std::string folder = program.substr(0, program.rfind('/') + 1);
        // Everything the child needs is prepared before forking: after fork
        // only async-signal-safe calls are made.
        char arg0[] = "quarnel";
        char arg1[] = "-tray";
        char* argv[] = {arg0, arg1, nullptr};
        // Started through an intermediate process that ends at once, so quarnel
        // is not our child: it never lingers as a defunct entry, and it goes on
        // when the caller ends.
        pid_t middle = ::fork();
        if (middle < 0) return;
        if (middle == 0) {
            if (::fork() == 0) {
                int null = ::open("/dev/null", O_RDWR);
                if (null >= 0) {
                    ::dup2(null, 0);
                    ::dup2(null, 1);
                    ::dup2(null, 2);
                }
                if (::chdir(folder.c_str()) == 0) ::execv(program.c_str(), argv);
                ::_exit(127);
            }
            ::_exit(0);
        }
        int status = 0;
        while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {}
    } catch (...) {
        // Nothing to report to.
    }
}

}  // extern "C"
