/*
 * Finds, detects and starts the quarnel program for a host program, through three C functions. The
 * install check and the launch share one path search, while the running check looks for the
 * endpoint window alone. Each exported function catches every exception, so none crosses the C
 * boundary: it becomes "not installed", "not running" or nothing.
 */
#include "quarnel/quarnellib.h"

#include <string>

#include "common/QuarnelProtocol.h"
#include "platform/Process.h"
#include "platform/registry.h"
#include "platform/winmsg.h"

namespace {

// quarnel beside this library first, then in the folder quarnel recorded.
std::string FindQuarnel() {
    const std::string program = platform::ExecutableFileName(QUARNEL_PROGRAM);
    // The address of a function in this library leads to the library's own path, not to that of
    // the program that loaded it.
    const std::string library = platform::ModulePathOf(reinterpret_cast<const void*>(&CheckRequirement));
    if (!library.empty()) {
        std::string candidate = std::string(platform::PathFolder(library)) + program;
        if (platform::IsProgramFile(candidate)) return candidate;
    }
    try {
        auto key = platform::RegistryKey::OpenForReading(platform::RegistryRoot::CurrentUser, QUARNEL_REGISTRY_KEY);
        if (key) {
            auto value = key->ReadValue(QUARNEL_INSTALL_PATH_VALUE);
            if (value && (value->type == platform::RegistryType::String ||
                          value->type == platform::RegistryType::ExpandString)) {
                std::string candidate = value->data + "/" + program;
                if (platform::IsProgramFile(candidate)) return candidate;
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
        return FindQuarnel().empty() ? QUARNEL_NOT_INSTALLED : 0;
    } catch (...) {
        return QUARNEL_NOT_INSTALLED;
    }
}

std::uint8_t IsQuarnelRunning(void) {
    try {
        return platform::FindTopWindow(RPC_WINDOW_CLASS, RPC_SERVER_NAME) != 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void LaunchQuarnel(void) {
    try {
        // Two callers may both find no window and both start quarnel; the later instance then ends
        // at its own mutex check.
        if (IsQuarnelRunning()) return;
        std::string program = FindQuarnel();
        if (program.empty()) return;
        // Not our child: it goes on when the caller ends.
        platform::StartDetachedProcess(program, {QUARNEL_TRAY_OPTION}, std::string(platform::PathFolder(program)));
    } catch (...) {
        // Nothing to report to.
    }
}

}  // extern "C"
