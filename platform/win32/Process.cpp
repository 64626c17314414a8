#include "platform/Process.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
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

// Standard input of a hidden or captured child: the read end is inherited by
// the child, the write end stays with us.
bool MakeInputPipe(UniqueHandle& childEnd, UniqueHandle& ourEnd) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &inherit, 0)) return false;
    childEnd.Reset(read);
    ourEnd.Reset(write);
    return ::SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0) != 0;
}

// Standard output of a captured child. Our end is a named pipe opened for
// overlapped reads, so that a read can wait with a time limit (an anonymous
// pipe cannot) or without one; the child's end is an ordinary inherited
// handle.
bool MakeOutputPipe(UniqueHandle& childEnd, UniqueHandle& ourEnd) {
    static std::atomic<unsigned> counter{0};
    const std::string name =
        "\\\\.\\pipe\\vireon-output-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
    ourEnd.Reset(::CreateNamedPipeA(name.c_str(),
                                    PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr));
    if (!ourEnd) return false;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    childEnd.Reset(::CreateFileA(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr));
    return static_cast<bool>(childEnd);
}

// The program and its arguments as one command line.
std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
    std::string line;
    AppendQuoted(line, program);
    for (const std::string& arg : args) {
        line += ' ';
        AppendQuoted(line, arg);
    }
    return line;
}

// The name part of "NAME=value", with its "=", as Windows compares it.
std::string VariableName(std::string_view variable) {
    // A leading "=" belongs to the name ("=C:=C:\\"), as the system keeps
    // the current folders of the drives.
    const std::size_t equals = variable.find('=', 1);
    std::string name(variable.substr(0, equals == std::string_view::npos ? variable.size() : equals + 1));
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return name;
}

// The caller's environment with `extra` ("NAME=value") on top of it, as the
// block CreateProcessA takes: each entry ends with a zero, the block with one
// more.
std::string EnvironmentBlock(const std::vector<std::string>& extra) {
    std::string block;
    for (const std::string& entry : extra) block.append(entry).push_back('\0');
    char* own = ::GetEnvironmentStrings();  // the ANSI block: this program is built without UNICODE
    for (const char* entry = own; entry != nullptr && *entry != '\0'; entry += std::strlen(entry) + 1) {
        const std::string name = VariableName(entry);
        const bool replaced =
            std::any_of(extra.begin(), extra.end(), [&](const std::string& e) { return VariableName(e) == name; });
        if (!replaced) block.append(entry).push_back('\0');
    }
    if (own != nullptr) ::FreeEnvironmentStringsA(own);
    block.push_back('\0');
    return block;
}

// The standard handles of a hidden or captured child, with the ends that
// stay with us.
struct ChildStreams {
    UniqueHandle childInput, ourInput, childOutput, ourOutput, childError;
};

// The NUL device, as a handle a child inherits to write into nothing.
UniqueHandle Nowhere() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return UniqueHandle(
        ::CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
}

// A copy of the caller's standard error that a child inherits; empty when
// there is none.
UniqueHandle CallersError() {
    HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE), copy = nullptr;
    if (error == nullptr || error == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), error, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return UniqueHandle();
    return UniqueHandle(copy);
}

// The standard handles of a hidden or captured child: input from a pipe we
// keep; output into the pipe when captured, else nowhere; errors with the
// output when asked, nowhere for a hidden program, else the caller's.
bool PipeStreams(const StartOptions& options, ChildStreams& streams, STARTUPINFOA& startup) {
    if (!MakeInputPipe(streams.childInput, streams.ourInput)) return false;
    if (options.capture != Capture::Nothing) {
        if (!MakeOutputPipe(streams.childOutput, streams.ourOutput)) return false;
    } else {
        streams.childOutput = Nowhere();
        if (!streams.childOutput) return false;
    }
    if (options.capture == Capture::Output) streams.childError = options.hidden ? Nowhere() : CallersError();
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = streams.childInput.Get();
    startup.hStdOutput = streams.childOutput.Get();
    startup.hStdError = options.capture == Capture::Output ? streams.childError.Get() : streams.childOutput.Get();
    return true;
}

