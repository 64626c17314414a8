#include "server/net/SynSrv.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "platform/Deadline.h"
#include "platform/Thread.h"
#include "server/net/udebug.h"

namespace {

// Most idle workers kept: the property is a 16-bit signed number.
constexpr int MaxSpareThreads = 32767;

// A worker's stack. The build chooses the size: a request needs far less
// than the system's default of several MiB, and sanitizers need more.
constexpr std::size_t WorkerStackBytes = std::size_t{VIREON_WORKER_STACK_KIB} * 1024;

}  // namespace

// One worker thread. Its fields other than the thread are guarded by the
// server's lock_.
struct TSynTcpServer::Worker {
    platform::Thread thread;
    std::condition_variable wake;          // a parked worker waits here
    TSynTcpSrvConnection* next = nullptr;  // work handed to a parked worker
    bool ending = false;                   // woken without work: the worker ends
};

// ------------------------------------------------------ TSynTcpSrvConnection

TSynTcpSrvConnection::TSynTcpSrvConnection(TSynTcpServer& server)
    : OnCommand(server.OnCommand), LineTimeout(server.LineTimeout()), server_(&server) {}

TSynTcpSrvConnection::~TSynTcpSrvConnection() = default;

bool TSynTcpSrvConnection::Attach(platform::SocketHandle handle, const std::string& peerAddress, int peerPort) {
    socket_.TakeOver(handle, peerAddress, peerPort);
    // A peer that stops reading fails the send after this long instead of
    // holding the worker (and a file it sends) for good.
    socket_.SetSendTimeout(LineTimeout);
    // A fresh connection has sent nothing yet: it may make room for another.
    MarkIdle();
    connected_.store(true);
    return true;
}

void TSynTcpSrvConnection::Start() {
    server_->StartWorker(*this);
}

void TSynTcpSrvConnection::Stop() {
    connected_.store(false);
    if (threadId_.load() != std::this_thread::get_id()) socket_.Close();
}

bool TSynTcpSrvConnection::AwaitInput(int timeoutMs) {
    if (!MarkIdle()) return false;
    const bool arrived = socket_.AwaitInput(timeoutMs);
    return MarkBusy() && arrived;
}

bool TSynTcpSrvConnection::MarkIdle() {
    std::int64_t state = idleSince_.load();
    if (state == Evicted) return false;
    // A connection idle already keeps its time: it has waited that long.
    if (state == Busy) idleSince_.compare_exchange_strong(state, std::max<std::int64_t>(platform::SteadyNowMs(), 1));
    return idleSince_.load() != Evicted;
}

bool TSynTcpSrvConnection::MarkBusy() {
    std::int64_t state = idleSince_.load();
    while (state != Evicted && !idleSince_.compare_exchange_weak(state, Busy)) {}
    return state != Evicted;
}

bool TSynTcpSrvConnection::Evict() {
    std::int64_t state = idleSince_.load();
    do {
        if (state == Busy || state == Evicted) return false;
    } while (!idleSince_.compare_exchange_weak(state, Evicted));
    Stop();
    return true;
}

void TSynTcpSrvConnection::Run() {
    threadId_.store(std::this_thread::get_id());
    std::exception_ptr error;
    try {
        Serve();
    } catch (...) {
        error = std::current_exception();
    }
    // The peer sees the end at once, not only when the server destroys this
    // object.
    socket_.Close();
    connected_.store(false);
    if (error) std::rethrow_exception(error);
}

void TSynTcpSrvConnection::Serve() {
    // Evicted before its worker came.
    if (!MarkBusy()) return;
    TSynTcpServer& server = *server_;
    if (server.OnConnectionExecute) {
        server.OnConnectionExecute(*this);
        return;
    }
    if (!OnCommand) return;
    if (server.OnSendInvite) server.OnSendInvite(*this);
    while (connected_.load()) {
        std::string line = socket_.RecvLine(LineTimeout);
        // Time-out, the peer's close, Stop from another thread, an over-long line.
        if (line.empty() && socket_.LastError() != 0) break;
        if (!OnCommand) break;
        OnCommand(*this, line);
    }
}

