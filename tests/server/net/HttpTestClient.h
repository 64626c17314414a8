#pragma once
// A small blocking HTTP/1.1 client for tests over loopback, plus helpers to
// capture the server's standard output and to run the strict h11 checker.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/Console.h"
#include "platform/TcpSocket.h"
#include "server/net/udebug.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempFolder.h"

namespace httptest {

inline bool SameTextAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

struct Response {
    int status = 0;
    std::string statusLine;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    bool Has(const std::string& name) const {
        for (const auto& h : headers)
            if (SameTextAscii(h.first, name)) return true;
        return false;
    }
    std::string Header(const std::string& name) const {
        for (const auto& h : headers)
            if (SameTextAscii(h.first, name)) return h.second;
        return {};
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& h : headers) names.push_back(h.first);
        return names;
    }
};

class Connection {
public:
    // To the port of `address`, 127.0.0.1 unless the test names another.
    explicit Connection(int port, int timeoutSeconds = 60, const std::string& address = "127.0.0.1")
        : timeoutMs_(timeoutSeconds * 1000) {
        socket_.Connect(address, std::to_string(port));
        if (socket_.LastError() != 0) throw std::runtime_error("connect");
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Send(const std::string& data) {
        socket_.SendBuffer(data.data(), data.size());
        if (socket_.LastError() != 0) throw std::runtime_error("send failed");
    }

    // False when the peer closed (or the read failed) before a full line.
    bool ReadLine(std::string& line) {
        for (;;) {
            const std::size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                line = buffer_.substr(0, lf);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                buffer_.erase(0, lf + 1);
                return true;
            }
            if (!Fill()) return false;
        }
    }
    std::string ReadExact(std::size_t n) {
        while (buffer_.size() < n)
            if (!Fill()) break;
        const std::size_t take = std::min(n, buffer_.size());
        std::string out = buffer_.substr(0, take);
        buffer_.erase(0, take);
        return out;
    }
    // Ends this side's sending; the peer reads the end of the stream.
    void CloseWrite() { socket_.ShutdownSend(); }

    // Everything until the peer closes.
    std::string ReadAll() {
        while (Fill()) {}
        std::string out;
        out.swap(buffer_);
        return out;
    }
    // True when the peer has closed the connection and nothing more came.
    bool PeerClosed() { return ReadAll().empty() && closed_; }

    // Reads one response; headRequest: no body follows whatever the headers say.
    Response ReadResponse(bool headRequest = false) {
        Response r;
        if (!ReadLine(r.statusLine)) throw std::runtime_error("connection closed before a response");
        std::istringstream status(r.statusLine);
        std::string proto;
        status >> proto >> r.status;
        std::string line;
        while (ReadLine(line) && !line.empty()) {
            const std::size_t colon = line.find(':');
            std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            r.headers.emplace_back(line.substr(0, colon), value);
        }
        const bool noBody = headRequest || (r.status >= 100 && r.status < 200) || r.status == 204 || r.status == 304;
        if (noBody) return r;
        if (SameTextAscii(r.Header("Transfer-Encoding"), "chunked")) {
            for (;;) {
                if (!ReadLine(line)) throw std::runtime_error("truncated chunk");
                const std::size_t size = std::stoul(line, nullptr, 16);
                chunkSizes.push_back(size);
                r.body += ReadExact(size);
                ReadLine(line);
                if (size == 0) break;
            }
        } else if (r.Has("Content-Length")) {
            r.body = ReadExact(std::stoull(r.Header("Content-Length")));
        } else {
            r.body = ReadAll();
        }
        return r;
    }

    std::vector<std::size_t> chunkSizes;  // sizes of the chunks read, in order

private:
    bool Fill() {
        const std::string bytes = socket_.RecvAvailable(timeoutMs_);
        if (bytes.empty()) {
            closed_ = socket_.LastError() == platform::ErrClosed;
            return false;
        }
        buffer_ += bytes;
        return true;
    }

    platform::TcpSocket socket_;
    int timeoutMs_;
    std::string buffer_;
    bool closed_ = false;
};

// Sends one request on a fresh connection and reads the response.
inline Response Exchange(int port, const std::string& request, bool headRequest = false,
                         const std::string& address = "127.0.0.1") {
    Connection c(port, 60, address);
    c.Send(request);
    return c.ReadResponse(headRequest);
}

// Redirects standard output into a temporary file while it lives; Text()
// gives what was written so far.
class StdoutCapture {
public:
    StdoutCapture() : redirect_(folder_ / "stdout") {}
    void Restore() {
        WriteQueuedLog();
        redirect_.Restore();
    }
    std::string Text() {
        WriteQueuedLog();
        std::fflush(stdout);
        return folder_.Read("stdout");
    }

private:
    testsupport::TempFolder folder_;
    platform::StandardOutputRedirect redirect_;
};

// Runs the strict checker (Debian's python3 with h11) against the port; returns
// its exit code and fills `output` with what it printed.
inline int RunH11Check(const std::string& script, int port, std::string& output) {
    testsupport::PeerProcess checker("/usr/bin/python3", {script, std::to_string(port)});
    while (auto line = checker.ReadLine(-1)) output += *line + "\n";
    return checker.WaitForExit();
}

}  // namespace httptest
