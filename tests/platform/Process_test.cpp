// Starting a program with its standard streams captured, on both hosts: the
// arguments and environment it gets, its output read with and without time
// limits, the end of its input, and its exit code.

#include "platform/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScopedEnv.h"

using platform::Capture;
using platform::OutputPipe;
using platform::ProcessHandle;

namespace {

const std::string PeerProgram = platform::JoinPath(VIREON_BIN_DIR, platform::ExecutableFileName("process_peer"));

ProcessHandle StartCaptured(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    platform::StartOptions options;
    options.capture = Capture::Output;
    options.environment = environment;
    return platform::StartProcess(PeerProgram, args, options);
}

// Text with Windows line ends read as plain ones.
std::string Plain(const std::string& text) {
    std::string plain;
    for (char c : text)
        if (c != '\r') plain += c;
    return plain;
}

// Everything the process writes until its output ends.
std::string AllOutput(OutputPipe& output) {
    std::string text;
    while (auto chunk = output.Read(30000)) {
        if (chunk->empty()) break;  // the limit: a hung helper fails the test instead of the run
        text += *chunk;
    }
    return Plain(text);
}

std::string AllOutput(ProcessHandle& process) {
    OutputPipe output = process.TakeOutput();
    return AllOutput(output);
}

TEST(StartedProcessTest, ArgumentsArriveAsGiven) {
    // Blanks, quotes and backslashes are what a Windows command line must
    // quote and escape; an empty argument must not vanish.
    const std::vector<std::string> args{"plain",   "two words",       "",         "quote\"d",
                                        "trail\\", "back\\\\\"slash", "tab\there"};
    std::vector<std::string> all{"args"};
    all.insert(all.end(), args.begin(), args.end());
    ProcessHandle process = StartCaptured(all);
    ASSERT_TRUE(process);
    std::string expected;
    for (const auto& a : args) expected += "[" + a + "]\n";
    EXPECT_EQ(AllOutput(process), expected);
    ASSERT_TRUE(process.WaitForEnd(30000));
    EXPECT_EQ(process.ExitCode(), 0);
}

TEST(StartedProcessTest, EnvironmentEntriesGoOnTopOfTheCallers) {
    testsupport::ScopedEnv replaced("VIREON_PROCESS_TEST_A", "the caller's");
    testsupport::ScopedEnv inherited("VIREON_PROCESS_TEST_B", "inherited");
    testsupport::ScopedEnv absent("VIREON_PROCESS_TEST_C", std::nullopt);
    ProcessHandle process = StartCaptured(
        {"env", "VIREON_PROCESS_TEST_A", "VIREON_PROCESS_TEST_B", "VIREON_PROCESS_TEST_C", "VIREON_PROCESS_TEST_D"},
        {"VIREON_PROCESS_TEST_A=given", "VIREON_PROCESS_TEST_D=new"});
    ASSERT_TRUE(process);
    EXPECT_EQ(AllOutput(process),
              "VIREON_PROCESS_TEST_A=given\nVIREON_PROCESS_TEST_B=inherited\nVIREON_PROCESS_TEST_C unset\n"
              "VIREON_PROCESS_TEST_D=new\n");
}

TEST(StartedProcessTest, OutputWaitsWithALimitUntilTheInputEnds) {
    ProcessHandle process = StartCaptured({"wait", "7"});
    ASSERT_TRUE(process);
    OutputPipe output = process.TakeOutput();
    std::string first;
    while (first.find('\n') == std::string::npos) {
        auto chunk = output.Read(30000);
        ASSERT_TRUE(chunk && !chunk->empty());
        first += *chunk;
    }
    EXPECT_EQ(first.substr(0, first.find_first_of("\r\n")), "waiting");

    // Nothing more comes while its input is open: a time-out, not the end.
    const auto begin = std::chrono::steady_clock::now();
    auto none = output.Read(200);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, "");
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(150));
    EXPECT_FALSE(process.WaitForEnd(100));
    EXPECT_EQ(process.ExitCode(), -1);

    process.CloseInput();
    EXPECT_EQ(AllOutput(output), "input ended\n");
    EXPECT_EQ(output.Read(0), std::nullopt);  // ended for good
    ASSERT_TRUE(process.WaitForEnd(30000));
    EXPECT_EQ(process.ExitCode(), 7);
}

