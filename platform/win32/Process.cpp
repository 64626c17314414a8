#include "platform/Process.h"

#include <utility>

#include <windows.h>

#include <tlhelp32.h>

#include "platform/win32/UniqueHandle.h"
#include "platform/win32/Wait.h"

namespace platform {
namespace {

HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

void CloseHandleValue(std::intptr_t& handle) {
    if (handle != -1) {
        ::CloseHandle(AsHandle(handle));
        handle = -1;
    }
}

// The full path of a process's executable; empty when it cannot be asked.
std::string ExecutableOf(HANDLE process) {
    char buffer[MAX_PATH * 4];
    DWORD size = sizeof buffer;
    if (!::QueryFullProcessImageNameA(process, 0, buffer, &size)) return {};
    return std::string(buffer, size);
}

std::string ExecutableOf(DWORD pid) {
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    return process ? ExecutableOf(process.Get()) : std::string();
}

// One argument as the C runtime's command-line parser reads it back.
void AppendQuoted(std::string& line, const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += argument;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

// Standard input of a hidden child: the read end is inherited by the child,
// the write end stays with us.
bool MakeInputPipe(UniqueHandle& childEnd, UniqueHandle& ourEnd) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &inherit, 0)) return false;
    childEnd.Reset(read);
    ourEnd.Reset(write);
    return ::SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0) != 0;
}

// The output of a hidden child: the write end is inherited by the child as
// its standard output and error, the read end stays with us.
bool MakeOutputPipe(UniqueHandle& ourEnd, UniqueHandle& childEnd) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &inherit, 0)) return false;
    ourEnd.Reset(read);
    childEnd.Reset(write);
    return ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0) != 0;
}

}  // namespace

ProcessHandle ProcessHandle::Open(int pid) {
    ProcessHandle result;
    if (pid <= 0) return result;
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                   static_cast<DWORD>(pid));
    if (process == nullptr) return result;
    result.handle_ = reinterpret_cast<std::intptr_t>(process);
    result.pid_ = pid;
    // An id stays valid while a handle is open, so an ended process is no
    // process to end any more.
    if (result.HasEnded()) result.Close();
    return result;
}

ProcessHandle ProcessHandle::Open(const ProcessEntry& entry) {
    ProcessHandle result = Open(entry.id);
    // The handle now pins the id; if it went to another program meanwhile, the
    // listed process has ended.
    if (result && !SameFileName(ExecutableOf(AsHandle(result.handle_)), entry.executable)) result.Close();
    return result;
}

bool ProcessHandle::Terminate(int exitCode) {
    if (handle_ == -1) return false;
    if (!::TerminateProcess(AsHandle(handle_), static_cast<UINT>(exitCode))) return HasEnded();
    WaitForAny({AsHandle(handle_)}, 5000);
    return true;
}

bool ProcessHandle::WaitForEnd(int timeoutMs) {
    if (handle_ == -1) return true;
    if (WaitForAny({AsHandle(handle_)}, timeoutMs) != WAIT_OBJECT_0) return false;
    Reap();
    return true;
}

void ProcessHandle::Reap() {
    if (!child_ || handle_ == -1) return;
    DWORD code = 0;
    if (::GetExitCodeProcess(AsHandle(handle_), &code) && code != STILL_ACTIVE) {
        child_ = false;
        exitCode_ = static_cast<int>(code);
    }
}

void ProcessHandle::Close() {
    CloseHandleValue(stdinPipe_);
    output_.Close();
    CloseHandleValue(handle_);
    pid_ = 0;
    child_ = false;
}

ProcessHandle StartProcess(const std::string& program, const std::vector<std::string>& args,
                           const StartOptions& options) {
    ProcessHandle result;
    std::string commandLine;
    AppendQuoted(commandLine, program);
    for (const std::string& arg : args) {
        commandLine += ' ';
        AppendQuoted(commandLine, arg);
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    UniqueHandle childInput, ourInput, nul, childOutput, ourOutput;
    DWORD flags = 0;
    if (options.hidden) {
        // No console of its own; standard input is a pipe we keep open, so
        // reading it waits; output goes nowhere.
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        nul.Reset(::CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                nullptr));
        if (!nul || !MakeInputPipe(childInput, ourInput)) return result;
        if (options.captureOutput && !MakeOutputPipe(ourOutput, childOutput)) return result;
        HANDLE output = options.captureOutput ? childOutput.Get() : nul.Get();
        startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        startup.hStdInput = childInput.Get();
        startup.hStdOutput = output;
        startup.hStdError = output;
        flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
    }
    PROCESS_INFORMATION info{};
    if (!::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, options.hidden ? TRUE : FALSE, flags,
                          nullptr, options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(),
                          &startup, &info))
        return result;
    ::CloseHandle(info.hThread);
    result.handle_ = reinterpret_cast<std::intptr_t>(info.hProcess);
    result.pid_ = static_cast<int>(info.dwProcessId);
    result.child_ = true;
    if (ourInput) result.stdinPipe_ = reinterpret_cast<std::intptr_t>(ourInput.Release());
    // Our copy of the write end closes with childOutput: the child's is the
    // last one, so the pipe ends when the child does.
    if (ourOutput) result.output_.handle_ = reinterpret_cast<std::intptr_t>(ourOutput.Release());
    return result;
}

std::int64_t OutputPipe::Read(void* buffer, std::size_t size) {
    if (handle_ == -1) return -1;
    DWORD got = 0;
    if (::ReadFile(AsHandle(handle_), buffer, static_cast<DWORD>(size), &got, nullptr)) return got;
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

void OutputPipe::Close() {
    CloseHandleValue(handle_);
}

bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workingDirectory) {
    std::string commandLine;
    AppendQuoted(commandLine, program);
    for (const std::string& arg : args) {
        commandLine += ' ';
        AppendQuoted(commandLine, arg);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr,
                          workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup, &info))
        return false;
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return true;
}

bool IsProgramFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string ModulePathOf(const void* address) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCSTR>(address), &module))
        return {};
    char buffer[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameA(module, buffer, sizeof buffer);
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

std::vector<ProcessEntry> ListProcesses() {
    std::vector<ProcessEntry> list;
    UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return list;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot.Get(), &entry); more; more = ::Process32Next(snapshot.Get(), &entry)) {
        if (entry.th32ProcessID == 0) continue;
        std::string exe = ExecutableOf(entry.th32ProcessID);
        if (!exe.empty()) list.push_back({static_cast<int>(entry.th32ProcessID), std::move(exe)});
    }
    return list;
}

std::string OwnExecutablePath() {
    char buffer[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

}  // namespace platform
