// A connection's whole request path over arbitrary bytes: the pipeline reads
// requests from pieces of any size, the application server (Host check,
// cross-origin rules, open access, downloads and static files) answers them,
// and the answers are taken in sends of any size. What goes out is a row of
// whole responses, each framed so that a client finds where the next one
// starts, with nothing after the last; never more answers than requests; and
// never a byte of a file outside the shared folder and the webroot.
//
// The first byte of an input says how the rest is cut into pieces, whether
// requests run in place or aside and how much of the output each send takes;
// the second seeds the piece sizes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/vireon_util.h"
#include "platform/AsciiText.h"
#include "server/access/DeviceStore.h"
#include "server/files/downloadHandler.h"
#include "server/files/fileRequestHandler.h"
#include "server/net/HttpPipeline.h"
#include "server/net/udebug.h"
#include "server/routing/AccessGate.h"
#include "server/routing/BasicAuth.h"
#include "server/routing/HostCheck.h"
#include "server/routing/httpsrv.h"
#include "tests/fuzz/FuzzCheck.h"

namespace fs = std::filesystem;

namespace {

// The content of the file outside every root: it must never be sent.
constexpr std::string_view Secret = "SECRET-7f3a9c";
// Steps of one input's conversation; past this the pipeline is going round.
constexpr int MaxSteps = 1 << 20;

// Writes the file unless it already holds `text`: fuzzing processes side by
// side share the folder, and one must not rewrite a file another is sending.
void Provide(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ifstream in(path, std::ios::binary);
    if (in && std::string(std::istreambuf_iterator<char>(in), {}) == text) return;
    in.close();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Links to the secret from inside both roots; where links cannot be made
// the names are simply missing.
void LinkToSecret(const fs::path& secret, const fs::path& link) {
    std::error_code error;
    if (!fs::is_symlink(link, error)) fs::create_symlink(secret, link, error);
}

// The folders (at a fixed place, so that seed inputs can name the secret
// file's path) and a server set up as vireon sets it up, less the searches.
struct Site {
    Site()
        : folder(fs::temp_directory_path() / "vireon-pipeline-fuzz"),
          config((Prepare(folder), (folder / "config.ini").string())) {
        auto download = std::make_shared<TDownloadHandler>();
        download->SetIniFile(config);
        server.RegisterHandler(std::move(download));
        server.RegisterHandler(std::make_shared<TFileRequestHandler>((folder / "webroot").string()));
        server.SetHostCheck(THostCheck("fuzzhost"));
        TAccessGateSettings gate;
        gate.Mode = TAccessMode::Open;
        gate.Key = std::string(32, 'k');
        gate.Port = 8080;
        gate.PhoneUrls = [] { return TServerUrls{"", {"http://192.0.2.1:8080/"}, {"Wi-Fi"}}; };
        const std::string shared = (folder / "shared").string();
        gate.SharedFolders = [shared] { return std::vector<std::string>{shared}; };
        server.SetAccessGate(std::make_unique<TAccessGate>(
            std::move(gate), std::make_unique<TDeviceStore>((folder / "devices.txt").string()),
            std::make_unique<TBasicAuth>([] { return std::string(); })));
    }

    static void Prepare(const fs::path& folder) {
        Provide(folder / "webroot" / "index.html", "<p>home</p>");
        Provide(folder / "webroot" / "small.txt", "0123456789");
        Provide(folder / "shared" / "a.txt", "shared file");
        // Larger than one piece of a stream body, so that it is pumped.
        std::string large;
        for (int i = 0; large.size() < 40000; ++i) large += "line " + std::to_string(i) + "\n";
        Provide(folder / "shared" / "large.txt", large);
        Provide(folder / "secret.txt", std::string(Secret));
        LinkToSecret(folder / "secret.txt", folder / "webroot" / "leak.txt");
        LinkToSecret(folder / "secret.txt", folder / "shared" / "leak.txt");
        Provide(folder / "config.ini", "[settings]\ndirs=\"" + (folder / "shared").string() + "\"\n");
    }

    fs::path folder;
    ConfigFile config;
    THttpServer server;
};

Site& TheSite() {
    static Site site;
    return site;
}

// How an input's bytes are fed and its answers taken.
struct Shape {
    Shape(std::uint8_t mode, std::uint8_t seed) : cut(mode & 3u), run((mode >> 2) & 3u), send((mode >> 4) & 3u) {
        state = seed * 2654435761u + 1;
        fixed = seed % 64 + 1;
    }
    // The size of the next piece of input.
    std::size_t NextPiece() {
        switch (cut) {
        case 0: return SIZE_MAX;  // all at once
        case 1: return 1;
        case 2: return fixed;
        default: state = state * 1103515245u + 12345u; return (state >> 16) % 40 + 1;
        }
    }
    bool Aside(const THttpServer& server, const THttpRequest& request) {
        switch (run) {
        case 0: return server.MayWait(request);
        case 1: return false;
        case 2: return true;
        default: return (++asked & 1) != 0;
        }
    }
    // How many of `waiting` bytes a send takes.
    std::size_t SendSize(std::size_t waiting) const {
        switch (send) {
        case 0: return waiting;
        case 1: return 1;
        case 2: return std::min<std::size_t>(waiting, fixed);
        default: return std::min<std::size_t>(waiting, 1000);
        }
    }

    unsigned cut, run, send;
    std::uint32_t state;
    std::size_t fixed;
    unsigned asked = 0;
};

// The requests handed to the server, in order: whether each was HEAD; and
// how many of them raised instead of answering.
struct Answered {
    std::vector<bool> head;
    std::size_t failed = 0;
};

std::string Converse(Site& site, Shape& shape, std::string_view input, Answered& answered) {
    THttpServer& server = site.server;
    THttpPipeline::Hooks hooks;
    hooks.mayWait = [&](const THttpRequest& request) { return shape.Aside(server, request); };
    hooks.handle = [&](std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) {
        answered.head.push_back(SameText(request->Method, "HEAD"));
        try {
            server.DoHttpGet(request, response);
        } catch (const std::exception&) {
            ++answered.failed;
            throw;
        }
    };
    THttpPipeline pipeline(hooks, "127.0.0.1");
    pipeline.SetSendsFiles(false);

    std::string output;
    std::size_t fed = 0;
    for (int step = 0;; ++step) {
        FUZZ_CHECK(step < MaxSteps);
        switch (pipeline.Advance()) {
        case THttpPipeline::Next::Read: {
            // Once told the input has ended, the pipeline asks for no more.
            FUZZ_CHECK(fed <= input.size());
            if (fed == input.size()) {
                pipeline.ReceivedEnd();
                fed = input.size() + 1;
                break;
            }
            const std::size_t piece = std::min(shape.NextPiece(), input.size() - fed);
            pipeline.Received(input.substr(fed, piece));
            fed += piece;
            break;
        }
        case THttpPipeline::Next::Send: {
            const std::string_view waiting = pipeline.Output();
            FUZZ_CHECK(!waiting.empty());
            const std::size_t taken = shape.SendSize(waiting.size());
            output.append(waiting.substr(0, taken));
            pipeline.Sent(taken);
            break;
        }
        case THttpPipeline::Next::RunAside: {
            THttpPipeline::Aside aside = pipeline.TakeAside();
            FUZZ_CHECK(aside.request && aside.response);
            FUZZ_CHECK(pipeline.Advance() == THttpPipeline::Next::Waiting);
            answered.head.push_back(SameText(aside.request->Method, "HEAD"));
            bool failed = false;
            try {
                server.DoHttpGet(aside.request, aside.response);
            } catch (const std::exception&) {
                failed = true;
                ++answered.failed;
            }
            pipeline.Answer(std::move(aside), failed);
            break;
        }
        case THttpPipeline::Next::SendFile:
        case THttpPipeline::Next::Paused:
        case THttpPipeline::Next::Waiting:
            // Files are not sent by this host, no body wake is set, and every
            // aside is answered at once.
            FUZZ_CHECK(false);
            break;
        case THttpPipeline::Next::Close: return output;
        }
    }
}

// The value of the header lines named `name` in `head`; how many there are.
int FindHeader(std::string_view head, std::string_view name, std::string& value) {
    int count = 0;
    for (std::size_t start = head.find("\r\n"); start != std::string_view::npos && start + 2 < head.size();) {
        start += 2;
        std::size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos) end = head.size();
        const std::string_view line = head.substr(start, end - start);
        const std::size_t colon = line.find(':');
        FUZZ_CHECK(colon != std::string_view::npos && colon > 0);
        if (platform::SameAsciiText(line.substr(0, colon), name)) {
            ++count;
            std::string_view v = line.substr(colon + 1);
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
            value = std::string(v);
        }
        start = end;
    }
    return count;
}

bool AllDigits(std::string_view text, bool hex) {
    if (text.empty() || text.size() > 15) return false;
    for (char c : text)
        if (!(c >= '0' && c <= '9') && !(hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))) return false;
    return true;
}

