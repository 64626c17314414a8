#include "platform/Console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Reads one byte from fd, waiting at most timeoutMs; -1 on time-out or end.
int ReadByte(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return -1;
    unsigned char c;
    return ::read(fd, &c, 1) == 1 ? c : -1;
}

void WriteAll(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// AfterEndOfFile: the end-of-file key comes before the line.
enum class Ending { Normal, Signal, Exit, AfterEndOfFile };

struct ChildRun {
    std::string line;  // what the child read, up to and including "\n"
    bool disabledWhileRunning = false;
    termios after{};  // the terminal once the child has gone
    int status = 0;
};

// Runs a ConsoleInput in a child whose standard input is a fresh terminal
// (session leader, foreground), types a line containing Ctrl+W, and ends the
// child the given way. The terminal is observed through a second descriptor of
// its slave side, which keeps it alive after the child has gone.
ChildRun RunOnTerminal(Ending ending, const termios& initial) {
    ChildRun run;
    int report[2];
    if (::pipe(report) != 0) return run;
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, &initial, nullptr);
    if (pid == 0) {
        ::close(report[0]);
        {
            platform::ConsoleInput console;
            termios during{};
            ::tcgetattr(STDIN_FILENO, &during);
            bool ok =
                during.c_cc[VWERASE] == _POSIX_VDISABLE && (during.c_lflag & ICANON) == (initial.c_lflag & ICANON);
            WriteAll(report[1], ok ? "Y" : "N");
            if (ending == Ending::Signal) {
                for (;;) ::pause();
            }
            std::string line;
            for (;;) {
                int c = console.ReadChar();
                // A terminal goes on after its end-of-file key.
                if (c == platform::ConsoleInput::EndOfInput && console.WaitForMoreInput()) {
                    line += "<end>";
                    continue;
                }
                if (c < 0) break;
                line += static_cast<char>(c);
                if (c == '\n') break;
            }
            WriteAll(report[1], line);
            if (ending == Ending::Exit) std::exit(0);  // skips the destructor
        }
        ::_exit(0);
    }
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return run;
    }
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);

    int ready = ReadByte(report[0], 60000);
    run.disabledWhileRunning = ready == 'Y';
    if (ending == Ending::Signal) {
        ::kill(pid, SIGTERM);
    } else {
        if (ending == Ending::AfterEndOfFile) WriteAll(master, "\x04");
        WriteAll(master, std::string("ab\x17") + "cd\n");
        for (int c; (c = ReadByte(report[0], 60000)) >= 0;) {
            run.line += static_cast<char>(c);
            if (c == '\n') break;
        }
    }
    // Drains the echo so the child never blocks on a full terminal buffer.
    for (int waited = 1; ::waitpid(pid, &run.status, WNOHANG) == 0; ++waited) {
        ReadByte(master, 100);
        // A sanitizer that delivers signals at its own safe points can take
        // a signal that lands just before pause() and never wake it: the
        // signal is sent again each second until the child has gone.
        if (ending == Ending::Signal && waited % 10 == 0) ::kill(pid, SIGTERM);
    }
    ::tcgetattr(slave, &run.after);
    ::close(slave);
    ::close(master);
    ::close(report[0]);
    return run;
}

termios CanonicalTerminal() {
    termios t{};
    t.c_iflag = ICRNL;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD;
    t.c_lflag = ICANON | ISIG | IEXTEN | ECHO;
    t.c_cc[VINTR] = 3;
    t.c_cc[VQUIT] = 28;
    t.c_cc[VERASE] = 127;
    t.c_cc[VKILL] = 21;
    t.c_cc[VEOF] = 4;
    t.c_cc[VWERASE] = 23;
    t.c_cc[VLNEXT] = 22;
    t.c_cc[VMIN] = 1;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    return t;
}

TEST(ConsoleInput, CtrlWReachesTheProgramAndSettingsComeBack) {
    const termios initial = CanonicalTerminal();
    for (Ending ending : {Ending::Normal, Ending::Exit}) {
        ChildRun run = RunOnTerminal(ending, initial);
        EXPECT_TRUE(run.disabledWhileRunning);
        EXPECT_EQ(run.line,
                  "ab\x17"
                  "cd\n");
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
        EXPECT_EQ(run.after.c_cc[VWERASE], 23) << "word-erase key not restored";
        EXPECT_EQ(run.after.c_lflag, initial.c_lflag);
    }
}

TEST(ConsoleInput, TerminalInputGoesOnAfterTheEndOfFileKey) {
    ChildRun run = RunOnTerminal(Ending::AfterEndOfFile, CanonicalTerminal());
    EXPECT_EQ(run.line,
              "<end>ab\x17"
              "cd\n");
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
}

TEST(ConsoleInput, StopRequestEndsEveryWait) {
    // Standard input is a pipe that stays open (a read waits for input) or
    // has ended (the wait for more input lasts); either ends when another
    // thread requests a stop, and every later wait ends at once.
    for (bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "ended" : "open");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(fds[0], STDIN_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            platform::ConsoleInput console;
            std::thread stopper([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // most likely waiting by then
                console.RequestStop();
            });
            bool ok = ended ? console.ReadChar() == platform::ConsoleInput::EndOfInput && !console.WaitForMoreInput()
                            : console.ReadChar() == platform::ConsoleInput::Stopped;
            stopper.join();
            ok = ok && console.ReadChar() == platform::ConsoleInput::Stopped && !console.WaitForMoreInput();
            ::_exit(ok ? 0 : 1);
        }
        ::close(fds[0]);
        if (ended) ::close(fds[1]);
        int status = 0;
        for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
            if (waited == 300) {  // 30 s: the wait went on
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ended) ::close(fds[1]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST(ConsoleInput, TerminatingSignalRestoresSettings) {
    const termios initial = CanonicalTerminal();
    ChildRun run = RunOnTerminal(Ending::Signal, initial);
    EXPECT_TRUE(run.disabledWhileRunning);
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM);
    EXPECT_EQ(run.after.c_cc[VWERASE], 23);
}

TEST(ConsoleInput, PipeInputByteByByte) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        platform::ConsoleInput console;
        std::string got;
        for (int c; (c = console.ReadChar()) >= 0;) got += static_cast<char>(c);
        ::_exit(got == std::string("x\x17\xff", 3) ? 0 : 1);
    }
    ::close(fds[0]);
    WriteAll(fds[1], std::string("x\x17\xff", 3));
    ::close(fds[1]);  // end of input
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
