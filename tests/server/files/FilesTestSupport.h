#pragma once
// Test support for the file services: the temporary folder of every test and
// one HTTP exchange over loopback.

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/TcpSocket.h"
#include "tests/support/TempFolder.h"

namespace filestest {

using testsupport::TempFolder;

// One HTTP exchange over loopback: sends `request` as it is, then reads until
// the server closes the connection. Empty on a connection failure.
inline std::string Exchange(int port, const std::string& request) {
    platform::TcpSocket socket;
    socket.Connect("127.0.0.1", std::to_string(port));
    if (socket.LastError() != 0) return {};
    socket.SendString(request);
    // Read also when the server refused part of the request and closed.
    std::string reply;
    do {
        reply += socket.RecvExact(65536, 60000);
    } while (socket.LastError() == 0);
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
            if (Names(l, name)) return l.substr(name.size() + 2);
        }
        return {};
    }
    int Count(const std::string& name) const {
        int n = 0;
        for (const auto& l : lines)
            if (Names(l, name)) ++n;
        return n;
    }
    // The header line is one of `name` (ASCII case ignored).
    static bool Names(const std::string& line, const std::string& name) {
        return line.size() > name.size() && line[name.size()] == ':' &&
               platform::SameAsciiText(std::string_view(line).substr(0, name.size()), name);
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
