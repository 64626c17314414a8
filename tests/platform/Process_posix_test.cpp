// Starting, finding and ending processes, with real child processes.

#include "platform/Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using platform::ProcessHandle;

namespace {

// With the error code a link that can't be read gives an empty text instead of throwing, so the
// caller's comparison fails and shows it.
std::string ReadLink(const std::string& path) {
    std::error_code ec;
    return fs::read_symlink(path, ec).string();
}

// Each test gets its own folder with a private copy of sleep, which ListProcesses can be searched
// for by path without meeting a stranger's process.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, as mkdtemp fills in the X's in place.
        char tmpl[] = "/tmp/vireon-process-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // A program of our own name, so that no other process on the machine
        // shares its path.
        sleeper_ = dir_ + "/sleeper";
        fs::copy_file(fs::canonical("/bin/sleep"), sleeper_);
        fs::permissions(sleeper_, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string dir_, sleeper_;
};

TEST_F(ProcessTest, HiddenChildWaitsOnAnOpenStandardInputAndGetsNoOtherFiles) {
    // Descriptors opened without close-on-exec must not reach the child.
    int stray = ::open("/dev/null", O_RDONLY);
    // Were it 0, 1 or 2, it would be hidden behind the child's own standard streams and the list
    // of descriptors below would prove nothing.
    ASSERT_GE(stray, 3);
    for (auto capture : {platform::Capture::Nothing, platform::Capture::OutputAndErrors}) {
        SCOPED_TRACE(static_cast<int>(capture));
        platform::StartOptions options;
        options.hidden = true;
        options.capture = capture;
        options.workingDirectory = dir_;
        // "cat" ends at end of input: it only keeps running while the pipe is open.
        ProcessHandle p = platform::StartProcess("/bin/cat", {}, options);
        ASSERT_TRUE(p);
        const std::string proc = "/proc/" + std::to_string(p.Id());
        // Still running after 300 ms means cat has met no end of input. The /proc entries below
        // can be read only while it lives.
        EXPECT_FALSE(p.WaitForEnd(300));
        const std::string input = ReadLink(proc + "/fd/0"), output = ReadLink(proc + "/fd/1");
        EXPECT_EQ(input.rfind("pipe:", 0), 0u);
        // Output and errors go together: nowhere, or into the one pipe.
        EXPECT_EQ(output.rfind(capture == platform::Capture::Nothing ? "/dev/null" : "pipe:", 0), 0u);
        // Linux shows a pipe as "pipe:" with its own number. When both are pipes, this tells that
        // input and output are not the same one.
        EXPECT_NE(output, input);
        EXPECT_EQ(ReadLink(proc + "/fd/2"), output);
        EXPECT_EQ(ReadLink(proc + "/cwd"), dir_);
        std::vector<std::string> fds;
        for (auto& e : fs::directory_iterator(proc + "/fd")) fds.push_back(e.path().filename().string());
        // A folder is listed in no fixed order, so the names are sorted before they are compared.
        std::sort(fds.begin(), fds.end());
        EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));

        // HasEnded is asked right after, without a wait, so Terminate may not return before the
        // end of the child can be seen.
        EXPECT_TRUE(p.Terminate(0));
        EXPECT_TRUE(p.HasEnded());
        // Collected: no defunct entry stays behind.
        EXPECT_FALSE(fs::exists(proc));
    }
    ::close(stray);
}

TEST_F(ProcessTest, ClosingTheHandleEndsAHiddenChildsInput) {
    platform::StartOptions options;
    options.hidden = true;
    ProcessHandle p = platform::StartProcess("/bin/cat", {}, options);
    ASSERT_TRUE(p);
    // Opened by id before p is closed, as p can't be asked about the child afterwards. Closing p
    // shuts the writing end of the input pipe, cat reads the end and leaves by itself.
    ProcessHandle watcher = ProcessHandle::Open(p.Id());
    ASSERT_TRUE(watcher);
    p.Close();
    EXPECT_TRUE(watcher.WaitForEnd(60000));
}

