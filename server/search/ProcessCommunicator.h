#pragma once
// The endpoint of the window-message channel to the search application. Each
// side owns a hidden window; a side hands a block of bytes to the other side's
// window with WM_COPYDATA tagged RPC_DATA_TAG, and the receiver's nonzero
// result acknowledges it. An answer is a separate WM_COPYDATA sent back
// afterwards: the client's thread takes no messages while its own send is in
// progress.
//
// An endpoint belongs to the thread that creates it: create, send, wait and
// destroy it on that thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/QuarnelProtocol.h"
#include "platform/winmsg.h"

// Posted by an endpoint to its own window to hand received bytes to its thread.
constexpr std::uint32_t WM_RPC_RECEIVED = platform::WM_USER + 5;
// A window title is read into a buffer of this many characters, terminator included.
constexpr std::size_t WindowTextBuffer = 260;

class TCommunicator;

// Sender: the endpoint; from: title of the window that sent the bytes; Buf:
// the bytes (empty when none were sent).
using TOnData =
    std::function<void(TCommunicator& Sender, const std::string& from, const std::vector<std::uint8_t>& Buf)>;

class TCommunicator {
public:
    // Creates the endpoint window (raises platform::EWindowError when it
    // cannot be created).
    TCommunicator();
    // Destroys the window; undelivered data is discarded.
    virtual ~TCommunicator();
    TCommunicator(const TCommunicator&) = delete;
    TCommunicator& operator=(const TCommunicator&) = delete;

    platform::WindowHandle Handle() const { return Handle_; }
    // Class of the endpoint window, used as the class of every lookup.
    const std::string& WindowClassName() const { return WindowClassName_; }
    // Identifier of the process whose window accepted the latest successful
    // send; 0 before the first one. Only that process may answer.
    std::uint32_t LastPeerProcess() const { return LastPeerProcess_; }

    const std::string& Name() const { return Name_; }
    // Stores the name and makes it the window's title.
    virtual void SetName(const std::string& Value);

    // True when an endpoint window with that title exists.
    bool PeerExists(const std::string& WindowName) const;
    // Delivers Size bytes at Data to the endpoint titled WindowName; true only
    // when the peer accepted them within RPC_SEND_TIMEOUT.
    virtual bool SendBuffer(const std::string& WindowName, const void* Data, std::int32_t Size);
    // The text's bytes, copied as they are.
    virtual bool SendText(const std::string& WindowName, const std::string& Text);

    // Pumps the endpoint's messages until received data has been handed to
    // OnData (true) or more than Limit milliseconds have passed since the tick
    // count Start (false). Limit is 16 bits wide: a caller holding a wider
    // value passes its low 16 bits.
    bool WaitForAnswer(std::uint32_t Start, std::uint16_t Limit);

    TOnData OnData;

private:
    struct TPendingCopy {
        platform::WindowHandle Sender;
        std::vector<std::uint8_t> Bytes;
    };

    std::intptr_t WndProc(const platform::WindowMessage& Message);
    void DeliverPending();

    std::string Name_;
    std::string WindowClassName_;
    std::uint32_t LastPeerProcess_ = 0;
    std::deque<TPendingCopy> Pending_;
    bool Delivered_ = false;  // the latest WM_RPC_RECEIVED reached OnData
    // Destroyed first, so no message reaches a half-destroyed endpoint.
    std::unique_ptr<platform::MessageWindow> Window_;
    platform::WindowHandle Handle_ = 0;
};

// The name a client gives its endpoint: "T", the process identifier and the
// window handle, both in decimal ("T1234722" for process 1234, window 722).
std::string ClientEndpointName(const TCommunicator& Endpoint);
