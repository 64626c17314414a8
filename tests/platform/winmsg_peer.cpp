// Helper process for the window-message tests: owns one window of class
// "TPUtilWindow" and behaves as the mode says. Prints "ready <handle> <pid>"
// once its window exists, reports what happens as lines on standard output,
// and ends when its standard input closes.
//
//   winmsg_peer answer  TITLE [wrongtag]  accepts WM_COPYDATA, echoes the bytes afterwards
//   winmsg_peer refuse  TITLE             returns 0 for every message
//   winmsg_peer inside  TITLE             tries to answer from inside the handler
//   winmsg_peer silent  TITLE             accepts WM_COPYDATA, never answers
//   winmsg_peer report  TITLE             reports every message; result = sender pid
//   winmsg_peer send    TITLE HANDLE TEXT sends TEXT as WM_COPYDATA to HANDLE

#include "platform/winmsg.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uintptr_t Tag = 0x00FF99FF;
constexpr std::uint32_t AnswerNow = platform::WM_USER + 100;

std::uint32_t Checksum(const std::uint8_t* data, std::uint32_t size) {
    std::uint32_t h = 2166136261u;
    for (std::uint32_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

platform::SendResult SendText(platform::WindowHandle to, platform::WindowHandle from, const std::string& text,
                              std::uintptr_t tag, unsigned timeoutMs = 1000) {
    platform::CopyData copy{tag, text.empty() ? nullptr : text.data(), static_cast<std::uint32_t>(text.size())};
    return platform::SendWindowMessage(to, platform::WM_COPYDATA, from, 0, &copy, timeoutMs);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string mode = argv[1];

    std::string title = argv[2];
    struct Query {
        platform::WindowHandle replyTo;
        std::string bytes;
    };
    std::deque<Query> queries;
    platform::MessageWindow* self = nullptr;

    platform::MessageWindow window("TPUtilWindow", [&](const platform::WindowMessage& m) -> std::intptr_t {
        if (mode == "refuse") return 0;
        if (mode == "report") {
            if (m.message == platform::WM_COPYDATA)
                Say("copy tag=" + std::to_string(m.copyTag) + " size=" + std::to_string(m.copySize) +
                    " sum=" + std::to_string(Checksum(m.copyData, m.copySize)) +
                    " sender=" + std::to_string(m.senderProcess) + " wparam=" + std::to_string(m.wParam));
            else
                Say("message " + std::to_string(m.message) + " sender=" + std::to_string(m.senderProcess));
            return static_cast<std::intptr_t>(m.senderProcess);
        }
        if (m.message == AnswerNow) {
            if (queries.empty()) return 0;
            Query q = queries.front();
            queries.pop_front();
            std::uintptr_t tag = (argc > 3 && std::string(argv[3]) == "wrongtag") ? 0x1234 : Tag;
            platform::SendResult sent = SendText(q.replyTo, self->Handle(), q.bytes, tag);
            Say("answered " + std::to_string(sent.delivered) + " " + std::to_string(sent.result));
            return 0;
        }
        if (m.message != platform::WM_COPYDATA) return 0;
        if (mode == "silent") {
            Say("got " + std::to_string(m.copySize));
            return 1;
        }
        if (mode == "inside") {
            // Longer than the sender's own limit, so the sender's send has
            // surely run out of time before this one returns.
            platform::SendResult sent =
                SendText(static_cast<platform::WindowHandle>(m.wParam), self->Handle(), "from inside", Tag, 3000);
            Say("inside " + std::to_string(sent.delivered));
            return 1;
        }
        if (mode == "answer" && m.copyTag == Tag) {
            queries.push_back({static_cast<platform::WindowHandle>(m.wParam),
                               std::string(reinterpret_cast<const char*>(m.copyData), m.copySize)});
            self->Post(AnswerNow, 0, 0);
        }
        return 1;
    });
    self = &window;
    window.SetTitle(title);
    Say("ready " + std::to_string(window.Handle()) + " " + std::to_string(platform::CurrentProcessId()));

    if (mode == "send") {
        if (argc < 5) return 2;
        auto target = static_cast<platform::WindowHandle>(std::strtoul(argv[3], nullptr, 10));
        platform::SendResult sent = SendText(target, window.Handle(), argv[4], Tag);
        Say("sent " + std::to_string(sent.delivered) + " " + std::to_string(sent.result));
    }

    // Standard input is read to its end by a thread of its own, which ends
    // the loop below.
    std::atomic<bool> inputClosed{false};
    std::thread reader([&] {
        while (std::fgetc(stdin) != EOF) {}
        inputClosed = true;
    });
    while (!inputClosed) {
        window.WaitForMessage(50);
        while (auto m = window.Peek()) window.Dispatch(*m);
    }
    reader.join();
    return 0;
}
