// The message bus behind platform/winmsg.h on Linux.
//
// Every window is a listening SOCK_SEQPACKET socket "<handle>.sock" in a private
// per-user folder (mode 0700), next to a record "<handle>.win" holding the
// owning process, the class and the title. The owner keeps an exclusive flock
// on its record for the window's life, so a record whose lock can be taken
// belongs to a window whose process has died. A title change writes a new,
// already locked record and renames it into place, so readers never see a
// half-written or unlocked record.
//
// A sent message is one connection: the sender connects, writes the message
// (WM_COPYDATA bytes follow in further packets when they do not fit into one)
// and waits for the reply packet that carries the window procedure's result
// (the packets and the record's text: WindowWire.h).
// The receiving thread accepts connections only while it pumps (Peek), so a
// message is handled on the window's own thread. A sender that has given up
// (time-out) has closed its end; its message is then dropped unhandled.

#include "platform/winmsg.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/linux/Fd.h"
#include "platform/linux/WindowWire.h"

namespace platform {

namespace {

constexpr int kStallLimitMs = 1000;  // a sender that stalls mid-message is dropped
constexpr int kMaxSentPerPeek = 64;  // keeps one Peek from being held by a flood
constexpr std::uint32_t kLowestHandle = 0x10000;
constexpr std::uint32_t kHighestHandle = 0x7FFFFFFF;

std::int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

std::string SocketPath(const std::string& dir, WindowHandle h) {
    return dir + "/" + std::to_string(h) + ".sock";
}
std::string RecordPath(const std::string& dir, WindowHandle h) {
    return dir + "/" + std::to_string(h) + ".win";
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// --- window records -------------------------------------------------------

// Reads the record of a live window. Sets stale when a record exists whose
// owner has gone.
std::optional<WindowRecord> ReadRecord(const std::string& dir, WindowHandle h, bool* stale = nullptr) {
    if (stale) *stale = false;
    if (h == 0) return std::nullopt;
    Fd fd(::open(RecordPath(dir, h).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return std::nullopt;
    if (::flock(fd.Get(), LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd.Get(), LOCK_UN);
        if (stale) *stale = true;
        return std::nullopt;
    }
    if (errno != EWOULDBLOCK) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > (1u << 20)) return std::nullopt;
    }
    return ParseWindowRecord(text);
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Holds the folder's lock file: window creation and the removal of dead
// windows' files take it, so neither can interfere with the other.
Fd LockFolder(const std::string& dir) {
    Fd fd(::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) throw EWindowError("cannot open " + dir + "/.lock: " + ErrorText(errno));
    while (::flock(fd.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) throw EWindowError("cannot lock " + dir + "/.lock: " + ErrorText(errno));
    }
    return fd;
}

void RemoveDeadWindows(const std::string& dir, const std::vector<WindowHandle>& candidates) {
    try {
        Fd lock = LockFolder(dir);
        for (WindowHandle h : candidates) {
            bool stale = false;
            ReadRecord(dir, h, &stale);
            if (!stale) continue;
            ::unlink(RecordPath(dir, h).c_str());
            ::unlink(SocketPath(dir, h).c_str());
        }
    } catch (const EWindowError&) {
        // Dead windows stay; lookups keep skipping them.
    }
}

// --- windows of this process ----------------------------------------------

struct LocalWindow {
    std::thread::id owner;
    WindowProcedure* procedure;
};

struct LocalWindows {
    std::mutex mutex;
    std::unordered_map<WindowHandle, LocalWindow> windows;
};

LocalWindows& Locals() {
    static LocalWindows locals;
    return locals;
}

// --- packets --------------------------------------------------------------

// Waits for one of the events until the deadline (milliseconds of NowMs).
bool WaitFor(int fd, short events, std::int64_t deadline) {
    for (;;) {
        std::int64_t left = deadline - NowMs();
        if (left < 0) left = 0;
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 1 << 30)));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Receives one packet; -1 on failure, time-out, end of stream or a packet
// larger than the buffer.
ssize_t ReceivePacket(int fd, std::uint8_t* buffer, std::size_t size, std::int64_t deadline) {
    for (;;) {
        if (!WaitFor(fd, POLLIN, deadline)) return -1;
        iovec io{buffer, size};
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        ssize_t n = ::recvmsg(fd, &header, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0 || (header.msg_flags & MSG_TRUNC)) return -1;
        return n;
    }
}

bool SendPacket(int fd, const iovec* parts, int count, std::int64_t deadline) {
    for (;;) {
        msghdr header{};
        header.msg_iov = const_cast<iovec*>(parts);
        header.msg_iovlen = static_cast<std::size_t>(count);
        ssize_t n = ::sendmsg(fd, &header, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return true;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return false;
        if (!WaitFor(fd, POLLOUT, deadline)) return false;
    }
}

bool SameUser(int fd, ucred& credentials) {
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::geteuid();
}

}  // namespace

// --- the window -------------------------------------------------------------

struct MessageWindow::State {
    std::string dir;
    std::string className;
    std::string title;
    WindowProcedure procedure;
    WindowHandle handle = 0;
    Fd listener;
    Fd record;  // locked for the window's life
    Fd wakeup;  // eventfd, signalled by Post
    std::mutex queueMutex;
    std::deque<WindowMessage> queue;

    bool WriteRecord(const std::string& newTitle) {
        std::string temporary = dir + "/." + std::to_string(handle) + ".XXXXXX";
        std::vector<char> name(temporary.begin(), temporary.end());
        name.push_back('\0');
        Fd fd(::mkostemp(name.data(), O_CLOEXEC));
        if (!fd) return false;
        bool ok =
            WriteAll(fd.Get(), FormatWindowRecord({static_cast<std::uint32_t>(::getpid()), className, newTitle})) &&
            ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 && ::rename(name.data(), RecordPath(dir, handle).c_str()) == 0;
        if (!ok) {
            ::unlink(name.data());
            return false;
        }
        record = std::move(fd);
        title = newTitle;
        return true;
    }

    void ServeConnection(int fd);
};

std::intptr_t DefaultWindowProcedure(const WindowMessage&) {
    return 0;
}

MessageWindow::MessageWindow(const std::string& className, WindowProcedure procedure)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.className = className;
    s.procedure = procedure ? std::move(procedure) : WindowProcedure(DefaultWindowProcedure);
    s.dir = MessageBusDirectory();
    s.wakeup.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!s.wakeup) throw EWindowError("cannot create a window: " + ErrorText(errno));

