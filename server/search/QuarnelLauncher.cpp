/*
 * Finds the search application's executable and starts it without waiting for it. The folder given
 * by the caller is tried first and the one recorded in the registry second; both lookups work on
 * one path string, which the registry step overwrites. The start goes through ShellExecuteAndWait,
 * which has SplitParameters cut the parameter text into arguments and then either leaves the child
 * to a detached thread or waits for it up to a limit.
 */
#include "server/search/QuarnelLauncher.h"

#include <thread>
#include <utility>

#include "platform/FileInfo.h"
#include "platform/Process.h"
#include "platform/registry.h"

namespace {

constexpr std::uint32_t STILL_ACTIVE = 259;

// A file of that name exists (a folder does not count).
bool FileExists(const std::string& Path) {
    std::optional<platform::FileInfo> info = platform::FindFile(Path);
    return info && !info->IsDirectory;
}

}  // namespace

std::string QuarnelExeName() {
    return platform::ExecutableFileName(QUARNEL_PROGRAM);
}

bool StartSearchApplication() {
    return StartSearchApplication(std::string(platform::PathFolder(platform::OwnExecutablePath())));
}

bool StartSearchApplication(const std::string& ServerDirectory) {
    std::string candidate = ServerDirectory + QuarnelExeName();
    if (!FileExists(candidate)) {
        // Without the registry key candidate keeps its first value, so the second check looks at
        // the same path again and the function returns false.
        GetRegisteredExePath(candidate);
        if (!FileExists(candidate)) return false;
    }
    std::uint32_t exitCode = 0;
    // The leading blank adds no empty argument, because SplitParameters stores an argument only
    // once one has begun.
    ShellExecuteAndWait(candidate, std::string(" ") + QUARNEL_TRAY_OPTION, exitCode, 0, false);
    return true;
}

void GetRegisteredExePath(std::string& Path) {
    std::optional<platform::RegistryKey> key =
        platform::RegistryKey::OpenForReading(platform::RegistryRoot::CurrentUser, QUARNEL_REGISTRY_KEY);
    if (!key) return;
    std::string folder;
    if (std::optional<platform::RegistryValue> value = key->ReadValue(QUARNEL_INSTALL_PATH_VALUE)) {
        if (value->type != platform::RegistryType::String && value->type != platform::RegistryType::ExpandString)
            throw platform::ERegistryException(std::string("Invalid data type for '") + QUARNEL_INSTALL_PATH_VALUE +
                                               "'");
        folder = value->data;  // an expandable string is taken as stored
    }
    Path = platform::JoinPath(folder, QuarnelExeName());
}

std::vector<std::string> SplitParameters(const std::string& Parameters) {
    std::vector<std::string> args;
    std::string current;
    // inArgument is kept apart from the text so that an empty pair of quotes still counts: a "" b
    // gives three arguments, the middle one empty.
    bool inArgument = false, quoted = false;
    for (std::size_t i = 0; i < Parameters.size(); ++i) {
        char c = Parameters[i];
        if (c == '"') {
            if (quoted && i + 1 < Parameters.size() && Parameters[i + 1] == '"') {
                current += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument) args.push_back(std::move(current));
            // A moved-from string has no specified content, so it is cleared before the next
            // argument is gathered.
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) args.push_back(std::move(current));
    return args;
}

bool ShellExecuteAndWait(const std::string& FileName, const std::string& Parameters, std::uint32_t& ExitCode,
                         std::uint32_t WaitMs, bool Hidden) {
    platform::StartOptions options;
    options.workingDirectory = std::string(platform::PathFolder(FileName));
    options.hidden = Hidden;
    ExitCode = 0;
    platform::ProcessHandle process = platform::StartProcess(FileName, SplitParameters(Parameters), options);
    if (!process) return false;
    if (WaitMs == 0) {
        // Not waited for, yet collected once it ends, so that a program that
        // exits (for example a second instance) leaves no defunct entry behind.
        std::thread([child = std::move(process)]() mutable { child.WaitForEnd(-1); }).detach();
        return true;
    }
    // A limit above 0x7FFFFFFF does not fit an int and becomes -1, the wait without a limit that
    // the thread above uses too.
    bool ended = process.WaitForEnd(WaitMs > 0x7FFFFFFFu ? -1 : static_cast<int>(WaitMs));
    // A program may itself exit with 259, so only the return value tells whether it has ended.
    ExitCode = ended ? static_cast<std::uint32_t>(process.ExitCode()) : STILL_ACTIVE;
    return ended;
}