TEST_F(ProcessTest, StartFailsForAMissingOrNonExecutableProgram) {
    EXPECT_FALSE(platform::StartProcess(dir_ + "/missing", {}, {}));
    // A stream creates its file without execute bits, so the system refuses to run it. The start
    // itself must report that, as an empty handle.
    std::ofstream(dir_ + "/text") << "not a program\n";
    EXPECT_FALSE(platform::StartProcess(dir_ + "/text", {}, {}));
}

TEST_F(ProcessTest, ListsAndOpensARunningProcessByItsExecutable) {
    // Ten minutes of sleep outlast the test, so the process is surely there to be listed and has
    // to be ended below.
    ProcessHandle p = platform::StartProcess(sleeper_, {"600"}, {});
    ASSERT_TRUE(p);
    std::vector<platform::ProcessEntry> found;
    for (auto& e : platform::ListProcesses())
        if (e.executable == sleeper_) found.push_back(e);
    // Exactly one: the copied program's path is unique, so a second entry would be the same
    // process listed twice.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, p.Id());

    ProcessHandle opened = ProcessHandle::Open(found[0]);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.Id(), p.Id());
    // An entry whose id now belongs to another program is not opened.
    EXPECT_FALSE(ProcessHandle::Open(platform::ProcessEntry{p.Id(), dir_ + "/other"}));

    // Ending it through the opened handle; the child's own handle sees the end.
    EXPECT_TRUE(opened.Terminate(0));
    // An ended child keeps its id until its parent collects it. The wait on the child's own handle
    // therefore comes before the checks that the id can't be opened and the path is no longer
    // listed.
    EXPECT_TRUE(p.WaitForEnd(60000));
    EXPECT_FALSE(ProcessHandle::Open(p.Id()));
    for (auto& e : platform::ListProcesses()) EXPECT_NE(e.executable, sleeper_);
}

TEST_F(ProcessTest, AProgramReplacedOnDiskStillCountsUnderItsPath) {
    ProcessHandle p = platform::StartProcess(sleeper_, {"600"}, {});
    ASSERT_TRUE(p);
    // Removing the file takes away the name while the process runs on. Linux then adds "
    // (deleted)" to the target of /proc/<id>/exe, and the listing must still give the plain path.
    fs::remove(sleeper_);
    bool listed = false;
    for (auto& e : platform::ListProcesses()) listed |= e.id == p.Id() && e.executable == sleeper_;
    EXPECT_TRUE(listed);
    // The process would otherwise sleep on after the test.
    EXPECT_TRUE(p.Terminate(0));
}

TEST_F(ProcessTest, EmptyHandlesAndPaths) {
    ProcessHandle none;
    EXPECT_FALSE(none);
    EXPECT_FALSE(none.Terminate(0));
    // To kill, 0 means the caller's process group and -1 every process it may signal, so neither
    // may become a handle that can be terminated.
    EXPECT_FALSE(ProcessHandle::Open(0));
    EXPECT_FALSE(ProcessHandle::Open(-1));
    EXPECT_EQ(platform::OwnExecutablePath(), fs::canonical("/proc/self/exe").string());
    EXPECT_EQ(platform::ExecutableFileName("vireon"), "vireon");
    EXPECT_EQ(platform::PathFileName("/opt/vireon/bin/vireon"), "vireon");
    // The folder keeps its closing slash, so folder and file name put together give the path back.
    // This holds for a bare name too, whose folder is empty.
    EXPECT_EQ(platform::PathFolder("/opt/vireon/bin/vireon"), "/opt/vireon/bin/");
    EXPECT_EQ(platform::PathFileName("vireon"), "vireon");
    EXPECT_EQ(platform::PathFolder("vireon"), "");
    EXPECT_TRUE(platform::SameFileName("vireon", "vireon"));
    // Letter case counts in file names here.
    EXPECT_FALSE(platform::SameFileName("vireon", "VIREON"));
}

}  // namespace
