#include "server/net/SynSrv.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

// Most idle workers kept: the property is a 16-bit signed number.
constexpr int MaxSpareThreads = 32767;
// How long each look of the listener for a new connection lasts; it bounds
// the time deactivation takes.
constexpr int AcceptWaitMs = 200;
// Interval of the destruction's checks whether a connection's worker is done.
constexpr auto WorkerCheckInterval = std::chrono::milliseconds(50);

}  // namespace

// ---------------------------------------------------------------- TSynThread

TSynThread::TSynThread(TRoutine routine) : routine_(std::move(routine)) {
    thread_ = std::thread([this] { Body(); });
    id_ = thread_.get_id();
}

TSynThread::~TSynThread() {
    if (!thread_.joinable()) return;
    if (std::this_thread::get_id() == id_) {
        // A thread that releases itself at the end of its body.
        thread_.detach();
        return;
    }
    if (!started_) {
        cancelled_ = true;
        gate_.release();
    }
    thread_.join();
}

void TSynThread::Start() {
    if (started_) return;
    started_ = true;
    gate_.release();
}

void TSynThread::StartFree(std::unique_ptr<TSynThread> thread) {
    TSynThread* self = thread.release();
    self->freeOnTerminate_ = true;
    self->Start();  // from here on the body may have released the object
}

void TSynThread::Body() {
    gate_.acquire();
    if (!cancelled_) {
        try {
            routine_();
        } catch (...) {
            // An error ends the thread silently.
        }
    }
    finished_.store(true);
    if (freeOnTerminate_) delete this;
}

// ------------------------------------------------------ TSynTcpSrvConnection

TSynTcpSrvConnection::TSynTcpSrvConnection(TSynTcpServer& server)
    : OnCommand(server.OnCommand), LineTimeout(server.LineTimeout()), server_(&server) {}

TSynTcpSrvConnection::~TSynTcpSrvConnection() = default;

bool TSynTcpSrvConnection::Attach(platform::SocketHandle handle, const std::string& peerAddress, int peerPort) {
    // The socket learns the peer's address from the handle itself.
    (void)peerAddress;
    (void)peerPort;
    socket_.TakeOver(handle);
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

void TSynTcpSrvConnection::Run() {
    threadId_.store(std::this_thread::get_id());
    std::exception_ptr error;
    try {
        Serve();
    } catch (...) {
        error = std::current_exception();
    }
    Finish();  // may have released this object: no member is touched below
    if (error) std::rethrow_exception(error);
}

void TSynTcpSrvConnection::Serve() {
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

void TSynTcpSrvConnection::Finish() {
    socket_.Close();
    connected_.store(false);
    std::unique_ptr<TSynTcpSrvConnection> self = server_->TakeConnection(this);
    if (self) {
        threadId_.store(std::thread::id());
        self.reset();  // releases this object
        return;
    }
    // The server's destruction has taken this connection and releases it as
    // soon as it sees the thread gone: this store is the last touch.
    threadId_.store(std::thread::id());
}

// ------------------------------------------------------------- TSynTcpServer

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
    if (value) {
        if (port_.empty()) throw ESynapseError("Missing server Port");
        listenThread_ = std::make_unique<TSynThread>([this] { ListenLoop(); });
        active_.store(true);
        listenThread_->Start();
    } else {
        active_.store(false);
        // Waits for the listener: at most one accept wait plus a connection
        // being accepted at that moment.
        listenThread_.reset();
    }
}

void TSynTcpServer::SetSpareThreads(int n) {
    n = std::clamp(n, 0, MaxSpareThreads);
    spareThreads_.store(n);
    std::vector<std::shared_ptr<TExecLoop>> ending;
    {
        std::lock_guard<std::mutex> guard(idleLock_);
        while (static_cast<int>(idleWorkers_.size()) > n) {
            ending.push_back(std::move(idleWorkers_.back()));
            idleWorkers_.pop_back();
        }
    }
    // Woken without work, each of them ends.
    for (auto& record : ending) {
        {
            std::lock_guard<std::mutex> guard(record->Lock);
            record->Work = nullptr;
            record->Woken = true;
        }
        record->Wake.notify_one();
    }
}

int TSynTcpServer::IdleWorkerCount() const {
    std::lock_guard<std::mutex> guard(idleLock_);
    return static_cast<int>(idleWorkers_.size());
}

int TSynTcpServer::ConnectionCount() const {
    std::lock_guard<std::mutex> guard(connectionsLock_);
    return static_cast<int>(connections_.size());
}

int TSynTcpServer::WorkerThreadCount() const {
    std::lock_guard<std::mutex> guard(workersLock_);
    return workerThreads_;
}

void TSynTcpServer::ListenLoop() {
    platform::TcpSocket listener;
    // Set-up errors are not looked at: a listener that could not bind (port
    // taken, address unknown) stays deaf and silent until deactivation, and
    // each of its waits lasts the full time.
    listener.SetLinger(true, 10);
    listener.Bind(localAddress_.empty() ? "0.0.0.0" : localAddress_, port_);
    listener.Listen();
    if (listener.LastError() == 0) listeningPort_.store(listener.LocalPort());
    struct PortReset {
        std::atomic<int>& port;
        ~PortReset() { port.store(0); }
    } portReset{listeningPort_};

    while (active_.load()) {
        if (!listener.CanRead(AcceptWaitMs)) continue;
        platform::SocketHandle handle = listener.Accept();
        if (listener.LastError() != 0 || handle == platform::InvalidSocket) continue;
        AcceptConnection(handle, listener.PeerAddress(), listener.PeerPort());
    }
}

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
    TSynTcpSrvConnection* started = connection.get();
    {
        std::lock_guard<std::mutex> guard(connectionsLock_);
        connections_.push_back(std::move(connection));
    }
    try {
        started->Start();
    } catch (...) {
        // No thread for it (the system is out of threads): the connection is
        // closed and the listener goes on with the next one.
        TakeConnection(started).reset();
    }
}