// ------------------------------------------------- TSynTcpServer: properties

TSynTcpServer::TSynTcpServer() {
    ConnectionClass = [](TSynTcpServer& server) { return std::make_unique<TSynTcpSrvConnection>(server); };
}

TSynTcpServer::~TSynTcpServer() {
    Shutdown();
}

void TSynTcpServer::SetPort(const std::string& port) {
    SetActive(false);
    port_ = port;
}

void TSynTcpServer::SetLocalAddress(const std::string& address) {
    SetActive(false);
    localAddress_ = address;
}

void TSynTcpServer::SetActive(bool value) {
    if (value == active_.load()) return;
    if (value)
        StartListening();
    else
        StopListening();
}

void TSynTcpServer::StartListening() {
    if (port_.empty()) throw ESynapseError("Missing server Port");
    auto listener = std::make_unique<platform::TcpSocket>();
    if (!OpenListener(*listener)) return;
    listener_ = std::move(listener);
    active_.store(true);
    try {
        listenThread_ = std::thread([this] { ListenLoop(); });
    } catch (...) {
        active_.store(false);
        listener_.reset();
        listeningPort_.store(0);
        throw;
    }
}

void TSynTcpServer::StopListening() {
    {
        std::lock_guard<std::mutex> guard(listenLock_);
        active_.store(false);
        // Wakes a listener that waits for a connection; a listener that has
        // not opened its socket yet sees the deactivation instead.
        listener_->Close();
    }
    deactivated_.notify_all();
    listenThread_.join();
    listener_.reset();
}

void TSynTcpServer::SetSpareThreads(int n) {
    n = std::clamp(n, 0, MaxSpareThreads);
    spareThreads_.store(n);
    std::lock_guard<std::mutex> guard(lock_);
    EndIdleWorkers(static_cast<std::size_t>(n));
}

int TSynTcpServer::IdleWorkerCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(idleWorkers_.size());
}

int TSynTcpServer::ConnectionCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(connections_.size());
}

int TSynTcpServer::WorkerThreadCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(workers_.size());
}

// ------------------------------------------------ TSynTcpServer: the listener

void TSynTcpServer::ListenLoop() {
    platform::TcpSocket& listener = *listener_;
    try {
        AcceptLoop(listener);
        WaitForDeactivation();
    } catch (...) {
        // An error ends the listener silently; its port refuses connections
        // from now on.
        listener.Close();
    }
    listeningPort_.store(0);
}

bool TSynTcpServer::OpenListener(platform::TcpSocket& listener) {
    listenError_.clear();
    listener.Bind(localAddress_.empty() ? "0.0.0.0" : localAddress_, port_);
    if (listener.LastError() == 0) listener.Listen();  // else its error would hide the cause
    if (const int error = listener.LastError(); error != 0) {
        listenError_ = platform::TcpSocket::ErrorText(error);
        return false;
    }
    listeningPort_.store(listener.LocalPort());
    return true;
}

void TSynTcpServer::AcceptLoop(platform::TcpSocket& listener) {
    TAcceptBackoff backoff;
    // Each wait ends with a pending connection, or at once when deactivation
    // closes the socket.
    while (active_.load() && listener.CanRead(-1)) {
        platform::SocketHandle handle = listener.Accept();
        if (listener.LastError() == platform::ErrNoResources) {
            BackOff(backoff);
            continue;
        }
        if (listener.LastError() != 0 || handle == platform::InvalidSocket) continue;
        backoff.Reset();
        // Peers the filter refuses never take a place from connected ones.
        const std::string peerAddress = listener.PeerAddress();
        if (!AdmitPeer(handle, peerAddress) || !MakeRoomFor(handle)) continue;
        AcceptConnection(handle, peerAddress, listener.PeerPort());
    }
}