    Fd lock = LockFolder(s.dir);
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::uint32_t> pick(kLowestHandle, kHighestHandle);
    for (int attempt = 0; attempt < 100 && !s.listener; ++attempt) {
        WindowHandle h = pick(random);
        sockaddr_un address;
        if (!FillAddress(SocketPath(s.dir, h), address))
            throw EWindowError("the message folder path is too long: " + s.dir);
        Fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd) throw EWindowError("cannot create a window: " + ErrorText(errno));
        if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (errno == EADDRINUSE) continue;  // handle taken (or left by a dead window): another one
            throw EWindowError("cannot create a window in " + s.dir + ": " + ErrorText(errno));
        }
        s.handle = h;
        if (::listen(fd.Get(), 128) != 0 || !s.WriteRecord("")) {
            int error = errno;
            ::unlink(SocketPath(s.dir, h).c_str());
            throw EWindowError("cannot create a window in " + s.dir + ": " + ErrorText(error));
        }
        s.listener = std::move(fd);
    }
    if (!s.listener) throw EWindowError("cannot create a window: no free handle in " + s.dir);

    LocalWindows& locals = Locals();
    std::lock_guard<std::mutex> guard(locals.mutex);
    locals.windows[s.handle] = LocalWindow{std::this_thread::get_id(), &s.procedure};
}

MessageWindow::~MessageWindow() {
    State& s = *state_;
    {
        LocalWindows& locals = Locals();
        std::lock_guard<std::mutex> guard(locals.mutex);
        locals.windows.erase(s.handle);
    }
    ::unlink(RecordPath(s.dir, s.handle).c_str());
    ::unlink(SocketPath(s.dir, s.handle).c_str());
    // Closing the listener fails the senders still waiting in its backlog.
}

WindowHandle MessageWindow::Handle() const noexcept {
    return state_->handle;
}
const std::string& MessageWindow::ClassName() const noexcept {
    return state_->className;
}
bool MessageWindow::SetTitle(const std::string& title) {
    return state_->WriteRecord(title);
}
std::string MessageWindow::Title() const {
    return state_->title;
}

void MessageWindow::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    WindowMessage m;
    m.window = state_->handle;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.senderProcess = static_cast<std::uint32_t>(::getpid());
    {
        std::lock_guard<std::mutex> guard(state_->queueMutex);
        state_->queue.push_back(m);
    }
    std::uint64_t one = 1;
    ssize_t ignored = ::write(state_->wakeup.Get(), &one, sizeof one);
    (void)ignored;
}

