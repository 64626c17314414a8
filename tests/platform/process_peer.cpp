// Helper process of the process tests, built for both hosts. Prints what it
// was given on standard output, one line each:
//
//   process_peer args ARG...   "[ARG]" for each argument as it arrived
//   process_peer env NAME...   "NAME=value", or "NAME unset"
//   process_peer wait CODE     "waiting", then reads standard input to its
//                              end, "input ended", and exits with CODE
//   process_peer streams       "out", then "err" on standard error, then
//                              "out again"
//   process_peer start-lingering
//                              starts "process_peer linger" hidden, prints
//                              its id and exits, leaving it running
//   process_peer linger        waits a minute without reading or writing, as
//                              a long-running program the caller ends by id
//   process_peer echo          copies standard input to standard output,
//                              byte for byte, in blocks, until its input ends
//   process_peer bounded       lowers its priority and caps its memory at
//                              256 MiB ("lowered" or "not lowered"), then
//                              asks for 1 GiB ("refused" or "granted")

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "platform/Process.h"
#include "platform/WorkerProcess.h"

namespace {

void Say(const std::string& line, std::FILE* stream = stdout) {
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "args") {
        // Not "[" + std::string(...): GCC 12 at -O3 warns of it with a false -Wrestrict.
        for (int i = 2; i < argc; ++i) Say(std::string("[") + argv[i] + "]");
        return 0;
    }
    if (mode == "env") {
        for (int i = 2; i < argc; ++i) {
            const char* value = std::getenv(argv[i]);
            Say(value ? std::string(argv[i]) + "=" + value : std::string(argv[i]) + " unset");
        }
        return 0;
    }
    if (mode == "wait" && argc > 2) {
        Say("waiting");
        while (std::fgetc(stdin) != EOF) {}
        Say("input ended");
        return std::atoi(argv[2]);
    }
    if (mode == "streams") {
        Say("out");
        Say("err", stderr);
        Say("out again");
        return 0;
    }
    if (mode == "start-lingering") {
        platform::StartOptions options;
        options.hidden = true;
        platform::ProcessHandle lingering = platform::StartProcess(platform::OwnExecutablePath(), {"linger"}, options);
        if (!lingering) return 1;
        Say(std::to_string(lingering.Id()));
        return 0;
    }
    if (mode == "echo") {
        platform::BinaryStandardStreams();
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;)
            if (std::fwrite(chunk, 1, n, stdout) != n) return 1;
        return 0;
    }
    if (mode == "bounded") {
        Say(platform::LowerOwnPriority() ? "lowered" : "not lowered");
        if (!platform::LimitOwnMemory(std::size_t{256} << 20)) Say("not limited");
        std::unique_ptr<char[]> large(new (std::nothrow) char[std::size_t{1} << 30]);
        Say(large ? "granted" : "refused");
        return 0;
    }
    if (mode == "linger") {
        std::this_thread::sleep_for(std::chrono::minutes(1));
        return 0;
    }
    return 2;
}