TEST(StartedProcessTest, InputWrittenArrivesByteForByte) {
    ProcessHandle process = StartCaptured({"echo"});
    ASSERT_TRUE(process);
    OutputPipe output = process.TakeOutput();
    // More than a pipe holds, so that writing waits for the child to read.
    std::string sent("a\0b\r\n\xff", 6);
    sent += std::string(80 * 1024, 'x');
    std::string echoed;
    std::thread reader([&] {
        while (auto chunk = output.Read(30000)) {
            if (chunk->empty()) break;
            echoed += *chunk;
        }
    });
    EXPECT_TRUE(process.WriteInput(sent));
    process.CloseInput();
    reader.join();
    EXPECT_EQ(echoed, sent);
    EXPECT_FALSE(process.WriteInput("more"));  // no pipe any more
}

TEST(StartedProcessTest, WritingToAChildThatHasEndedFails) {
    ProcessHandle process = StartCaptured({"args"});
    ASSERT_TRUE(process);
    EXPECT_EQ(AllOutput(process), "");
    ASSERT_TRUE(process.WaitForEnd(30000));
    // The reader has gone: a failure, not a signal that ends the caller.
    EXPECT_FALSE(process.WriteInput("more"));
}

TEST(StartedProcessTest, TheCapturedStreamsComeThroughOnePipeUntilTheProgramEnds) {
    struct Case {
        bool hidden;
        Capture capture;
        std::string expected;
    } cases[] = {
        {false, Capture::Output, "out\nout again\n"},  // errors go to ours
        {true, Capture::Output, "out\nout again\n"},   // errors go nowhere
        {true, Capture::OutputAndErrors, "out\nerr\nout again\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hidden " << c.hidden << ", capture " << static_cast<int>(c.capture));
        platform::StartOptions options;
        options.hidden = c.hidden;
        options.capture = c.capture;
        ProcessHandle process = platform::StartProcess(PeerProgram, {"streams"}, options);
        ASSERT_TRUE(process);
        OutputPipe output = process.TakeOutput();
        EXPECT_FALSE(process.TakeOutput()) << "handed over once";
        // Read without a limit, as the tray reads its server: the end comes
        // when the program ends.
        std::string text;
        while (auto chunk = output.Read(-1)) text += *chunk;
        EXPECT_EQ(Plain(text), c.expected);
        EXPECT_TRUE(process.WaitForEnd(30000));
    }
}

TEST(StartedProcessTest, AProgramThatOutlivesItsStarterDoesNotHoldTheStartersOutputOpen) {
    // As the tray reads its server while the server's hidden search
    // application runs on: the output ends when the starter ends, as that
    // program got none of the starter's handles, its output pipe among them.
    ProcessHandle starter = StartCaptured({"start-lingering"});
    ASSERT_TRUE(starter);
    OutputPipe output = starter.TakeOutput();
    const std::string id = AllOutput(output);
    const bool ended = !output.Read(0).has_value();
    ProcessHandle lingering = ProcessHandle::Open(std::atoi(id.c_str()));
    ASSERT_TRUE(lingering) << "started and still running: \"" << id << "\"";
    EXPECT_TRUE(lingering.Terminate(1));
    EXPECT_TRUE(ended) << "the output ended while the started program ran";
    EXPECT_TRUE(starter.WaitForEnd(30000));
    EXPECT_EQ(starter.ExitCode(), 0);
}

TEST(StartedProcessTest, WithoutCaptureThereIsNoOutputToRead) {
    platform::StartOptions options;
    options.hidden = true;
    ProcessHandle process = platform::StartProcess(PeerProgram, {"wait", "0"}, options);
    ASSERT_TRUE(process);
    OutputPipe output = process.TakeOutput();
    EXPECT_FALSE(output);
    EXPECT_EQ(output.Read(0), std::nullopt);
    process.Terminate(1);
    EXPECT_TRUE(process.WaitForEnd(30000));
}

}  // namespace
