/*
 * Accepts TCP connections on several event loops and keeps each on the loop that accepted it.
 * Activation starts the loops, opens one listening socket and gives every loop a ListenerSlot that
 * watches it; an accepted socket then passes the peer filter and the roster's caps before
 * CreateConnection makes its object and the loop adopts it. Connections work on their loop's
 * thread, and other threads reach them by posting to that loop. Stopping closes only the listener,
 * whereas Shutdown also ends the work pool, the connections and the loops, in that order.
 */
#include "server/net/SynSrv.h"

#include <algorithm>
#include <exception>
#include <future>
#include <thread>

#include "platform/Deadline.h"
#include "platform/SocketIo.h"
#include "server/net/udebug.h"

namespace {

// Descriptors kept back from connections: files being sent, the log, the
// search channel, the configuration.
constexpr int DescriptorReserve = 64;
// Threads for handlers that may wait (searches, password checks).
constexpr std::size_t PoolThreads = 4;
// Connections one wake of a loop accepts before it serves the others.
constexpr int AcceptsPerWake = 64;

std::size_t LoopsForThisMachine() {
    // hardware_concurrency may return 0 when the count is unknown; the clamp still gives one loop.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores, 1, 64);
}

}  // namespace

// ---------------------------------------------------- TSynTcpSrvConnection

TSynTcpSrvConnection::TSynTcpSrvConnection(TEventLoop& loop, platform::SocketHandle socket,
                                           std::unique_ptr<TConnectionRoster::Place> place)
    : loop_(loop), socket_(socket), place_(std::move(place)) {}

// The loop must forget the socket before it is closed, because the system may give the same
// descriptor number to a new connection at once. The place is a member and goes after this body,
// so it is not given back while the socket is still open.
TSynTcpSrvConnection::~TSynTcpSrvConnection() {
    if (watched_) loop_.Forget(socket_);
    platform::TcpSocket::CloseHandle(socket_);
}

bool TSynTcpSrvConnection::Start(std::uint64_t id) {
    id_ = id;
    return true;
}

void TSynTcpSrvConnection::End() {
    // Several paths can end a connection, such as an eviction and a failed watch; only the first
    // releases it.
    if (ended_) return;
    ended_ = true;
    // Released, the connection is destroyed and its socket closed at the end
    // of this round.
    if (watched_) loop_.Forget(socket_);
    watched_ = false;
    loop_.Release(id_);
}

void TSynTcpSrvConnection::Unwatch() {
    if (watched_) loop_.Unwatch(socket_);
    watched_ = false;
}

void TSynTcpSrvConnection::Want(unsigned interest) {
    // The old interest counts only while the socket is watched, so after Unwatch the same interest
    // registers it again.
    if (ended_ || (watched_ && interest == interest_)) return;
    const bool ok = watched_ ? loop_.Rewatch(id_, socket_, interest) : loop_.Watch(id_, socket_, interest);
    // A socket that cannot be watched would never wake its connection, so the connection ends
    // here. Callers must expect that Want may have ended it.
    if (!ok) {
        End();
        return;
    }
    watched_ = true;
    interest_ = interest;
}

// --------------------------------------------------------- the listener

// The listening socket as one loop watches it.
class TSynTcpServer::ListenerSlot final : public TEventSource {
public:
    ListenerSlot(TSynTcpServer& server, TEventLoop& loop, platform::SocketHandle listener)
        : server_(server), loop_(loop), listener_(listener) {}

    // Runs on the loop's own thread, through OnEveryLoop. The slot is registered by reference and
    // stays owned by slots_, so Unwatch must have run before it is destroyed.
    void Watch() {
        id_ = loop_.Register(*this);
        loop_.Watch(id_, listener_, platform::PollRead, true);
    }
    void Unwatch() {
        loop_.Unwatch(listener_);
        loop_.Release(id_);
    }

    void OnReady(const platform::PollEvent&) override {
        for (int i = 0; i < AcceptsPerWake; ++i) {
            const platform::AcceptedPeer peer = platform::AcceptPending(listener_);
            // Every loop watches the same socket, so another loop may have taken the connection
            // first; an empty queue is normal here.
            if (peer.status == platform::IoStatus::WouldBlock) return;
            if (peer.outOfResources) return BackOff();
            if (peer.status != platform::IoStatus::Done) continue;  // the peer gave up meanwhile
            backoff_.Reset();
            // The flag is shared by all loops, so it is written only when it is set, not on each
            // accept.
            if (server_.outOfDescriptors_.load()) server_.outOfDescriptors_.store(false);
            server_.Accepted(loop_, peer.socket, peer.address);
        }
    }

