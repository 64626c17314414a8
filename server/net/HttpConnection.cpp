#include "server/net/HttpConnection.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "platform/Deadline.h"
#include "platform/SocketIo.h"
#include "server/net/SynHttpServer.h"
#include "server/net/udebug.h"

namespace {

constexpr std::size_t ReceiveChunk = 65536;
// Sends in one turn of the loop: the peer of a large body that takes bytes
// as fast as they come does not keep the loop from the other connections.
constexpr int SendsPerTurn = 16;

THttpPipeline::Hooks HooksOf(TSynHttpServer& server) {
    THttpPipeline::Hooks hooks;
    hooks.onExpect = [&server](THttpRequest& request, bool& bnContinue) {
        if (server.OnExpect) server.OnExpect(server, request, bnContinue);
    };
    hooks.mayWait = [&server](const THttpRequest& request) { return server.MayWait(request); };
    hooks.handle = [&server](std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) {
        server.DoHttpGet(request, response);
    };
    return hooks;
}

char* ReceiveBuffer() {
    // One per loop thread: a connection keeps only the bytes it has not used.
    thread_local std::unique_ptr<char[]> buffer(new char[ReceiveChunk]);
    return buffer.get();
}

}  // namespace

THttpConnection::THttpConnection(TSynHttpServer& server, TEventLoop& loop, platform::SocketHandle socket,
                                 std::string peerAddress, std::unique_ptr<TConnectionRoster::Place> place)
    : TSynTcpSrvConnection(loop, socket, std::move(place)),
      server_(server),
      pipeline_(HooksOf(server), std::move(peerAddress)),
      lineTimeoutMs_(server.LineTimeout()),
      headTimeoutMs_(server.HeadTimeout()) {
    pipeline_.SetSendsFiles(true);
}

bool THttpConnection::Start(std::uint64_t id) {
    TSynTcpSrvConnection::Start(id);
    TEventLoop& loop = loop_;
    pipeline_.SetBodyWake([&loop, id] {
        // The connection may be gone by the time the loop runs this.
        loop.Post([&loop, id] {
            if (auto* connection = dynamic_cast<THttpConnection*>(loop.Find(id))) connection->BodyReady();
        });
    });
    // A client sends its request with the connection, so it is usually here
    // already: read at once, and watch the socket only when it has to wait.
    if (Receive()) Drive();
    return true;
}

void THttpConnection::OnReady(const platform::PollEvent& event) {
    if (paused_) {
        // The peer went away meanwhile: the next send finds the end.
        if (event.failed) Unwatch();
        return;
    }
    if (lastPhase_ == Waiting::Answer && answering_) {
        // The peer went away while its answer is being made: stop hearing
        // of it; the answer's send will find the end.
        if (event.failed) Unwatch();
        return;
    }
    if (lastPhase_ != Waiting::Answer && (event.readable || event.failed) && !Receive()) return;
    Drive();
}

void THttpConnection::OnDeadline() {
    TLogBatch log;
    pipeline_.GiveUp();
    End();
}

bool THttpConnection::Receive() {
    char* buffer = ReceiveBuffer();
    const platform::IoResult result = platform::ReceiveSome(socket_, buffer, ReceiveChunk);
    switch (result.status) {
    case platform::IoStatus::Done:
        pipeline_.Received(std::string_view(buffer, result.bytes));
        lastInput_ = platform::SteadyNowMs();
        return true;
    case platform::IoStatus::Closed: pipeline_.ReceivedEnd(); return true;
    case platform::IoStatus::WouldBlock: return true;
    default: End(); return false;
    }
}

void THttpConnection::Drive() {
    // The messages of this turn leave together; those of a request that runs
    // aside go before the handler logs its own.
    TLogBatch log;
    sends_ = 0;
    while (Step(pipeline_.Advance()) == Flow::Again) {}
    std::function<void()> aside = std::move(aside_);
    if (!aside) return;
    FlushLogBatch();
    if (!server_.RunAside(std::move(aside))) End();
}

THttpConnection::Flow THttpConnection::Step(THttpPipeline::Next next) {
    switch (next) {
    case THttpPipeline::Next::Read: AwaitRequest(); return Flow::Stop;
    case THttpPipeline::Next::Send: return Send();
    case THttpPipeline::Next::SendFile: return SendFile();
    case THttpPipeline::Next::RunAside: return RunAside();
    case THttpPipeline::Next::Waiting: return Flow::Stop;
    case THttpPipeline::Next::Paused: return Pause();
    case THttpPipeline::Next::Close: End(); return Flow::Stop;
    }
    return Flow::Stop;
}

