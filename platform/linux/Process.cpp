#include "platform/Process.h"

#include <string.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <utility>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/Fd.h"

extern char** environ;

namespace platform {
namespace {

// Called through syscall(): the C library's own declarations of these are not
// usable from C++ in every version.
int PidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
}
int PidfdSendSignal(int fd, int sig) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0u));
}

void CloseFd(std::intptr_t& fd) {
    if (fd != -1) {
        ::close(static_cast<int>(fd));
        fd = -1;
    }
}

// The target of a /proc symbolic link, or empty text.
std::string ReadLink(const std::string& path) {
    std::string buf(4096, '\0');
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        if (buf.size() >= (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
}

// The executable of a process. A program whose file was replaced or removed
// while it runs still counts under its old path.
std::string ExecutableOf(int pid) {
    std::string exe = ReadLink("/proc/" + std::to_string(pid) + "/exe");
    constexpr std::string_view deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
    return exe;
}

// Frees what posix_spawn needed, whatever way the start ends.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool actionsReady = false, attrReady = false;
    ~SpawnSetup() {
        if (actionsReady) posix_spawn_file_actions_destroy(&actions);
        if (attrReady) posix_spawnattr_destroy(&attr);
    }
};

}  // namespace

ProcessHandle ProcessHandle::Open(int pid) {
    ProcessHandle result;
    if (pid <= 0) return result;
    int fd = PidfdOpen(pid);
    if (fd < 0) return result;
    result.handle_ = fd;
    result.pid_ = pid;
    // Only a process we may signal counts as opened with the right to end it.
    if (PidfdSendSignal(fd, 0) != 0) result.Close();
    return result;
}

ProcessHandle ProcessHandle::Open(const ProcessEntry& entry) {
    ProcessHandle result = Open(entry.id);
    // The pidfd now pins the id; if it went to another program meanwhile, the
    // listed process has ended.
    if (result && ExecutableOf(entry.id) != entry.executable) result.Close();
    return result;
}

bool ProcessHandle::Terminate(int /*exitCode*/) {
    if (handle_ == -1) return false;
    if (PidfdSendSignal(static_cast<int>(handle_), SIGKILL) != 0)
        return errno == ESRCH;  // already gone: it has ended all the same
    // Our own child is collected as soon as the kernel has finished it, so that
    // no defunct entry stays behind; SIGKILL makes that a matter of moments.
    if (child_) WaitForEnd(5000);
    return true;
}

