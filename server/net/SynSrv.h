#pragma once
// Generic TCP server: one listener thread, one worker thread per live
// connection, a pool of parked workers for reuse, and a line mode that hands
// each received text line to OnCommand.
//
// Resources stay bounded: at most MaxConnections connections are open. At
// the cap a newcomer takes the place of the connection that has waited
// longest for the first byte of its next message (AwaitInput); when none
// waits, the newcomer is refused (RefuseConnection) and closed. Workers run
// on small stacks, an accept that fails for want of descriptors backs off,
// and a send that makes no progress within LineTimeout fails.
//
// Ownership: the server owns every connection and every worker thread. A
// worker serves one connection at a time; when the connection's Run returns,
// the worker hands it back and the server destroys it there, outside of every
// member of the connection. A worker that ends hands its own record back too;
// the next worker to end (or the server's destruction) joins its thread and
// destroys the record, so no object ever destroys itself.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Exceptions.h"
#include "platform/TcpSocket.h"
#include "server/net/AcceptBackoff.h"

// Error of the socket layer raised to callers of the server ("Missing server Port").
VIREON_DECLARE_ERROR(ESynapseError, Exception);

class TSynTcpServer;
class TSynTcpSrvConnection;

using TCommandHandler = std::function<void(TSynTcpSrvConnection& connection, const std::string& command)>;
using TSynTcpConnectionHandler = std::function<void(TSynTcpSrvConnection& connection)>;
// Creates the object for each accepted socket.
using TConnectionFactory = std::function<std::unique_ptr<TSynTcpSrvConnection>(TSynTcpServer& server)>;
// Asked on the listener thread for each accepted peer (its address as text)
// before anything is read from it; false closes the connection at once.
using TPeerAdmission = std::function<bool(const std::string& peerAddress)>;

class TSynTcpSrvConnection {
public:
    // Created by the server's ConnectionClass for one accepted socket; copies
    // the server's OnCommand and LineTimeout.
    explicit TSynTcpSrvConnection(TSynTcpServer& server);
    virtual ~TSynTcpSrvConnection();
    TSynTcpSrvConnection(const TSynTcpSrvConnection&) = delete;
    TSynTcpSrvConnection& operator=(const TSynTcpSrvConnection&) = delete;

    platform::TcpSocket& Socket() { return socket_; }
    TSynTcpServer* Server() const { return server_; }
    bool Connected() const { return connected_.load(); }
    // The worker thread serving this connection; a default id until a worker
    // runs it.
    std::thread::id ThreadID() const { return threadId_.load(); }

    TCommandHandler OnCommand;
    int LineTimeout = 120000;

    // Gives the accepted handle to Socket and marks the connection connected.
    // A derived connection may refuse by returning false (before calling the
    // base, so that the handle stays the caller's to close).
    virtual bool Attach(platform::SocketHandle handle, const std::string& peerAddress, int peerPort);
    // Hands Run to a worker thread of the server.
    void Start();
    // The connection's life on its worker thread; ends with the clean-up,
    // which closes the socket. The server destroys the object once Run has
    // returned (also when it raises). An override must end by calling the
    // base.
    virtual void Run();
    // Ends the connection. Called on the worker it only clears Connected (the
    // line loop ends after the current handler returns); from any other thread
    // it also closes the socket, so that a pending read fails at once.
    void Stop();
    // On the worker: waits up to `timeoutMs` for the first byte of the next
    // message. Meanwhile the connection counts as idle, and a server at its
    // cap may end it for a newcomer. False when nothing came (time-out, the
    // peer's close, Stop, eviction).
    bool AwaitInput(int timeoutMs);

private:
    friend class TSynTcpServer;
    void Serve();
    // The idle mark: when the connection began to wait (steady ms), or one of
    // these two.
    static constexpr std::int64_t Busy = 0, Evicted = -1;
    // Idle from now on; false when evicted already.
    bool MarkIdle();
    // Busy from now on; false when evicted meanwhile.
    bool MarkBusy();
    // From another thread, while the server's lock keeps the connection
    // alive: ends an idle connection; false when it is no longer idle.
    bool Evict();
    std::int64_t IdleSince() const { return idleSince_.load(); }

    TSynTcpServer* server_;
    platform::TcpSocket socket_;
    std::atomic<std::thread::id> threadId_{};
    std::atomic<bool> connected_{false};
    std::atomic<std::int64_t> idleSince_{Busy};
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
    // True opens the listening socket and starts the listener thread (raises
    // ESynapseError "Missing server Port" without a port). A socket that
    // cannot listen (port taken, address unknown) leaves the server inactive
    // with the reason in ListenError. False closes the listening socket,
    // which wakes the listener at once, and waits for it. Live connections
    // are not touched.
    virtual void SetActive(bool value);
    // Why the last activation could not listen; empty when it could.
    std::string ListenError() const { return listenError_; }