THttpConnection::Flow THttpConnection::Sent(const platform::IoResult& result) {
    switch (result.status) {
    case platform::IoStatus::Done:
        if (++sends_ < SendsPerTurn) return Flow::Again;
        [[fallthrough]];  // the others' turn: the loop says when to go on
    case platform::IoStatus::WouldBlock:
        lastPhase_ = Waiting::Answer;
        if (!place_->SetAnswering()) {
            End();
            return Flow::Stop;
        }
        Want(platform::PollWrite);
        SetDeadline(lineTimeoutMs_ > 0 ? platform::SteadyNowMs() + lineTimeoutMs_ : 0);
        return Flow::Stop;
    default: End(); return Flow::Stop;
    }
}

THttpConnection::Flow THttpConnection::Send() {
    FlushLogBatch();
    const std::string_view output = pipeline_.Output();
    const platform::IoResult result = platform::SendSome(socket_, output.data(), output.size());
    if (result.status == platform::IoStatus::Done) pipeline_.Sent(result.bytes);
    return Sent(result);
}

THttpConnection::Flow THttpConnection::SendFile() {
    FlushLogBatch();
    const platform::IoResult result = platform::SendFileSome(socket_, *pipeline_.File(), pipeline_.FileRemaining());
    if (result.status == platform::IoStatus::Unsupported) {
        pipeline_.SetSendsFiles(false);
        return Flow::Again;
    }
    if (result.status == platform::IoStatus::Done) pipeline_.FileSent(static_cast<std::int64_t>(result.bytes));
    return Sent(result);
}

THttpConnection::Flow THttpConnection::RunAside() {
    lastPhase_ = Waiting::Answer;
    answering_ = true;
    if (!place_->SetAnswering()) {
        End();
        return Flow::Stop;
    }
    Want(0);
    SetDeadline(0);
    auto job = std::make_shared<THttpPipeline::Aside>(pipeline_.TakeAside());
    TEventLoop& loop = loop_;
    const std::uint64_t id = id_;
    TSynHttpServer& server = server_;
    aside_ = [job, &loop, id, &server] {
        bool failed = false;
        {
            TLogBatch log;
            try {
                server.DoHttpGet(job->request, job->response);
            } catch (...) {
                failed = true;  // the connection ends without an answer
            }
        }
        loop.Post([job, &loop, id, failed] {
            if (auto* connection = dynamic_cast<THttpConnection*>(loop.Find(id)))
                connection->Answered(std::move(*job), failed);
        });
    };
    return Flow::Stop;
}

THttpConnection::Flow THttpConnection::Pause() {
    paused_ = true;
    Want(0);
    return Flow::Stop;
}

void THttpConnection::BodyReady() {
    paused_ = false;
    Drive();
}

void THttpConnection::Answered(THttpPipeline::Aside answered, bool failed) {
    answering_ = false;
    pipeline_.Answer(std::move(answered), failed);
    Drive();
}

void THttpConnection::AwaitRequest() {
    const std::int64_t now = platform::SteadyNowMs();
    const THttpPipeline::Phase phase = pipeline_.CurrentPhase();
    std::int64_t since = 0, deadline = 0;
    if (phase == THttpPipeline::Phase::Idle) {
        if (lastPhase_ != Waiting::Request) waitingSince_ = now;
        lastPhase_ = Waiting::Request;
        since = waitingSince_;
        if (lineTimeoutMs_ > 0) deadline = waitingSince_ + lineTimeoutMs_;
    } else {
        // The head's time counts from its first byte.
        if (lastPhase_ != Waiting::Bytes) headStart_ = now;
        lastPhase_ = Waiting::Bytes;
        since = headStart_;
        if (lineTimeoutMs_ > 0) deadline = std::max(lastInput_, headStart_) + lineTimeoutMs_;
        if (phase == THttpPipeline::Phase::Head && headTimeoutMs_ >= 0) {
            const std::int64_t headDeadline = headStart_ + headTimeoutMs_;
            deadline = deadline == 0 ? headDeadline : std::min(deadline, headDeadline);
        }
    }
    if (!place_->SetWaiting(since, pipeline_.BytesOfNextRequest())) {
        End();
        return;
    }
    Want(platform::PollRead);
    SetDeadline(deadline);
}