    void OnDeadline() override {
        // The back-off is over: accept again.
        loop_.Rewatch(id_, listener_, platform::PollRead);
    }

private:
    // The refused connection stays queued: watching on would spin.
    void BackOff() {
        // Every loop backs off; the episode is reported once for the server.
        if (!server_.outOfDescriptors_.exchange(true))
            LogFormat("Out of descriptors on port %s: accepting waits for them", server_.port_.c_str());
        // No interest, but still registered: OnDeadline later restores PollRead under the same id.
        // Each loop keeps its own delay, as backoff_ belongs to the slot.
        loop_.Rewatch(id_, listener_, 0);
        loop_.SetDeadline(id_, platform::SteadyNowMs() + backoff_.NextDelayMs());
    }

    TSynTcpServer& server_;
    TEventLoop& loop_;
    platform::SocketHandle listener_;
    std::uint64_t id_ = 0;
    TAcceptBackoff backoff_;
};

// ------------------------------------------------- TSynTcpServer: properties

TSynTcpServer::TSynTcpServer() : maxConnections_(DefaultMaxConnections()), pool_(PoolThreads) {
    roster_.SetCaps(maxConnections_.load(), maxPerPeer_.load());
}

TSynTcpServer::~TSynTcpServer() {
    Shutdown();
}

int TSynTcpServer::DefaultMaxConnections() {
    // Computed once, at the first call. A limit of 1024 gives 960 connections; a limit of 70 would
    // leave 6 and is lifted to 16.
    static const int limit = std::max(platform::RaiseDescriptorLimit() - DescriptorReserve, 16);
    return limit;
}

void TSynTcpServer::SetMaxConnections(int n) {
    maxConnections_.store(n);
    roster_.SetCaps(n, maxPerPeer_.load());
}

void TSynTcpServer::SetMaxConnectionsPerPeer(int n) {
    maxPerPeer_.store(n);
    roster_.SetCaps(maxConnections_.load(), n);
}

void TSynTcpServer::SetPort(const std::string& port) {
    // The port is read on the loops' threads when a slot backs off, so accepting has to stop
    // before the string changes.
    SetActive(false);
    port_ = port;
}

void TSynTcpServer::SetLocalAddress(const std::string& address) {
    SetActive(false);
    localAddress_ = address;
}

int TSynTcpServer::ServingThreadCount() const {
    return static_cast<int>(loops_.size() + pool_.ThreadCount());
}

void TSynTcpServer::SetActive(bool value) {
    if (value == active_.load()) return;
    if (value)
        StartListening();
    else
        StopListening();
}

void TSynTcpServer::StartLoops() {
    // StopListening leaves the loops running for the live connections, so a later activation finds
    // them here and reuses them.
    if (!loops_.empty()) return;
    const std::size_t count = LoopsForThisMachine();
    for (std::size_t i = 0; i < count; ++i) {
        auto loop = std::make_unique<TEventLoop>();
        if (!loop->Start()) throw ESynapseError("No event loop for the server");
        loops_.push_back(std::move(loop));
    }
}

void TSynTcpServer::StartListening() {
    if (port_.empty()) throw ESynapseError("Missing server Port");
    // After Shutdown the server stays inactive for good, without an error.
    if (shutDown_) return;
    StartLoops();
    auto listener = std::make_unique<platform::TcpSocket>();
    // The new socket is still local, so a failure closes it on return and the server stays
    // inactive; the reason is in listenError_.
    if (!OpenListener(*listener)) return;
    listener_ = std::move(listener);
    const platform::SocketHandle handle = listener_->Handle();
    slots_.clear();
    for (auto& loop : loops_) slots_.push_back(std::make_unique<ListenerSlot>(*this, *loop, handle));
    OnEveryLoop([this](TEventLoop&, std::size_t index) { slots_[index]->Watch(); });
    active_.store(true);
}