    // Also the longest a send may go without progress; a connection takes
    // the value it has when the connection is accepted.
    int LineTimeout() const { return lineTimeout_.load(); }
    void SetLineTimeout(int ms) { lineTimeout_.store(ms); }
    // Open connections at most (DefaultMaxConnections unless set); 0 or less
    // lifts the cap. Counts from the next accepted connection on.
    int MaxConnections() const { return maxConnections_.load(); }
    void SetMaxConnections(int n) { maxConnections_.store(n); }
    // 256: every connection may hold a worker thread, its socket and an open
    // file, so 256 of them stay well within the 1024 descriptors a process
    // gets by default and within a few MiB of touched stack.
    static constexpr int DefaultMaxConnections = 256;
    int SpareThreads() const { return spareThreads_.load(); }
    // A negative value is stored as 0; parked workers beyond the new limit end,
    // the most recently parked first.
    void SetSpareThreads(int n);

    // Set these before activation.
    TCommandHandler OnCommand;
    TSynTcpConnectionHandler OnConnectionExecute, OnSendInvite;
    TConnectionFactory ConnectionClass;
    TPeerAdmission OnAdmitPeer;  // without it every peer is admitted

    // The bound port while listening, 0 otherwise.
    int ListeningPort() const { return listeningPort_.load(); }
    int IdleWorkerCount() const;
    int ConnectionCount() const;
    // Worker threads that have not yet ended: serving, parked or finishing.
    int WorkerThreadCount() const;

protected:
    // Answers a connection that finds the server full before the server
    // closes it; from the listener thread, so it must not wait on the peer.
    // The base sends nothing.
    virtual void RefuseConnection(platform::TcpSocket& socket);
    // The destruction steps: deactivate (through the virtual SetActive), stop
    // every connection, end the idle workers, wait until every worker has
    // ended. Idempotent. A derived server calls it first in its own
    // destructor, so that no worker runs the derived server's code while the
    // derived members are destroyed.
    void Shutdown();

private:
    friend class TSynTcpSrvConnection;
    struct Worker;

    void StartListening();
    void StopListening();
    // The listener thread.
    void ListenLoop();
    bool OpenListener(platform::TcpSocket& listener);
    void AcceptLoop(platform::TcpSocket& listener);
    void WaitForDeactivation();
    // Closes the handle of a peer that OnAdmitPeer refuses.
    bool AdmitPeer(platform::SocketHandle handle, const std::string& peerAddress);
    // After an accept that failed for want of descriptors: waits, longer
    // with each failure in a row, unless deactivation comes first.
    void BackOff(TAcceptBackoff& backoff);
    // At the cap, makes room by evicting the connection idle longest, or
    // refuses the newcomer: false when `handle` has been refused and closed.
    bool MakeRoomFor(platform::SocketHandle handle);
    // Evicts the connection idle longest; false when none is idle. The caller
    // holds lock_.
    bool EvictOldestIdle();
    int LiveConnections() const;  // the caller holds lock_
    void Refuse(platform::SocketHandle handle);
    void AcceptConnection(platform::SocketHandle handle, const std::string& peerAddress, int peerPort);
    // Adds an attached connection and hands it to a worker; without a worker
    // thread for it the connection is destroyed.
    void StartConnection(std::unique_ptr<TSynTcpSrvConnection> connection);
    void StartWorker(TSynTcpSrvConnection& connection);

    // A worker thread's life and its steps.
    void WorkerLoop(Worker& self, TSynTcpSrvConnection* first);
    bool ServeConnection(TSynTcpSrvConnection& connection);
    void RetireConnection(TSynTcpSrvConnection& connection);
    TSynTcpSrvConnection* ParkWorker(Worker& self);
    void EndWorker(Worker& self);
    // Wakes the parked workers beyond `keep` without work, so that they end.
    // The caller holds lock_.
    void EndIdleWorkers(std::size_t keep);

    std::string port_, localAddress_, listenError_;
    std::atomic<bool> active_{false};
    std::atomic<int> spareThreads_{3};
    std::atomic<int> lineTimeout_{120000};
    std::atomic<int> maxConnections_{DefaultMaxConnections};
    std::atomic<int> listeningPort_{0};

    // The listener of the current activation, open before its thread starts.
    // The close by deactivation takes listenLock_; deactivated_ wakes a
    // listener thread whose socket failed and waits for the end of its
    // activation.
    std::mutex listenLock_;
    std::condition_variable deactivated_;
    std::unique_ptr<platform::TcpSocket> listener_;
    std::thread listenThread_;

    // The bookkeeping of connections and workers. Never held while a thread
    // runs a connection, destroys one or joins a thread.
    mutable std::mutex lock_;
    bool destroying_ = false;
    std::vector<std::unique_ptr<TSynTcpSrvConnection>> connections_;  // oldest first
    std::vector<std::unique_ptr<Worker>> workers_;                    // every worker that has not ended
    std::vector<Worker*> idleWorkers_;                                // most recently parked last
    std::unique_ptr<Worker> endedWorker_;  // the last worker that ended; its thread is joined later
    std::condition_variable workersEnded_;
};