// Steps over a chunked body from `at`; false when it is not whole.
bool SkipChunked(std::string_view out, std::size_t& at) {
    for (;;) {
        const std::size_t eol = out.find("\r\n", at);
        if (eol == std::string_view::npos) return false;
        const std::string_view sizeText = out.substr(at, eol - at);
        if (!AllDigits(sizeText, true)) return false;
        const std::size_t size = std::stoul(std::string(sizeText), nullptr, 16);
        at = eol + 2;
        if (size == 0) {
            if (out.substr(at, 2) != "\r\n") return false;
            at += 2;
            return true;
        }
        if (out.size() - at < size + 2 || out.substr(at + size, 2) != "\r\n") return false;
        at += size + 2;
    }
}

// The output as a client reads it; returns the count of final responses.
int CheckResponses(std::string_view out, const Answered& answered) {
    int finals = 0;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t headEnd = out.find("\r\n\r\n", at);
        FUZZ_CHECK(headEnd != std::string_view::npos);
        const std::string_view head = out.substr(at, headEnd + 2 - at);
        at = headEnd + 4;
        FUZZ_CHECK(head.substr(0, 9) == "HTTP/1.1 " || head.substr(0, 9) == "HTTP/1.0 ");
        FUZZ_CHECK(head.size() >= 13 && AllDigits(head.substr(9, 3), false) && head[12] == ' ');
        const int status = std::stoi(std::string(head.substr(9, 3)));
        FUZZ_CHECK(status >= 100 && status <= 599);
        // No line of the head breaks but at its CR LF: no header is smuggled in.
        for (std::size_t i = 0; i < head.size(); ++i) {
            if (head[i] == '\r') FUZZ_CHECK(i + 1 < head.size() && head[i + 1] == '\n');
            if (head[i] == '\n') FUZZ_CHECK(i > 0 && head[i - 1] == '\r');
        }
        std::string length, coding, connection;
        const int lengths = FindHeader(head, "Content-Length", length);
        const int codings = FindHeader(head, "Transfer-Encoding", coding);
        FindHeader(head, "Connection", connection);
        if (status < 200) {
            // The interim answer to an expectation: a head alone.
            FUZZ_CHECK(status == 100 && lengths == 0 && codings == 0);
            continue;
        }
        // A response the server did not answer is the reader's refusal,
        // which ends the connection.
        const std::size_t index = static_cast<std::size_t>(finals++);
        const bool refusal = index >= answered.head.size();
        FUZZ_CHECK(index <= answered.head.size());
        // Two framings would let a client and a proxy part the stream apart.
        FUZZ_CHECK(lengths + codings <= 1);
        const bool noBody =
            status == 204 || status == 304 || status == 412 || status == 416 || (!refusal && answered.head[index]);
        if (codings == 1) {
            FUZZ_CHECK(platform::SameAsciiText(coding, "chunked"));
            if (!noBody) FUZZ_CHECK(SkipChunked(out, at));
        } else if (lengths == 1) {
            FUZZ_CHECK(AllDigits(length, false));
            const std::size_t size = std::stoul(length);
            // A refused HEAD has no body either; it is the last response.
            if (!noBody && !(refusal && at == out.size())) {
                FUZZ_CHECK(out.size() - at >= size);
                at += size;
            }
        } else {
            // Without a length the body runs to the end of the connection.
            FUZZ_CHECK(at == out.size());
        }
        if (refusal || SameText(connection, "close")) FUZZ_CHECK(at == out.size());
    }
    return finals;
}