void TSynTcpServer::WaitForDeactivation() {
    std::unique_lock<std::mutex> lock(listenLock_);
    deactivated_.wait(lock, [this] { return !active_.load(); });
}

bool TSynTcpServer::AdmitPeer(platform::SocketHandle handle, const std::string& peerAddress) {
    bool admitted = false;
    try {
        admitted = !OnAdmitPeer || OnAdmitPeer(peerAddress);
    } catch (...) {
        platform::TcpSocket::CloseHandle(handle);
        throw;  // ends the listener
    }
    if (!admitted) platform::TcpSocket::CloseHandle(handle);
    return admitted;
}

void TSynTcpServer::BackOff(TAcceptBackoff& backoff) {
    if (!backoff.InEpisode()) LogFormat("Out of descriptors on port %s: accepting waits for them", port_.c_str());
    const int delayMs = backoff.NextDelayMs();
    std::unique_lock<std::mutex> lock(listenLock_);
    deactivated_.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return !active_.load(); });
}

bool TSynTcpServer::MakeRoomFor(platform::SocketHandle handle) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        const int cap = maxConnections_.load();
        if (cap <= 0 || LiveConnections() < cap || EvictOldestIdle()) return true;
    }
    Refuse(handle);
    return false;
}

bool TSynTcpServer::EvictOldestIdle() {
    for (;;) {
        TSynTcpSrvConnection* oldest = nullptr;
        for (const auto& connection : connections_) {
            const std::int64_t since = connection->IdleSince();
            if (since > 0 && (!oldest || since < oldest->IdleSince())) oldest = connection.get();
        }
        if (!oldest) return false;
        // One that began a request meanwhile stays; the next oldest is asked.
        if (oldest->Evict()) return true;
    }
}

int TSynTcpServer::LiveConnections() const {
    // Evicted connections are on their way out: their workers end them now.
    return static_cast<int>(std::count_if(connections_.begin(), connections_.end(), [](const auto& connection) {
        return connection->IdleSince() != TSynTcpSrvConnection::Evicted;
    }));
}

void TSynTcpServer::Refuse(platform::SocketHandle handle) {
    platform::TcpSocket socket;
    socket.TakeOver(handle);
    // The answer is small enough for an empty send buffer; a short limit
    // keeps the listener from ever waiting on this peer.
    socket.SetSendTimeout(1000);
    RefuseConnection(socket);
}

void TSynTcpServer::RefuseConnection(platform::TcpSocket&) {}

void TSynTcpServer::AcceptConnection(platform::SocketHandle handle, const std::string& peerAddress, int peerPort) {
    if (!ConnectionClass) {
        platform::TcpSocket::CloseHandle(handle);
        return;
    }
    std::unique_ptr<TSynTcpSrvConnection> connection;
    bool attached = false;
    try {
        connection = ConnectionClass(*this);
        attached = connection && connection->Attach(handle, peerAddress, peerPort);
    } catch (...) {
        if (!connection || connection->Socket().Handle() != handle) platform::TcpSocket::CloseHandle(handle);
        throw;  // ends the listener
    }
    if (!attached) {
        bool socketOwnsHandle = connection && connection->Socket().Handle() == handle;
        connection.reset();
        if (!socketOwnsHandle) platform::TcpSocket::CloseHandle(handle);
        return;
    }
    StartConnection(std::move(connection));
}

void TSynTcpServer::StartConnection(std::unique_ptr<TSynTcpSrvConnection> connection) {
    TSynTcpSrvConnection& started = *connection;
    {
        std::lock_guard<std::mutex> guard(lock_);
        connections_.push_back(std::move(connection));
    }
    try {
        started.Start();
    } catch (...) {
        // No thread for it (the system is out of threads): the connection is
        // closed and the listener goes on with the next one.
        RetireConnection(started);
    }
}