std::unique_ptr<TSynTcpSrvConnection> TSynTcpServer::TakeConnection(TSynTcpSrvConnection* connection) {
    std::unique_ptr<TSynTcpSrvConnection> taken;
    std::lock_guard<std::mutex> guard(connectionsLock_);
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [connection](const auto& entry) { return entry.get() == connection; });
    if (it != connections_.end()) {
        taken = std::move(*it);
        connections_.erase(it);
    }
    return taken;
}

void TSynTcpServer::WorkerStarted() {
    std::lock_guard<std::mutex> guard(workersLock_);
    ++workerThreads_;
}

void TSynTcpServer::WorkerEnded() {
    // Notified under the lock: once it is released the destruction may go on,
    // and this thread touches the server no more.
    std::lock_guard<std::mutex> guard(workersLock_);
    if (--workerThreads_ == 0) workersDone_.notify_all();
}

namespace {

// Marks the end of a worker thread's use of its server, also when the work
// ends with an error.
struct WorkerEndGuard {
    std::function<void()> ended;
    ~WorkerEndGuard() { ended(); }
};

}  // namespace

void TSynTcpServer::StartWorker(TSynTcpSrvConnection& connection) {
    TSynThread::TRoutine work = [target = &connection] { target->Run(); };

    if (spareThreads_.load() == 0) {
        // Without a pool every connection gets a thread of its own.
        auto thread = std::make_unique<TSynThread>([this, work] {
            WorkerEndGuard guard{[this] { WorkerEnded(); }};
            work();
        });
        connection.threadId_.store(thread->ThreadID());
        WorkerStarted();
        TSynThread::StartFree(std::move(thread));
        return;
    }

    std::shared_ptr<TExecLoop> record;
    {
        std::lock_guard<std::mutex> guard(idleLock_);
        if (!idleWorkers_.empty()) {
            record = std::move(idleWorkers_.back());
            idleWorkers_.pop_back();
        }
    }
    std::unique_ptr<TSynThread> fresh;
    if (!record) {
        auto created = std::make_shared<TExecLoop>();
        created->OnDone = [this](std::shared_ptr<TExecLoop> done) { ParkWorker(std::move(done)); };
        // The thread holds its record for its whole life; the record does not
        // hold the thread, which releases itself.
        fresh = std::make_unique<TSynThread>([this, created] {
            WorkerEndGuard guard{[this] { WorkerEnded(); }};
            WorkerLoop(created);
        });
        created->Thread = fresh->ThreadID();
        record = std::move(created);
    }
    connection.threadId_.store(record->Thread);
    {
        std::lock_guard<std::mutex> guard(record->Lock);
        record->Work = std::move(work);
        record->Woken = true;
    }
    record->Wake.notify_one();
    if (fresh) {
        WorkerStarted();
        TSynThread::StartFree(std::move(fresh));
    }
}

void TSynTcpServer::WorkerLoop(const std::shared_ptr<TExecLoop>& record) {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> guard(record->Lock);
            work = std::move(record->Work);
            record->Work = nullptr;
            record->Woken = false;
        }
        if (!work) return;
        work();  // an error leaves here: the worker ends and is not parked
        work = nullptr;
        record->OnDone(record);
    }
}

void TSynTcpServer::ParkWorker(std::shared_ptr<TExecLoop> record) {
    bool parked = false;
    {
        std::lock_guard<std::mutex> guard(idleLock_);
        if (!destroying_.load() && static_cast<int>(idleWorkers_.size()) < spareThreads_.load()) {
            idleWorkers_.push_back(record);
            parked = true;
        }
    }
    if (!parked) return;
    std::unique_lock<std::mutex> lock(record->Lock);
    record->Wake.wait(lock, [&record] { return record->Woken; });
}

void TSynTcpServer::ReleaseConnection(std::unique_ptr<TSynTcpSrvConnection> connection) {
    if (connection->Connected()) connection->Stop();  // closes the socket: not called on its worker
    connection->Socket().Close();
    while (connection->threadId_.load() != std::thread::id()) std::this_thread::sleep_for(WorkerCheckInterval);
    connection.reset();
}

void TSynTcpServer::Shutdown() {
    SetActive(false);  // no new connection arrives after this
    destroying_.store(true);
    std::vector<std::unique_ptr<TSynTcpSrvConnection>> taken;
    {
        std::lock_guard<std::mutex> guard(connectionsLock_);
        taken.swap(connections_);
    }
    SetSpareThreads(0);
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) ReleaseConnection(std::move(*it));
    // Idle workers just woken, and workers whose connection was taken above,
    // still finish their last steps on this server.
    std::unique_lock<std::mutex> lock(workersLock_);
    workersDone_.wait(lock, [this] { return workerThreads_ == 0; });
}