// The output without its Date lines, the one thing that changes by itself.
std::string WithoutDates(const std::string& output) {
    std::string kept;
    for (std::size_t start = 0; start < output.size();) {
        std::size_t end = output.find('\n', start);
        end = end == std::string::npos ? output.size() : end + 1;
        const std::string_view line = std::string_view(output).substr(start, end - start);
        if (line.substr(0, 6) != "Date: ") kept += line;
        start = end;
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Site& site = TheSite();
    Shape shape(data[0], data[1]);
    const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
    Answered answered;
    std::string output;
    {
        // The request log of one input leaves in one write.
        TLogBatch log;
        output = Converse(site, shape, input, answered);
    }
    if (input.find(Secret) == std::string_view::npos) FUZZ_CHECK(output.find(Secret) == std::string::npos);
    const int finals = CheckResponses(output, answered);
    // A request takes at least its request line and the empty line after
    // the head; only a refusal of an unended line takes less.
    std::size_t lines = 0;
    for (char c : input) lines += c == '\n';
    FUZZ_CHECK(static_cast<std::size_t>(finals) <= lines / 2 + 1);
    // No answer the server made is lost on the way out.
    FUZZ_CHECK(static_cast<std::size_t>(finals) + answered.failed >= answered.head.size());
    // How the bytes happened to arrive and where the requests ran changes
    // nothing of what goes out.
    Shape whole(0, 0);
    Answered again;
    std::string once;
    {
        TLogBatch log;
        once = Converse(site, whole, input, again);
    }
    FUZZ_CHECK(WithoutDates(once) == WithoutDates(output));
    return 0;
}
