/*
 * Turns the bytes of one connection into answers, one request at a time. Advance drives it: it
 * hands out pending output and the response body first, then goes on through ReadHead, ReadBody
 * and Dispatch, with reading_ holding the place between calls. Answers and refusals meet in
 * Respond, which fills output_ and body_ for the next rounds of Advance. Setting closeAfterOutput_
 * lets those two run out before the connection ends. The host has to report what it did through
 * Sent, FileSent or Answer, or Advance keeps giving the same step.
 */
#include "server/net/HttpPipeline.h"

#include <exception>
#include <utility>

namespace {

// The most of a stream body read ahead of the peer.
constexpr std::size_t BodyPieceSize = 65536;
// Room for the answers to small requests that stays with the connection.
constexpr std::size_t KeptOutputCapacity = 4096;

}  // namespace

THttpPipeline::THttpPipeline(Hooks hooks, std::string peerAddress)
    : hooks_(std::move(hooks)), peerAddress_(std::move(peerAddress)) {}

void THttpPipeline::Received(std::string_view bytes) {
    input_.append(bytes);
}

THttpPipeline::Next THttpPipeline::Advance() {
    if (aside_) return Next::Waiting;
    // Output() is a view into output_, so the buffer stays untouched until its last byte is
    // reported as sent.
    if (outputSent_ < output_.size()) return Next::Send;
    // A connection that waits keeps no large buffer: thousands may wait.
    if (output_.capacity() > KeptOutputCapacity)
        std::string().swap(output_);
    else
        output_.clear();
    outputSent_ = 0;
    if (body_) {
        // Without a wake function the pause is skipped, and Fill waits for the bytes instead.
        if (bodyWake_ && !body_->Ready(bodyWake_)) return Next::Paused;
        if (sendsFiles_ && body_->FileNext()) return Next::SendFile;
        // A body that fails midway cannot be followed by another answer, so the connection ends
        // after the bytes already gathered.
        if (!body_->Fill(output_, BodyPieceSize)) closeAfterOutput_ = true;
        if (body_->Done()) body_.reset();
        if (!output_.empty()) return Next::Send;
        // The body gave no bytes but is not done: going round again asks anew whether it is ready
        // or has a file next.
        if (body_) return Advance();
    }
    // Tested before TakeRequest, so requests still buffered behind a closing answer are not read.
    if (closeAfterOutput_) return Next::Close;
    return TakeRequest();
}

void THttpPipeline::Sent(std::size_t bytes) {
    // Partial sends add up: with 100 bytes of output, Sent(60) leaves 40 in Output(), and Advance
    // says Send again.
    outputSent_ += bytes;
}

void THttpPipeline::FileSent(std::int64_t bytes) {
    // Valid just after Next::SendFile, while body_ is still set; there is no null check here.
    if (!body_->FileSent(bytes)) closeAfterOutput_ = true;
    if (body_->Done()) body_.reset();
}

THttpPipeline::Next THttpPipeline::TakeRequest() {
    if (reading_ == Reading::Head) return ReadHead();
    if (reading_ == Reading::Body) return ReadBody();
    return Dispatch();
}

void THttpPipeline::GiveUp() {
    // Past the head stage, or with no bytes, there is no partial head to read.
    if (reading_ != Reading::Head || input_.empty()) return;
    THttpRequest request, response;
    // The exchange empties input_, so a second call does nothing. Request and response are locals
    // and go no further.
    platform::StringLineSource partial(std::exchange(input_, std::string()));
    THttpRequestReader(noSource_, interim_, 0).ReadHead(partial, request, response);
}

THttpPipeline::Next THttpPipeline::ReadHead() {
    if (!headScanner_.Ready(input_)) {
        if (!inputEnded_) return Next::Read;
        GiveUp();
        return Next::Close;
    }
    request_ = std::make_unique<THttpRequest>();
    response_ = std::make_unique<THttpRequest>();
    request_->PeerAddress = response_->PeerAddress = peerAddress_;
    reader_ = std::make_unique<THttpRequestReader>(noSource_, interim_, 0, hooks_.onExpect);
    // A head the scanner found whole is read alone; one it gave up on is
    // read as far as there are bytes, for the reader's refusal.
    const std::size_t length = headScanner_.HeadLength() > 0 ? headScanner_.HeadLength() : input_.size();
    platform::StringLineSource head(input_.substr(0, length));
    const THttpRequestReader::Outcome outcome = reader_->ReadHead(head, *request_, *response_);
    // What follows the head stays at the front of input_: the body, and perhaps further requests.
    Consume(length);
    // Taken before the outcome is judged, so that interim bytes stand ahead of a refusal in
    // output_.
    TakeInterim();
    if (EndsHere(outcome)) return Advance();
    reading_ = Reading::Body;
    if (reader_->Framing().kind == THttpBodyFraming::Kind::Chunked) chunkScanner_.emplace(HttpLimits::MaxBodyLength);
    // An interim "100 Continue" goes out before the body is awaited.
    return Advance();
}