// Limits what a child inherits to its own standard handles. Without it a
// child started with inheritance takes every inheritable handle the caller
// holds: the caller's own standard streams (the pipe a tray reads a server's
// output from, kept open by a search application the server started) and the
// pipe ends made for other children meanwhile. Not movable: the attribute
// list points into it.
class InheritedHandles {
public:
    InheritedHandles() = default;
    ~InheritedHandles() {
        if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    // Lists the distinct standard handles that `startup` gives the child and
    // hands it the list; false when the system makes none.
    bool Apply(STARTUPINFOEXA& startup) {
        const STARTUPINFOA& streams = startup.StartupInfo;
        for (HANDLE handle : {streams.hStdInput, streams.hStdOutput, streams.hStdError})
            if (handle != nullptr && std::find(handles_, handles_ + count_, handle) == handles_ + count_)
                handles_[count_++] = handle;  // the system refuses a handle listed twice
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_ = std::make_unique<char[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
        list_ = list;
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_, count_ * sizeof(HANDLE),
                                         nullptr, nullptr))
            return false;
        startup.lpAttributeList = list_;
        return true;
    }

private:
    HANDLE handles_[3] = {};
    std::size_t count_ = 0;
    std::unique_ptr<char[]> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;  // in storage_, once initialized
};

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

void ProcessHandle::CloseInput() {
    CloseHandleValue(stdinPipe_);
}

bool ProcessHandle::WriteInput(std::string_view bytes) {
    if (stdinPipe_ == -1) return false;
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(AsHandle(stdinPipe_), bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

ProcessHandle StartProcess(const std::string& program, const std::vector<std::string>& args,
                           const StartOptions& options) {
    ProcessHandle result;
    std::string commandLine = CommandLine(program, args);
    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof startup;
    ChildStreams streams;
    InheritedHandles inherited;
    const bool pipes = options.hidden || options.capture != Capture::Nothing;
    if (pipes && !(PipeStreams(options, streams, startup.StartupInfo) && inherited.Apply(startup))) return result;
    DWORD flags = pipes ? EXTENDED_STARTUPINFO_PRESENT : 0;
    if (options.hidden) {
        startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = SW_HIDE;
        flags |= CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
    }
    std::string environment;
    if (!options.environment.empty()) environment = EnvironmentBlock(options.environment);
    const BOOL inherit = pipes ? TRUE : FALSE;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, inherit, flags,
                          environment.empty() ? nullptr : environment.data(),
                          options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(),
                          &startup.StartupInfo, &info))
        return result;
    ::CloseHandle(info.hThread);
    result.handle_ = reinterpret_cast<std::intptr_t>(info.hProcess);
    result.pid_ = static_cast<int>(info.dwProcessId);
    result.child_ = true;
    if (streams.ourInput) result.stdinPipe_ = reinterpret_cast<std::intptr_t>(streams.ourInput.Release());
    // Our copy of a pipe's write end closed with streams: the child's is the
    // last one, so the pipe ends when the child does.
    if (streams.ourOutput) result.output_.handle_ = reinterpret_cast<std::intptr_t>(streams.ourOutput.Release());
    return result;
}

std::optional<std::string> OutputPipe::Read(int timeoutMs) {
    if (handle_ == -1) return std::nullopt;
    HANDLE pipe = AsHandle(handle_);
    UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) return std::nullopt;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.Get();
    char chunk[4096];
    DWORD got = 0;
    if (!::ReadFile(pipe, chunk, sizeof chunk, &got, &overlapped)) {
        if (::GetLastError() != ERROR_IO_PENDING) return std::nullopt;  // the child's end is closed
        // A read that the time limit ends is cancelled; bytes that came in
        // the meantime still count.
        if (WaitForAny({done.Get()}, timeoutMs) != WAIT_OBJECT_0) ::CancelIoEx(pipe, &overlapped);
        if (!::GetOverlappedResult(pipe, &overlapped, &got, TRUE))
            return ::GetLastError() == ERROR_OPERATION_ABORTED ? std::optional<std::string>(std::string())
                                                               : std::nullopt;
    }
    return std::string(chunk, got);
}

void OutputPipe::Close() {
    CloseHandleValue(handle_);
}

bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workingDirectory) {
    std::string commandLine = CommandLine(program, args);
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