void TSynTcpServer::StopListening() {
    active_.store(false);
    // Once this returns, no loop watches the listener or uses its slot. Only then may the slots be
    // destroyed and the socket closed.
    OnEveryLoop([this](TEventLoop&, std::size_t index) { slots_[index]->Unwatch(); });
    slots_.clear();
    listener_.reset();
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
    // Several loops can wake for one connection; with a blocking socket, those that come too late
    // would hang in accept and stall their connections.
    if (!platform::SetNonBlocking(listener.Handle())) {
        listenError_ = "the socket cannot wait without blocking";
        return false;
    }
    // Read back from the socket, since port "0" lets the system choose one.
    listeningPort_.store(listener.LocalPort());
    return true;
}

// Waits for every loop, so a call from a loop's own thread would wait for itself. The wait also
// keeps `task` alive for the posted jobs that refer to it. Each promise is shared, so it outlives
// set_value even when the waiter has already moved on.
void TSynTcpServer::OnEveryLoop(const std::function<void(TEventLoop& loop, std::size_t index)>& task) {
    std::vector<std::future<void>> done;
    for (std::size_t i = 0; i < loops_.size(); ++i) {
        auto ran = std::make_shared<std::promise<void>>();
        done.push_back(ran->get_future());
        TEventLoop& loop = *loops_[i];
        loop.Post([&task, &loop, i, ran] {
            task(loop, i);
            ran->set_value();
        });
    }
    for (auto& each : done) each.wait();
}

// ------------------------------------------------ TSynTcpServer: accepting

void TSynTcpServer::Accepted(TEventLoop& loop, platform::SocketHandle socket, const std::string& peerAddress) {
    // Peers the filter refuses never take a place from connected ones.
    if (!AdmitPeer(peerAddress)) {
        platform::TcpSocket::CloseHandle(socket);
        return;
    }
    // The eviction comes from another loop's accept as often as from this
    // one's: it is posted, and finds the connection by its id.
    auto id = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The roster needs this callback before the connection exists, so it holds a shared id that is
    // filled in after Adopt. A connection that is gone by the time the job runs is not found, and
    // nothing happens.
    auto evict = [&loop, id] {
        loop.Post([&loop, id] {
            if (auto* connection = dynamic_cast<TSynTcpSrvConnection*>(loop.Find(id->load()))) connection->OnEvicted();
        });
    };
    std::unique_ptr<TConnectionRoster::Place> place;
    const TConnectionRoster::Admission admission = roster_.Admit(peerAddress, std::move(evict), place);
    if (admission != TConnectionRoster::Admission::Admitted) {
        // The peer's answer must go out before the socket is closed in the next step.
        RefuseConnection(socket, peerAddress, admission == TConnectionRoster::Admission::PeerFull);
        platform::TcpSocket::CloseHandle(socket);
        return;
    }
    std::unique_ptr<TSynTcpSrvConnection> connection = CreateConnection(loop, socket, peerAddress, std::move(place));
    if (!connection) {
        platform::TcpSocket::CloseHandle(socket);
        return;
    }
    // Adopt takes the ownership away, so the reference is taken first. The id is stored before
    // Start, which may already need it.
    TSynTcpSrvConnection& started = *connection;
    id->store(loop.Adopt(std::move(connection)));
    if (!started.Start(id->load())) loop.Release(id->load());
}

// Runs on the loops' threads, so OnAdmitPeer may be called by several at once. A standard
// exception from it counts as a refusal.
bool TSynTcpServer::AdmitPeer(const std::string& peerAddress) {
    try {
        return !OnAdmitPeer || OnAdmitPeer(peerAddress);
    } catch (const std::exception&) {
        return false;
    }
}

std::unique_ptr<TSynTcpSrvConnection> TSynTcpServer::CreateConnection(TEventLoop&, platform::SocketHandle,
                                                                      const std::string&,
                                                                      std::unique_ptr<TConnectionRoster::Place>) {
    return nullptr;
}

void TSynTcpServer::RefuseConnection(platform::SocketHandle, const std::string&, bool) {}

// --------------------------------------------------- TSynTcpServer: the end

void TSynTcpServer::Shutdown() {
    // A derived destructor has normally done the work by now; the call from the base destructor
    // then returns here.
    if (shutDown_) return;
    SetActive(false);  // no new connection arrives after this
    shutDown_ = true;
    // Running handlers finish and hand their answers to the loops, which
    // still run.
    pool_.Finish();
    for (auto& loop : loops_) loop->Stop();
    // The connections close with their loops.
    loops_.clear();
}
