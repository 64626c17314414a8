#pragma once
// THttpConnection: one HTTP connection on its event loop. It moves bytes
// between the socket and its THttpPipeline, runs a handler that may wait on
// the server's work pool, and keeps the time limits: a request's head within
// the head time from its first byte, every wait for the peer (the next
// request, the next bytes, room to send) within the line time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/SocketIo.h"
#include "server/net/HttpPipeline.h"
#include "server/net/SynSrv.h"

class TSynHttpServer;

class THttpConnection final : public TSynTcpSrvConnection {
public:
    THttpConnection(TSynHttpServer& server, TEventLoop& loop, platform::SocketHandle socket, std::string peerAddress,
                    std::unique_ptr<TConnectionRoster::Place> place);

    bool Start(std::uint64_t id) override;
    void OnReady(const platform::PollEvent& event) override;
    void OnDeadline() override;

private:
    enum class Flow { Again, Stop };

    // Takes the pipeline as far as it goes without waiting.
    void Drive();
    Flow Step(THttpPipeline::Next next);
    Flow Send();
    Flow SendFile();
    // What a send's result means for the connection.
    Flow Sent(const platform::IoResult& result);
    Flow RunAside();
    // Waits, hearing nothing of the socket, until the body's next bytes are made.
    Flow Pause();
    void BodyReady();
    // One receive; false when the connection ended.
    bool Receive();
    // Waits for the next bytes of a request, within its limits.
    void AwaitRequest();
    void Answered(THttpPipeline::Aside answered, bool failed);

    TSynHttpServer& server_;
    THttpPipeline pipeline_;
    int lineTimeoutMs_;
    int headTimeoutMs_;
    std::int64_t waitingSince_ = 0;  // for the next request
    std::int64_t headStart_ = 0;     // its first byte
    std::int64_t lastInput_ = 0;
    // What the connection waited for last: the next request (since
    // waitingSince_), more of it (since headStart_), or its answer.
    enum class Waiting { Nothing, Request, Bytes, Answer } lastPhase_ = Waiting::Nothing;
    bool answering_ = false;       // the handler runs on the work pool
    bool paused_ = false;          // the body's next bytes are in the making
    std::function<void()> aside_;  // the job for the work pool, once the turn's log is out
    int sends_ = 0;                // in this turn
};