void MessageWindow::State::ServeConnection(int fd) {
    ucred sender{};
    if (!SameUser(fd, sender)) return;
    std::vector<std::uint8_t> packet(WirePacketSize);
    WireMessageReader reader;
    WireMessageReader::Step step = WireMessageReader::Step::More;
    while (step == WireMessageReader::Step::More) {
        const ssize_t n = ReceivePacket(fd, packet.data(), packet.size(), NowMs() + kStallLimitMs);
        if (n < 0) return;
        step = reader.Take(packet.data(), static_cast<std::size_t>(n));
    }
    if (step != WireMessageReader::Step::Complete) return;
    const WireSendHeader& header = reader.Header();
    const std::vector<std::uint8_t>& data = reader.Data();

    // A sender that has timed out has closed its end: its message is dropped.
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) != 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR))) return;

    WindowMessage m;
    m.window = handle;
    m.message = header.message;
    m.wParam = static_cast<std::uintptr_t>(header.wParam);
    m.lParam = static_cast<std::intptr_t>(header.lParam);
    if (header.hasCopy) {
        m.copyTag = static_cast<std::uintptr_t>(header.copyTag);
        m.copyData = data.empty() ? nullptr : data.data();
        m.copySize = header.copySize;
    }
    m.senderProcess = static_cast<std::uint32_t>(sender.pid);
    std::intptr_t result = procedure(m);

    WireReplyHeader reply{WireMagic, WireKindReply, static_cast<std::int64_t>(result)};
    ssize_t ignored = ::send(fd, &reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
}

std::optional<WindowMessage> MessageWindow::Peek() {
    State& s = *state_;
    for (int i = 0; i < kMaxSentPerPeek; ++i) {
        Fd connection(::accept4(s.listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        s.ServeConnection(connection.Get());
    }
    std::lock_guard<std::mutex> guard(s.queueMutex);
    if (s.queue.empty()) return std::nullopt;
    WindowMessage m = s.queue.front();
    s.queue.pop_front();
    return m;
}

std::intptr_t MessageWindow::Dispatch(const WindowMessage& message) {
    return state_->procedure(message);
}

bool MessageWindow::WaitForMessage(int timeoutMs) {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> guard(s.queueMutex);
        if (!s.queue.empty()) return true;
    }
    pollfd p[2] = {{s.listener.Get(), POLLIN, 0}, {s.wakeup.Get(), POLLIN, 0}};
    int r = ::poll(p, 2, timeoutMs < 0 ? -1 : timeoutMs);
    if (r > 0 && (p[1].revents & POLLIN)) {
        std::uint64_t count = 0;
        ssize_t ignored = ::read(s.wakeup.Get(), &count, sizeof count);
        (void)ignored;
    }
    return r > 0;
}

// --- lookups and sending ------------------------------------------------------

WindowHandle FindTopWindow(const std::string& className, const std::string& title) {
    std::string dir;
    try {
        dir = MessageBusDirectory();
    } catch (const EWindowError&) {
        return 0;
    }
    DIR* folder = ::opendir(dir.c_str());
    if (!folder) return 0;
    WindowHandle found = 0;
    std::vector<WindowHandle> dead;
    while (dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        if (name.size() < 5 || name.size() > 14 || name.compare(name.size() - 4, 4, ".win") != 0) continue;
        std::string digits = name.substr(0, name.size() - 4);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        unsigned long long number = std::strtoull(digits.c_str(), nullptr, 10);
        if (number == 0 || number > 0xFFFFFFFFull) continue;
        WindowHandle h = static_cast<WindowHandle>(number);
        bool stale = false;
        std::optional<WindowRecord> record = ReadRecord(dir, h, &stale);
        if (stale) dead.push_back(h);
        if (record && SameAsciiText(record->className, className) && SameAsciiText(record->title, title)) {
            found = h;
            break;
        }
    }
    ::closedir(folder);
    if (!dead.empty()) RemoveDeadWindows(dir, dead);
    return found;
}

namespace {
std::optional<WindowRecord> RecordOf(WindowHandle window) {
    try {
        return ReadRecord(MessageBusDirectory(), window);
    } catch (const EWindowError&) {
        return std::nullopt;
    }
}
}  // namespace

bool WindowExists(WindowHandle window) {
    return RecordOf(window).has_value();
}

std::string WindowTitle(WindowHandle window) {
    std::optional<WindowRecord> record = RecordOf(window);
    return record ? record->title : std::string();
}

std::uint32_t WindowProcess(WindowHandle window) {
    std::optional<WindowRecord> record = RecordOf(window);
    return record ? record->process : 0;
}

namespace {

// The procedure of a window of the calling thread, which cannot pump while
// its thread waits in a send; nullptr for any other window.
WindowProcedure* OwnThreadsProcedure(WindowHandle window) {
    LocalWindows& locals = Locals();
    std::lock_guard<std::mutex> guard(locals.mutex);
    auto it = locals.windows.find(window);
    if (it == locals.windows.end() || it->second.owner != std::this_thread::get_id()) return nullptr;
    return it->second.procedure;
}

SendResult CallOwnProcedure(WindowProcedure& procedure, WindowHandle window, std::uint32_t message,
                            std::uintptr_t wParam, std::intptr_t lParam, const CopyData* copy) {
    WindowMessage m;
    m.window = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    if (copy) {
        m.copyTag = copy->tag;
        m.copyData = static_cast<const std::uint8_t*>(copy->data);
        m.copySize = copy->size;
    }
    m.senderProcess = static_cast<std::uint32_t>(::getpid());
    SendResult outcome;
    outcome.result = procedure(m);
    outcome.delivered = true;
    outcome.receiverProcess = m.senderProcess;
    return outcome;
}

// Connects to the window's socket. A full backlog (the window's thread is not
// pumping) is waited out inside connect itself, which the window's next
// accept wakes, until the deadline.
bool ConnectBefore(int fd, const sockaddr_un& address, std::int64_t deadline) {
    for (;;) {
        // At least 1 ms: a time limit of zero would mean none.
        std::int64_t left = std::max<std::int64_t>(deadline - NowMs(), 1);
        timeval limit{static_cast<time_t>(left / 1000), static_cast<suseconds_t>(left % 1000 * 1000)};
        if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
        if (errno != EINTR || NowMs() >= deadline) return false;
    }
}

// A connection to the window, of a process of the same user; `receiver`
// tells which process.
Fd ConnectToWindow(WindowHandle window, std::int64_t deadline, ucred& receiver) {
    std::string dir;
    try {
        dir = MessageBusDirectory();
    } catch (const EWindowError&) {
        return Fd();
    }
    sockaddr_un address;
    if (!FillAddress(SocketPath(dir, window), address)) return Fd();
    // Blocking only for connect: every transfer below passes MSG_DONTWAIT.
    Fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd || !ConnectBefore(fd.Get(), address, deadline)) return Fd();
    if (!SameUser(fd.Get(), receiver)) return Fd();
    return fd;
}

// The header packet, carrying as much of the copy data as fits, then the
// rest of the data in further packets.
bool SendMessagePackets(int fd, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                        const CopyData* copy, std::int64_t deadline) {
    WireSendHeader header{};
    header.magic = WireMagic;
    header.kind = WireKindSend;
    header.message = message;
    header.hasCopy = copy ? 1 : 0;
    header.wParam = wParam;
    header.lParam = lParam;
    header.copyTag = copy ? copy->tag : 0;
    header.copySize = copy ? copy->size : 0;

    const auto* bytes = copy ? static_cast<const std::uint8_t*>(copy->data) : nullptr;
    std::size_t total = copy ? copy->size : 0;
    std::size_t chunk = std::min(total, WirePacketSize - sizeof header);
    iovec first[2] = {{&header, sizeof header}, {const_cast<std::uint8_t*>(bytes), chunk}};
    if (!SendPacket(fd, first, chunk ? 2 : 1, deadline)) return false;
    for (std::size_t done = chunk; done < total; done += chunk) {
        chunk = std::min(total - done, WirePacketSize);
        iovec part{const_cast<std::uint8_t*>(bytes + done), chunk};
        if (!SendPacket(fd, &part, 1, deadline)) return false;
    }
    return true;
}

// The window procedure's result from the reply packet.
std::optional<std::intptr_t> ReceiveReply(int fd, std::int64_t deadline) {
    std::uint8_t packet[sizeof(WireReplyHeader)];
    const ssize_t n = ReceivePacket(fd, packet, sizeof packet, deadline);
    const std::optional<std::int64_t> result =
        n < 0 ? std::nullopt : ParseWireReply(packet, static_cast<std::size_t>(n));
    if (!result) return std::nullopt;
    return static_cast<std::intptr_t>(*result);
}

}  // namespace

