#pragma once
// Processes: starting a program, holding a process by a handle that stays bound
// to it even when its id is reused, ending it, and listing the running programs
// by the path of their executable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What of a started program's output comes to the caller, through the pipe
// that ProcessHandle::TakeOutput hands over.
enum class Capture {
    Nothing,
    Output,          // standard output; errors go where they would without the pipe
    OutputAndErrors  // standard output and error together, in the order written
};

struct StartOptions {
    // Folder the program starts in; empty: the caller's.
    std::string workingDirectory;
    // A program without a console of its own, in a process group of its own
    // (a Ctrl+C meant for the caller's terminal does not reach it). Standard
    // output and error that are not captured are discarded.
    bool hidden = false;
    // What of its output the caller reads. A hidden program, or one whose
    // output is captured, reads its standard input from a pipe that the handle
    // keeps: reading it waits instead of meeting end of input, until
    // CloseInput. Any other program shares the caller's standard streams.
    Capture capture = Capture::Nothing;
    // Variables the program gets on top of the caller's environment, each as
    // "NAME=value"; a name given here replaces the caller's value.
    std::vector<std::string> environment;
};

class ProcessHandle;
ProcessHandle StartProcess(const std::string& program, const std::vector<std::string>& args,
                           const StartOptions& options);

// The read end of a started program's output pipe. Moving hands it on;
// destroying it closes it.
class OutputPipe {
public:
    OutputPipe() = default;
    ~OutputPipe();
    OutputPipe(OutputPipe&& other) noexcept;
    OutputPipe& operator=(OutputPipe&& other) noexcept;
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    explicit operator bool() const { return handle_ != -1; }
    // What has arrived, waiting up to timeoutMs (negative: without limit) when
    // nothing has. Empty text on time-out, nullopt once every writer has
    // closed its end (or on a read error, or for an empty pipe).
    std::optional<std::string> Read(int timeoutMs);

private:
    friend class ProcessHandle;
    friend ProcessHandle StartProcess(const std::string&, const std::vector<std::string>&, const StartOptions&);
    void Close();

    std::intptr_t handle_ = -1;
};

// One running process and the full path of its executable.
struct ProcessEntry {
    int id = 0;
    std::string executable;
};

// Handle of one process (Linux: a pidfd; Windows: a process handle). Moving
// hands the handle on; destroying or closing it lets go of the handle only, the
// process itself goes on.
class ProcessHandle {
public:
    ProcessHandle() = default;
    ~ProcessHandle();
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    explicit operator bool() const { return handle_ != -1; }
    int Id() const { return pid_; }

    // Opens the running process `pid` with the right to end it. An empty handle
    // when there is no such process or this user may not end it.
    static ProcessHandle Open(int pid);
    // The same for a process that ListProcesses named, provided its id still
    // belongs to a process of that executable (ids are reused).
    static ProcessHandle Open(const ProcessEntry& entry);

    // Ends the process at once, without asking it to shut down (Linux: SIGKILL;
    // the exit code only counts on Windows). False when it could not be ended.
    bool Terminate(int exitCode);
    // Waits up to timeoutMs (negative: without limit) for the process to end;
    // true once it has ended.
    bool WaitForEnd(int timeoutMs);
    bool HasEnded() { return WaitForEnd(0); }
    // Exit status of a started child once WaitForEnd has seen it end; -1
    // otherwise (still running, killed by a signal, or not started by us).
    int ExitCode() const { return exitCode_; }
    // Lets go of the handle (and of the pipes to the child's standard streams
    // that it still holds).
    void Close();
    // The pipe of a child's captured output; an empty one when nothing was
    // captured, and on every later call.
    OutputPipe TakeOutput();
    // Ends the standard input pipe of a hidden or captured child: its reads
    // meet end of input.
    void CloseInput();
    // Writes all of `bytes` to a hidden or captured child's standard input,
    // waiting while the pipe is full. False when there is no such pipe or the
    // child's end is closed (it has ended); never raises SIGPIPE.
    bool WriteInput(std::string_view bytes);

private:
    friend ProcessHandle StartProcess(const std::string&, const std::vector<std::string>&, const StartOptions&);
    void Reap();

    std::intptr_t handle_ = -1;
    int pid_ = 0;
    bool child_ = false;            // started by us: its exit status is ours to collect
    std::intptr_t stdinPipe_ = -1;  // write end of a hidden or captured child's standard input
    OutputPipe output_;             // a captured child's, until TakeOutput
    int exitCode_ = -1;
};

// Starts `program` (a path) with `args` (not including the program itself).
// The child gets none of the caller's other open files. An empty handle when
// the program cannot be started.
ProcessHandle StartProcess(const std::string& program, const std::vector<std::string>& args,
                           const StartOptions& options);

// Starts `program` with `args` in `workingDirectory` as a process of its own
// that is not our child: nothing of it is kept, it goes on when the caller
// ends, and its standard streams go nowhere. Not waited for; false when it
// could not be started (Linux: when the intermediate process could not be).
bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workingDirectory);

// Whether `path` is a program file this user may start (Linux: a regular
// file with execute permission; Windows: a regular file).
bool IsProgramFile(const std::string& path);

// Full path of the executable or library file whose code holds `address`;
// empty when the system cannot tell.
std::string ModulePathOf(const void* address);

// Every running process whose executable this user can see, in the system's
// order (Linux: ascending ids). Processes that have already ended, kernel
// threads and those of other users hidden from us are left out.
std::vector<ProcessEntry> ListProcesses();

// Full path of the running program's executable.
std::string OwnExecutablePath();

// File name of a program as it lies on disk ("vireon" on Linux, "vireon.exe"
// on Windows).
std::string ExecutableFileName(std::string_view baseName);

// The part of a path after its last folder separator (or a drive's "C:").
std::string_view PathFileName(std::string_view path);
// The folder part of a path, including the last separator.
std::string_view PathFolder(std::string_view path);
// `folder`, the host's folder separator and `name`.
std::string JoinPath(std::string_view folder, std::string_view name);

// Whether two executable paths or names name the same file as the file system
// compares names: exactly on Linux, without regard to case on Windows.
bool SameFileName(std::string_view a, std::string_view b);

}  // namespace platform
