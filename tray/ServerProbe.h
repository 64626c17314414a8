#pragma once
// One HTTP request to the server, on a thread of its own so that the GUI thread
// never waits for it: whether the server answers at all.

#include <atomic>
#include <string>
#include <thread>

class ServerProbe {
public:
    // Sends "HEAD /" to host:port at once; an answer must begin within
    // timeoutMs.
    ServerProbe(std::string host, std::string port, int timeoutMs);
    // Waits for the request to end. The server is ended before its probe, so
    // the connection breaks at once.
    ~ServerProbe();
    ServerProbe(const ServerProbe&) = delete;
    ServerProbe& operator=(const ServerProbe&) = delete;

    bool Done() const { return done_.load(); }
    // Once Done: whether an HTTP answer came. Any status counts, a refusal
    // too: it is the server talking.
    bool Answered() const { return answered_.load(); }

    // The request itself, on the caller's thread.
    static bool Ask(const std::string& host, const std::string& port, int timeoutMs);

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> answered_{false};
    std::thread request_;
};
