#include "server/search/ProcessCommunicator.h"

namespace {

// A window title as read into the fixed title buffer.
std::string TitleOf(platform::WindowHandle Window) {
    std::string title = platform::WindowTitle(Window);
    if (title.size() > WindowTextBuffer - 1) title.resize(WindowTextBuffer - 1);
    return title;
}

}  // namespace

TCommunicator::TCommunicator() {
    Window_ = std::make_unique<platform::MessageWindow>(
        RPC_WINDOW_CLASS, [this](const platform::WindowMessage& Message) { return WndProc(Message); });
    Handle_ = Window_->Handle();
    WindowClassName_ = Window_->ClassName().substr(0, WindowTextBuffer - 1);
    // The window starts with an empty title, the one of an endpoint without a
    // name: writing it again would cost a second record on Linux.
}

TCommunicator::~TCommunicator() {
    Window_.reset();
    Pending_.clear();
}

void TCommunicator::SetName(const std::string& Value) {
    Name_ = Value;
    if (Window_) Window_->SetTitle(Value);
}

bool TCommunicator::PeerExists(const std::string& WindowName) const {
    platform::WindowHandle peer = platform::FindTopWindow(WindowClassName_, WindowName);
    return peer != 0 && platform::WindowExists(peer);
}

bool TCommunicator::SendBuffer(const std::string& WindowName, const void* Data, std::int32_t Size) {
    if (WindowName.empty()) return false;
    // A negative size or missing bytes cannot describe a block to copy.
    if (Size < 0 || (Size > 0 && Data == nullptr)) return false;
    platform::WindowHandle peer = platform::FindTopWindow(WindowClassName_, WindowName);
    if (peer == 0 || !platform::WindowExists(peer)) return false;
    platform::CopyData copy{RPC_DATA_TAG, Size > 0 ? Data : nullptr, static_cast<std::uint32_t>(Size)};
    platform::SendResult sent =
        platform::SendWindowMessage(peer, platform::WM_COPYDATA, Handle_, 0, &copy, RPC_SEND_TIMEOUT);
    if (!sent.delivered || sent.result == 0) return false;
    LastPeerProcess_ = sent.receiverProcess;
    return true;
}

bool TCommunicator::SendText(const std::string& WindowName, const std::string& Text) {
    if (Text.empty()) return SendBuffer(WindowName, nullptr, 0);
    // Text is already a byte string in the system code page: the bytes go as they are.
    if (Text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    return SendBuffer(WindowName, Text.data(), static_cast<std::int32_t>(Text.size()));
}

std::intptr_t TCommunicator::WndProc(const platform::WindowMessage& Message) {
    switch (Message.message) {
    case platform::WM_COPYDATA: {
        // Only the process that accepted our latest send may answer; the
        // system vouches for the sending process, and the sending window
        // must be one of that process too.
        auto sender = static_cast<platform::WindowHandle>(Message.wParam);
        if (Message.copyTag == RPC_DATA_TAG && LastPeerProcess_ != 0 && Message.senderProcess == LastPeerProcess_ &&
            platform::WindowProcess(sender) == LastPeerProcess_) {
            // The sender's bytes are valid only during this call: copy them now.
            TPendingCopy copy{sender, {}};
            if (Message.copySize > 0 && Message.copyData != nullptr)
                copy.Bytes.assign(Message.copyData, Message.copyData + Message.copySize);
            Pending_.push_back(std::move(copy));
            Window_->Post(WM_RPC_RECEIVED, 0, 0);
        }
        return 1;
    }
    case WM_RPC_RECEIVED: DeliverPending(); return 0;
    default: return platform::DefaultWindowProcedure(Message);
    }
}

void TCommunicator::DeliverPending() {
    if (Pending_.empty()) return;
    TPendingCopy entry = std::move(Pending_.front());
    Pending_.pop_front();
    if (!OnData) return;
    std::string from = TitleOf(entry.Sender);
    OnData(*this, from, entry.Bytes);
    Delivered_ = true;
}

bool TCommunicator::WaitForAnswer(std::uint32_t Start, std::uint16_t Limit) {
    for (;;) {
        // Peeking also lets messages sent by other processes in: the answer's
        // WM_COPYDATA is handled inside this call.
        if (std::optional<platform::WindowMessage> message = Window_->Peek()) {
            Delivered_ = false;
            Window_->Dispatch(*message);
            if (message->message == WM_RPC_RECEIVED && Delivered_) return true;
        }
        // Unsigned difference: a wrap of the tick counter does no harm.
        const std::uint32_t elapsed = static_cast<std::uint32_t>(platform::TickCount() - Start);
        if (elapsed > Limit) return false;
        // Sleeps until the answer (or any other message) arrives; one
        // millisecond past the limit, so the check above then ends the wait.
        Window_->WaitForMessage(static_cast<int>(Limit - elapsed) + 1);
    }
}

std::string ClientEndpointName(const TCommunicator& Endpoint) {
    std::string name = "T";
    name += std::to_string(platform::CurrentProcessId());
    name += std::to_string(Endpoint.Handle());
    return name;
}