bool ProcessHandle::WaitForEnd(int timeoutMs) {
    if (handle_ == -1) return true;
    pollfd p{static_cast<int>(handle_), POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return false;
    Reap();
    return true;
}

void ProcessHandle::Reap() {
    if (!child_ || handle_ == -1) return;
    siginfo_t info{};
    int r;
    do {
        r = ::waitid(P_PIDFD, static_cast<id_t>(handle_), &info, WEXITED | WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0 && info.si_pid != 0) {
        child_ = false;
        if (info.si_code == CLD_EXITED) exitCode_ = info.si_status;
    } else if (r < 0 && errno == ECHILD)
        child_ = false;  // collected elsewhere
}

void ProcessHandle::Close() {
    if (handle_ != -1) Reap();
    CloseFd(stdinPipe_);
    output_.Close();
    CloseFd(handle_);
    pid_ = 0;
    child_ = false;
}

void ProcessHandle::CloseInput() {
    CloseFd(stdinPipe_);
}

bool ProcessHandle::WriteInput(std::string_view bytes) {
    if (stdinPipe_ == -1) return false;
    // A child that has ended makes the write raise SIGPIPE: held back on
    // this thread while writing, and a pending one taken before letting go.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool written = true;
    while (!bytes.empty() && written) {
        const ssize_t n = ::write(static_cast<int>(stdinPipe_), bytes.data(), bytes.size());
        if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno != EINTR)
            written = false;
    }
    if (!written && errno == EPIPE && !sigismember(&previous, SIGPIPE)) {
        const timespec none{0, 0};
        while (::sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {}
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

namespace {

// The pipes between the caller and a hidden or captured child: the child's
// ends are closed once it has started.
struct ChildPipes {
    Fd childInput, inputPipe;    // its standard input and our write end
    Fd childOutput, outputPipe;  // its standard output and our read end
};

bool MakePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
    return true;
}

// The standard streams of a hidden or captured child: input from a pipe we
// keep; output into the pipe when captured, else nowhere; errors with the
// output when asked, nowhere for a hidden program, else the caller's.
bool PipeStreams(SpawnSetup& setup, const StartOptions& options, ChildPipes& pipes) {
    if (!MakePipe(pipes.childInput, pipes.inputPipe)) return false;
    posix_spawn_file_actions_adddup2(&setup.actions, pipes.childInput.Get(), 0);
    if (options.capture != Capture::Nothing) {
        if (!MakePipe(pipes.outputPipe, pipes.childOutput)) return false;
        posix_spawn_file_actions_adddup2(&setup.actions, pipes.childOutput.Get(), 1);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (options.capture != Capture::Output)
        posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
    else if (options.hidden)
        posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    return true;
}

// The child's signal state and, for a hidden or captured program, its
// standard handles (a hidden one also gets its own process group). False
// when a part cannot be set up.
bool ConfigureSpawn(SpawnSetup& setup, const StartOptions& options, ChildPipes& pipes) {
    if (posix_spawn_file_actions_init(&setup.actions) != 0) return false;
    setup.actionsReady = true;
    if (posix_spawnattr_init(&setup.attr) != 0) return false;
    setup.attrReady = true;

    // The child starts with default signal handling and nothing blocked,
    // whatever the caller's GUI library has set up for itself.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;

    if ((options.hidden || options.capture != Capture::Nothing) && !PipeStreams(setup, options, pipes)) return false;
    if (options.hidden) {
        // Its own process group, as a program with a console of its own: a
        // Ctrl+C meant for the caller's terminal does not reach it.
        posix_spawnattr_setpgroup(&setup.attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    // Descriptors a library opened without close-on-exec stay with us.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    posix_spawnattr_setflags(&setup.attr, flags);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory.c_str());
    return true;
}

// The program's name and its arguments, as the argument vector of a start.
std::vector<std::string> ArgumentList(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> list;
    list.reserve(args.size() + 1);
    list.push_back(program);
    list.insert(list.end(), args.begin(), args.end());
    return list;
}

// The caller's environment with `extra` ("NAME=value") on top of it.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> list(extra);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const std::string_view name = variable.substr(0, variable.find('=') + 1);
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& e) {
            return std::string_view(e).substr(0, e.find('=') + 1) == name;
        });
        if (!replaced) list.emplace_back(variable);
    }
    return list;
}

// The pointers that posix_spawn takes for a list of texts.
std::vector<char*> PointerList(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ProcessHandle StartProcess(const std::string& program, const std::vector<std::string>& args,
                           const StartOptions& options) {
    ProcessHandle result;
    SpawnSetup setup;
    ChildPipes pipes;
    if (!ConfigureSpawn(setup, options, pipes)) return result;
    std::vector<std::string> argStore = ArgumentList(program, args);
    std::vector<char*> argv = PointerList(argStore);
    std::vector<std::string> envStore;
    std::vector<char*> envp;
    if (!options.environment.empty()) {
        envStore = ChildEnvironment(options.environment);
        envp = PointerList(envStore);
    }

    pid_t pid = 0;
    int err = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(),
                            envp.empty() ? environ : envp.data());
    pipes.childInput.Reset();
    // Only the child holds an output pipe's write end now: its end is the pipe's end.
    pipes.childOutput.Reset();
    if (err != 0) return result;
    // The child cannot be collected before we do so, so its id stays its own
    // until the pidfd holds it.
    int fd = PidfdOpen(pid);
    if (fd < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return result;
    }
    result.handle_ = fd;
    result.pid_ = pid;
    result.child_ = true;
    result.stdinPipe_ = pipes.inputPipe.Release();
    result.output_.handle_ = pipes.outputPipe.Release();
    return result;
}

std::optional<std::string> OutputPipe::Read(int timeoutMs) {
    if (handle_ == -1) return std::nullopt;
    const int fd = static_cast<int>(handle_);
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return std::string();
    char chunk[4096];
    ssize_t n;
    do {
        n = ::read(fd, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    return std::string(chunk, static_cast<std::size_t>(n));
}

void OutputPipe::Close() {
    CloseFd(handle_);
}

bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workingDirectory) {
    // Everything the child needs is prepared before forking: after fork only
    // async-signal-safe calls are made.
    std::vector<std::string> argStore{std::string(PathFileName(program))};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* folder = workingDirectory.empty() ? "." : workingDirectory.c_str();
    // Started through an intermediate process that ends at once, so the
    // program is not our child: it never lingers as a defunct entry, and it
    // goes on when the caller ends.
    pid_t middle = ::fork();
    if (middle < 0) return false;
    if (middle == 0) {
        if (::fork() == 0) {
            int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            if (::chdir(folder) == 0) ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {}
    return true;
}

bool IsProgramFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

std::vector<ProcessEntry> ListProcesses() {
    std::vector<ProcessEntry> list;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return list;
    while (dirent* e = ::readdir(dir)) {
        int pid = 0;
        const char* end = e->d_name + strlen(e->d_name);
        auto [ptr, ec] = std::from_chars(e->d_name, end, pid);
        if (ec != std::errc() || ptr != end || pid <= 0) continue;
        std::string exe = ExecutableOf(pid);
        if (!exe.empty()) list.push_back({pid, std::move(exe)});
    }
    ::closedir(dir);
    std::sort(list.begin(), list.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.id < b.id; });
    return list;
}

std::string OwnExecutablePath() {
    return ReadLink("/proc/self/exe");
}

}  // namespace platform
