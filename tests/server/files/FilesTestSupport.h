#pragma once
// Test support for the file services: the temporary folder of every test and
// one HTTP exchange over loopback.

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace filestest {

using testsupport::TempFolder;

}  // namespace filestest

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace filestest {

// One HTTP exchange over loopback: sends `request` as it is, then reads until
// the server closes the connection. Empty on a connection failure.
inline std::string Exchange(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    timeval tv{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        std::size_t off = 0;
        while (off < request.size()) {
            const ssize_t n = ::send(fd, request.data() + off, request.size() - off, MSG_NOSIGNAL);
            if (n <= 0) break;
            off += static_cast<std::size_t>(n);
        }
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            reply.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return reply;
}

// A reply split into its head lines and body.
struct Reply {
    std::string statusLine;
    std::vector<std::string> lines;  // header lines as sent
    std::string body;

    explicit Reply(const std::string& raw) {
        const std::size_t end = raw.find("\r\n\r\n");
        const std::string head = raw.substr(0, end);
        body = end == std::string::npos ? std::string() : raw.substr(end + 4);
        std::size_t start = 0;
        bool first = true;
        while (start <= head.size()) {
            std::size_t eol = head.find("\r\n", start);
            if (eol == std::string::npos) eol = head.size();
            const std::string line = head.substr(start, eol - start);
            if (first)
                statusLine = line;
            else
                lines.push_back(line);
            first = false;
            start = eol + 2;
        }
    }
    // The value of the first header `name` (ASCII case ignored); empty if none.
    std::string Header(const std::string& name) const {
        for (const auto& l : lines) {
            if (l.size() > name.size() && l[name.size()] == ':' &&
                ::strncasecmp(l.c_str(), name.c_str(), name.size()) == 0)
                return l.substr(name.size() + 2);
        }
        return {};
    }
    int Count(const std::string& name) const {
        int n = 0;
        for (const auto& l : lines)
            if (l.size() > name.size() && l[name.size()] == ':' &&
                ::strncasecmp(l.c_str(), name.c_str(), name.size()) == 0)
                ++n;
        return n;
    }
    bool HasLine(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
};

// Percent-encodes every byte but letters and digits, as the search results do.
inline std::string Encode(const std::string& text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    return out;
}

}  // namespace filestest
