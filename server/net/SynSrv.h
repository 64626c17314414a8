#pragma once
// Generic TCP server: one listener thread, one worker thread per live
// connection, a pool of parked workers for reuse, and a line mode that hands
// each received text line to OnCommand.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "common/Exceptions.h"
#include "platform/TcpSocket.h"

// Error of the socket layer raised to callers of the server ("Missing server Port").
VIREON_DECLARE_ERROR(ESynapseError, Exception);

class TSynTcpServer;
class TSynTcpSrvConnection;

using TCommandHandler = std::function<void(TSynTcpSrvConnection& connection, const std::string& command)>;
using TSynTcpConnectionHandler = std::function<void(TSynTcpSrvConnection& connection)>;
// Creates the object for each accepted socket.
using TConnectionFactory = std::function<std::unique_ptr<TSynTcpSrvConnection>(TSynTcpServer& server)>;

// A thread that runs its routine once. It is created suspended and runs after
// Start(). An error the routine raises ends the thread silently.
// Destroying the object waits for the body to end; a thread handed to
// StartFree releases itself when its body ends instead.
class TSynThread {
public:
    using TRoutine = std::function<void()>;

    explicit TSynThread(TRoutine routine);
    ~TSynThread();
    TSynThread(const TSynThread&) = delete;
    TSynThread& operator=(const TSynThread&) = delete;

    void Start();
    std::thread::id ThreadID() const { return id_; }
    bool Finished() const { return finished_.load(); }

    // Starts the thread, which then owns itself.
    static void StartFree(std::unique_ptr<TSynThread> thread);

private:
    void Body();

    TRoutine routine_;
    std::binary_semaphore gate_{0};  // released by Start (or by a destructor that cancels)
    bool started_ = false;           // touched only by the owning side
    bool cancelled_ = false;         // written before the gate opens
    bool freeOnTerminate_ = false;   // written before the gate opens
    std::atomic<bool> finished_{false};
    std::thread thread_;
    std::thread::id id_;
};

// The record of one pooled worker thread. It is shared by the thread (for its
// whole life) and, while the worker is parked, by the server's IdleWorkers.
struct TExecLoop {
    std::function<void()> Work;                              // next work; empty while idle
    std::function<void(std::shared_ptr<TExecLoop>)> OnDone;  // called after each piece of work
    std::thread::id Thread;                                  // the worker thread

    // Wake-up of a parked worker; Woken is set before the notify, so a
    // wake-up that comes before the worker sleeps is not lost.
    std::mutex Lock;
    std::condition_variable Wake;
    bool Woken = false;
};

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
    // The worker thread serving this connection; a default id when none.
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
    // which closes the socket and may release this object. An override must
    // end by calling the base.
    virtual void Run();
    // Ends the connection. Called on the worker it only clears Connected (the
    // line loop ends after the current handler returns); from any other thread
    // it also closes the socket, so that a pending read fails at once.
    void Stop();

private:
    friend class TSynTcpServer;
    void Serve();
    void Finish();

    TSynTcpServer* server_;
    platform::TcpSocket socket_;
    std::atomic<std::thread::id> threadId_{};
    std::atomic<bool> connected_{false};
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
    // True starts the listener thread (raises ESynapseError "Missing server
    // Port" without a port); false stops listening and waits for the listener.
    // Live connections are not touched.
    virtual void SetActive(bool value);

    int LineTimeout() const { return lineTimeout_.load(); }
    void SetLineTimeout(int ms) { lineTimeout_.store(ms); }
    int SpareThreads() const { return spareThreads_.load(); }
    // A negative value is stored as 0; parked workers beyond the new limit end,
    // the most recently parked first.
    void SetSpareThreads(int n);

    // Set these before activation.
    TCommandHandler OnCommand;
    TSynTcpConnectionHandler OnConnectionExecute, OnSendInvite;
    TConnectionFactory ConnectionClass;

    // The bound port while listening, 0 otherwise.
    int ListeningPort() const { return listeningPort_.load(); }
    int IdleWorkerCount() const;
    int ConnectionCount() const;
    // Worker threads that have not yet ended: serving, parked or finishing.
    int WorkerThreadCount() const;

protected:
    // The destruction steps: deactivate (through the virtual SetActive), stop
    // every connection and wait for its worker, end the idle workers, wait
    // until no worker touches this server. Idempotent. A derived server calls
    // it first in its own destructor, so that no worker runs the derived
    // server's code while the derived members are destroyed.
    void Shutdown();

private:
    friend class TSynTcpSrvConnection;

    void ListenLoop();
    void AcceptConnection(platform::SocketHandle handle, const std::string& peerAddress, int peerPort);
    void StartWorker(TSynTcpSrvConnection& connection);
    void ParkWorker(std::shared_ptr<TExecLoop> record);
    static void WorkerLoop(const std::shared_ptr<TExecLoop>& record);
    void WorkerStarted();
    void WorkerEnded();
    std::unique_ptr<TSynTcpSrvConnection> TakeConnection(TSynTcpSrvConnection* connection);
    static void ReleaseConnection(std::unique_ptr<TSynTcpSrvConnection> connection);

    std::string port_, localAddress_;
    std::atomic<bool> active_{false};
    std::atomic<int> spareThreads_{3};
    std::atomic<int> lineTimeout_{120000};
    std::atomic<int> listeningPort_{0};
    std::atomic<bool> destroying_{false};
    std::unique_ptr<TSynThread> listenThread_;

    // The two locks below are never held together, nor while a thread runs
    // work, sleeps or is waited for.
    mutable std::mutex connectionsLock_;
    std::vector<std::unique_ptr<TSynTcpSrvConnection>> connections_;  // oldest first
    mutable std::mutex idleLock_;
    std::vector<std::shared_ptr<TExecLoop>> idleWorkers_;  // most recently parked last

    // Count of worker threads that may still touch this server; the
    // destruction waits for it to reach 0.
    mutable std::mutex workersLock_;
    std::condition_variable workersDone_;
    int workerThreads_ = 0;
};