void TSynTcpServer::StartWorker(TSynTcpSrvConnection& connection) {
    // The worker's Run records its thread in the connection.
    std::lock_guard<std::mutex> guard(lock_);
    if (!idleWorkers_.empty()) {
        // The most recently parked worker serves next.
        Worker& parked = *idleWorkers_.back();
        idleWorkers_.pop_back();
        parked.next = &connection;
        parked.wake.notify_one();
        return;
    }
    workers_.push_back(std::make_unique<Worker>());
    Worker& created = *workers_.back();
    if (!created.thread.Start([this, &created, &connection] { WorkerLoop(created, &connection); }, WorkerStackBytes)) {
        workers_.pop_back();
        throw ESynapseError("No thread for a connection");
    }
}

// -------------------------------------------------- TSynTcpServer: a worker

void TSynTcpServer::WorkerLoop(Worker& self, TSynTcpSrvConnection* connection) {
    // A connection that ends with an error ends its worker too: it is not
    // parked.
    while (connection && ServeConnection(*connection)) connection = ParkWorker(self);
    EndWorker(self);
}

bool TSynTcpServer::ServeConnection(TSynTcpSrvConnection& connection) {
    bool clean = true;
    try {
        connection.Run();
    } catch (...) {
        clean = false;
    }
    RetireConnection(connection);
    return clean;
}

void TSynTcpServer::RetireConnection(TSynTcpSrvConnection& connection) {
    std::unique_ptr<TSynTcpSrvConnection> finished;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = std::find_if(connections_.begin(), connections_.end(),
                               [&connection](const auto& entry) { return entry.get() == &connection; });
        if (it == connections_.end()) return;
        finished = std::move(*it);
        connections_.erase(it);
    }
    // Destroyed outside the lock: a derived connection's destructor may ask
    // the server.
    finished.reset();
}

TSynTcpSrvConnection* TSynTcpServer::ParkWorker(Worker& self) {
    std::unique_lock<std::mutex> lock(lock_);
    if (destroying_ || idleWorkers_.size() >= static_cast<std::size_t>(spareThreads_.load())) return nullptr;
    idleWorkers_.push_back(&self);
    self.wake.wait(lock, [&self] { return self.next != nullptr || self.ending; });
    return std::exchange(self.next, nullptr);
}

void TSynTcpServer::EndWorker(Worker& self) {
    std::unique_ptr<Worker> previous;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it =
            std::find_if(workers_.begin(), workers_.end(), [&self](const auto& entry) { return entry.get() == &self; });
        previous = std::exchange(endedWorker_, std::move(*it));
        workers_.erase(it);
        if (workers_.empty()) workersEnded_.notify_all();
    }
    // The worker that ended before this one has left the server's code: its
    // thread ends at once. This thread's own record waits for the next one.
    if (previous) previous->thread.Join();
}

void TSynTcpServer::EndIdleWorkers(std::size_t keep) {
    while (idleWorkers_.size() > keep) {
        Worker& parked = *idleWorkers_.back();
        idleWorkers_.pop_back();
        parked.ending = true;
        parked.wake.notify_one();
    }
}

// --------------------------------------------------- TSynTcpServer: the end

void TSynTcpServer::Shutdown() {
    SetActive(false);  // no new connection arrives after this
    std::unique_ptr<Worker> last;
    {
        std::unique_lock<std::mutex> lock(lock_);
        destroying_ = true;
        // A closed socket makes a read in progress fail at once; the
        // connection's worker then hands it back and ends.
        for (auto it = connections_.rbegin(); it != connections_.rend(); ++it) (*it)->Stop();
        EndIdleWorkers(0);
        workersEnded_.wait(lock, [this] { return workers_.empty(); });
        last = std::move(endedWorker_);
    }
    // Every ended worker has joined the one that ended before it, so once the
    // last has been joined no thread runs in this server any more.
    if (last) last->thread.Join();
}