bool THttpPipeline::EndsHere(THttpRequestReader::Outcome outcome) {
    if (outcome == THttpRequestReader::Outcome::Refused)
        Refuse();
    else if (outcome == THttpRequestReader::Outcome::Ended)
        closeAfterOutput_ = true;
    else
        return false;
    return true;
}

bool THttpPipeline::BodyBuffered() {
    const THttpBodyFraming& framing = reader_->Framing();
    if (framing.kind == THttpBodyFraming::Kind::Chunked) {
        if (!chunkScanner_->Ready(input_)) return false;
        bodyLength_ = chunkScanner_->Length();
        return true;
    }
    // A request without a body counts as length 0 and is whole at once. With a length of 10 and 14
    // bytes buffered, ReadBody takes 10 and leaves 4 for the next request.
    bodyLength_ = framing.kind == THttpBodyFraming::Kind::Length ? static_cast<std::size_t>(framing.length) : 0;
    return input_.size() >= bodyLength_;
}

THttpPipeline::Next THttpPipeline::ReadBody() {
    // Input that ended inside a body can never become whole, so the connection closes without an
    // answer.
    if (!BodyBuffered()) return inputEnded_ ? Next::Close : Next::Read;
    platform::StringLineSource body(input_.substr(0, bodyLength_));
    const THttpRequestReader::Outcome outcome = reader_->ReadBody(body, *request_, *response_);
    Consume(bodyLength_);
    chunkScanner_.reset();
    if (EndsHere(outcome)) return Advance();
    reading_ = Reading::Ready;
    return Dispatch();
}

THttpPipeline::Next THttpPipeline::Dispatch() {
    // The reading state is made ready for the next head before the handler runs; request_ and
    // response_ stay until they are moved out.
    reading_ = Reading::Head;
    headScanner_ = THttpHeadScanner();
    reader_.reset();
    if (!hooks_.mayWait || hooks_.mayWait(*request_)) {
        aside_ = true;
        return Next::RunAside;
    }
    Aside answered{std::move(request_), std::move(response_)};
    bool failed = false;
    try {
        // The handler gets the pointers by reference and may empty or replace them, which is why
        // Answer checks both for null.
        if (hooks_.handle) hooks_.handle(answered.request, answered.response);
    } catch (...) {
        failed = true;  // the connection ends without an answer
    }
    aside_ = true;
    Answer(std::move(answered), failed);
    return Advance();
}

THttpPipeline::Aside THttpPipeline::TakeAside() {
    return Aside{std::move(request_), std::move(response_)};
}

void THttpPipeline::Answer(Aside answered, bool failed) {
    aside_ = false;
    if (failed || !answered.response) {
        closeAfterOutput_ = true;
        return;
    }
    // Prepare needs a request object, so one that the handler kept is replaced by an empty one.
    if (!answered.request) answered.request = std::make_unique<THttpRequest>();
    Respond(*answered.request, *answered.response);
}

void THttpPipeline::Respond(THttpRequest& request, THttpRequest& response) {
    THttpResponseWriter::Prepared prepared = THttpResponseWriter::Prepare(request, response);
    // Appended, not assigned: an interim answer may already be waiting in output_.
    output_ += prepared.bytes;
    body_ = std::move(prepared.body);
    if (!prepared.keepAlive) closeAfterOutput_ = true;
}

void THttpPipeline::Refuse() {
    // The reader has prepared the refusal; nothing after it is read.
    Respond(*request_, *response_);
    closeAfterOutput_ = true;
    input_.clear();
    request_.reset();
    response_.reset();
    reader_.reset();
}

void THttpPipeline::Consume(std::size_t bytes) {
    input_.erase(0, bytes);
}

void THttpPipeline::TakeInterim() {
    output_ += interim_.Data();
    interim_ = platform::StringSink();
}

THttpPipeline::Phase THttpPipeline::CurrentPhase() const {
    // Answering is tested first, since input_ may already hold bytes of later requests while an
    // answer is on its way.
    if (aside_ || outputSent_ < output_.size() || body_) return Phase::Answering;
    if (reading_ == Reading::Body) return Phase::Body;
    return input_.empty() ? Phase::Idle : Phase::Head;
}