SendResult SendWindowMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                             const CopyData* copy, unsigned timeoutMs) {
    SendResult outcome;
    if (window == 0) return outcome;
    if (copy && copy->size > 0 && copy->data == nullptr) return outcome;
    if (WindowProcedure* own = OwnThreadsProcedure(window))
        return CallOwnProcedure(*own, window, message, wParam, lParam, copy);

    std::int64_t deadline = NowMs() + timeoutMs;
    ucred receiver{};
    Fd fd = ConnectToWindow(window, deadline, receiver);
    if (!fd || !SendMessagePackets(fd.Get(), message, wParam, lParam, copy, deadline)) return outcome;
    std::optional<std::intptr_t> result = ReceiveReply(fd.Get(), deadline);
    if (!result) return outcome;
    outcome.delivered = true;
    outcome.result = *result;
    outcome.receiverProcess = static_cast<std::uint32_t>(receiver.pid);
    return outcome;
}

std::uint32_t TickCount() {
    return static_cast<std::uint32_t>(NowMs());
}

std::uint32_t CurrentProcessId() {
    return static_cast<std::uint32_t>(::getpid());
}

namespace {

// Folders tried after the first one when it cannot be trusted.
constexpr int kAlternativeFolders = 8;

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
    for (int k = 0; k <= kAlternativeFolders; ++k) {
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
