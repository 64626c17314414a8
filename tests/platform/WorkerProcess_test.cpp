// A helper process lowers its own priority and caps its memory: an
// allocation beyond the cap is refused, not granted at the computer's cost.

#include "platform/WorkerProcess.h"

#include <gtest/gtest.h>

#include "platform/Process.h"
#include "tests/support/HostOnly.h"

namespace {

std::string AllOutput(platform::ProcessHandle& process) {
    platform::OutputPipe output = process.TakeOutput();
    std::string text;
    while (auto chunk = output.Read(30000)) {
        if (chunk->empty()) break;
        for (char c : *chunk)
            if (c != '\r') text += c;
    }
    return text;
}

TEST(WorkerProcess, LowersItsPriorityAndCapsItsMemory) {
    SKIP_ON_WINDOWS("Wine implements neither background mode nor the memory limit of a job");
    if (!platform::MemoryCapPossible) GTEST_SKIP() << "a sanitizer's shadow memory needs the whole address space";
    platform::StartOptions options;
    options.capture = platform::Capture::Output;
    platform::ProcessHandle process = platform::StartProcess(
        platform::JoinPath(VIREON_BIN_DIR, platform::ExecutableFileName("process_peer")), {"bounded"}, options);
    ASSERT_TRUE(process);
    EXPECT_EQ(AllOutput(process), "lowered\nrefused\n");
}

}  // namespace
