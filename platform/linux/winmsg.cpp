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
// (the packets and the record's text: WindowWire.h; the files of a window:
// WindowRecords.h; the sending side: BusSender.h; the folder: BusFolder.cpp).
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
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/linux/BusIo.h"
#include "platform/linux/BusSender.h"
#include "platform/linux/Fd.h"
#include "platform/linux/WindowRecords.h"
#include "platform/linux/WindowWire.h"

namespace platform {

using namespace bus;

namespace {

constexpr int StallLimitMs = 1000;  // a sender that stalls mid-message is dropped
constexpr int MaxSentPerPeek = 64;  // keeps one Peek from being held by a flood
constexpr std::uint32_t LowestHandle = 0x10000;
constexpr std::uint32_t HighestHandle = 0x7FFFFFFF;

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
    std::uniform_int_distribution<std::uint32_t> pick(LowestHandle, HighestHandle);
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
        const ssize_t n = ReceivePacket(fd, packet.data(), packet.size(), NowMs() + StallLimitMs);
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
    for (int i = 0; i < MaxSentPerPeek; ++i) {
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

}  // namespace platform
