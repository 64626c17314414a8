#pragma once
// TSynTcpServer: the TCP side of the server. One event loop per core serves
// every connection; a connection waiting for its peer costs no thread, only
// its buffers. The listening socket is watched by every loop, and the loop
// that accepts a connection serves it from then on.
//
// Resources stay bounded: at most MaxConnections connections are open (by
// default what the process's descriptors allow, less a reserve), at most
// MaxConnectionsPerPeer from one address. At the cap a newcomer takes the
// place of the connection whose next request has made the least progress
// (TConnectionRoster); when every connection is busy answering, the newcomer
// is refused (RefuseConnection) and closed. An accept that fails for want of
// descriptors backs off.
//
// Ownership: the server owns its loops, and each loop owns the connections
// it serves; a connection is destroyed on its loop's thread. The work pool
// (for handlers that may wait) ends before the loops, so no answer is handed
// to a loop that has gone.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Exceptions.h"
#include "platform/EventPoller.h"
#include "platform/TcpSocket.h"
#include "server/net/AcceptBackoff.h"
#include "server/net/ConnectionRoster.h"
#include "server/net/EventLoop.h"
#include "server/net/WorkPool.h"

// Error of the socket layer raised to callers of the server ("Missing server Port").
VIREON_DECLARE_ERROR(ESynapseError, Exception);

// Asked on a loop's thread for each accepted peer (its address as text)
// before anything is read from it; false closes the connection at once.
using TPeerAdmission = std::function<bool(const std::string& peerAddress)>;

// A connection of the server: an accepted socket served on one loop.
class TSynTcpSrvConnection : public TEventSource {
public:
    TSynTcpSrvConnection(TEventLoop& loop, platform::SocketHandle socket,
                         std::unique_ptr<TConnectionRoster::Place> place);
    // Closes the socket and gives the place back.
    ~TSynTcpSrvConnection() override;

    // On the loop's thread, once the loop has adopted the connection under
    // `id`. False ends the connection.
    virtual bool Start(std::uint64_t id);
    // The server needs the place: the connection ends now.
    virtual void OnEvicted() { End(); }

protected:
    // Unwatches the socket and has the loop destroy the connection.
    void End();
    // Stops watching the socket (even for its failure) until the next Want.
    void Unwatch();
    // Watches the socket for `interest` (PollRead, PollWrite), when that changes.
    void Want(unsigned interest);
    void SetDeadline(std::int64_t deadlineMs) { loop_.SetDeadline(id_, deadlineMs); }

    TEventLoop& loop_;
    platform::SocketHandle socket_;
    std::unique_ptr<TConnectionRoster::Place> place_;
    std::uint64_t id_ = 0;

private:
    unsigned interest_ = 0;
    bool watched_ = false;
    bool ended_ = false;
};

class TSynTcpServer {
public:
    TSynTcpServer();
    virtual ~TSynTcpServer();  // runs Shutdown()
    TSynTcpServer(const TSynTcpServer&) = delete;
    TSynTcpServer& operator=(const TSynTcpServer&) = delete;

    // Changing either deactivates the server first.
    std::string Port() const { return port_; }
    void SetPort(const std::string& port);
    std::string LocalAddress() const { return localAddress_; }
    void SetLocalAddress(const std::string& address);

    bool Active() const { return active_.load(); }
    // True opens the listening socket and has the loops watch it (raises
    // ESynapseError "Missing server Port" without a port, or when the loops
    // cannot start). A socket that cannot listen (port taken, address
    // unknown) leaves the server inactive with the reason in ListenError.
    // False stops accepting and closes the listening socket; live
    // connections are not touched. Not from a loop's thread.
    virtual void SetActive(bool value);
    // Why the last activation could not listen; empty when it could.
    std::string ListenError() const { return listenError_; }

    // The longest a connection waits for its peer's next line or request,
    // and the longest a send may go without progress; counts for
    // connections accepted from then on.
    int LineTimeout() const { return lineTimeout_.load(); }
    void SetLineTimeout(int ms) { lineTimeout_.store(ms); }
    // Open connections at most; 0 or less lifts the cap. Counts from the next
    // accepted connection on.
    int MaxConnections() const { return maxConnections_.load(); }
    void SetMaxConnections(int n);
    int MaxConnectionsPerPeer() const { return maxPerPeer_.load(); }
    void SetMaxConnectionsPerPeer(int n);
    // What the descriptors allow (the soft limit raised to the hard one at
    // the first call), less a reserve for files, logs and the search channel.
    static int DefaultMaxConnections();
    static constexpr int DefaultMaxConnectionsPerPeer = 128;

    TPeerAdmission OnAdmitPeer;  // set before activation; without it every peer is admitted

    // The bound port while listening, 0 otherwise.
    int ListeningPort() const { return listeningPort_.load(); }
    int ConnectionCount() const { return roster_.Count(); }
    int LoopCount() const { return static_cast<int>(loops_.size()); }
    // Threads that serve connections or run handlers now.
    int ServingThreadCount() const;

protected:
    // Makes the connection for an accepted socket, on `loop`'s thread; null
    // closes the socket.
    virtual std::unique_ptr<TSynTcpSrvConnection> CreateConnection(TEventLoop& loop, platform::SocketHandle socket,
                                                                   const std::string& peerAddress,
                                                                   std::unique_ptr<TConnectionRoster::Place> place);
    // Answers a connection that finds the server (or its own address's
    // share) full before the server closes it; from a loop's thread, so it
    // must not wait on the peer: the socket does not block. The base sends
    // nothing.
    virtual void RefuseConnection(platform::SocketHandle socket, const std::string& peerAddress, bool peerFull);
    // Runs on the work pool; false when it has no thread for the job.
    bool RunAside(std::function<void()> job) { return pool_.Submit(std::move(job)); }
    // The destruction steps: deactivate (through the virtual SetActive), let
    // the running handlers finish, end every connection and the loops.
    // Idempotent. A derived server calls it first in its own destructor.
    void Shutdown();

private:
    class ListenerSlot;

    void StartLoops();
    void StartListening();
    void StopListening();
    bool OpenListener(platform::TcpSocket& listener);
    // On `loop`'s thread, for each accepted peer.
    void Accepted(TEventLoop& loop, platform::SocketHandle socket, const std::string& peerAddress);
    bool AdmitPeer(const std::string& peerAddress);
    // Runs `task` on every loop's thread and waits until all have.
    void OnEveryLoop(const std::function<void(TEventLoop& loop, std::size_t index)>& task);

    std::string port_, localAddress_, listenError_;
    std::atomic<bool> active_{false};
    std::atomic<int> lineTimeout_{120000};
    std::atomic<int> maxConnections_;
    std::atomic<int> maxPerPeer_{DefaultMaxConnectionsPerPeer};
    std::atomic<int> listeningPort_{0};
    bool shutDown_ = false;
    std::atomic<bool> outOfDescriptors_{false};  // from a failed accept to the next that works

    TConnectionRoster roster_;
    TWorkPool pool_;
    std::vector<std::unique_ptr<TEventLoop>> loops_;
    std::unique_ptr<platform::TcpSocket> listener_;
    std::vector<std::unique_ptr<ListenerSlot>> slots_;  // one per loop while listening
};
