// The real platform in a child process on a pseudo-terminal (or on pipes):
// raw mode, keys through the decoder, the terminal given back on exit and
// on SIGTERM, the line's error after the restore.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host_screen.h"
#include "line_test_support.h"
#include "platform/console_model.h"
#include "platform/platform.h"
#include "platform/real/host_terminal.h"
#include "platform/real/platform_real.h"

namespace {

void print(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) Platform::consolePut(static_cast<uint8_t>(*p));
}

struct ChildRun {
    pid_t pid = -1;
    int master = -1;  // the parent's end (pty master, or the read end of the output pipe)
    int slave = -1;   // pty slave kept by the parent to look at its modes
    int input = -1;   // pipe case: where the parent writes the child's stdin
    termios before{};  // pty case: the slave's modes before the child could change them
    std::string output;

    ~ChildRun() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {master, slave, input})
            if (fd >= 0) close(fd);
    }

    // Reads what the child wrote until `text` appears or the time is up.
    bool waitFor(const std::string& text, int ms = 3000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (output.find(text) == std::string::npos && std::chrono::steady_clock::now() < until)
            readOnce(50);
        return output.find(text) != std::string::npos;
    }

    void readOnce(int ms) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) output.append(buf, static_cast<size_t>(n));
    }

    // Waits for the exit, reading everything; returns the exit code, or
    // 1000 + the signal that ended the child, or -1 when it did not end.
    int finish(int ms = 3000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                for (int i = 0; i < 20 && master >= 0; ++i) readOnce(10);
                if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (master >= 0) readOnce(20);
            else std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
};

void prepareChildEnvironment(const char* line) {
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("VASTREL_CHARSET");
    setenv("VASTREL_LINE", line, 1);
}

// The body runs in a child whose stdin, stdout and stderr are a new pty.
void onPty(ChildRun& run, const char* line, const std::function<void()>& body) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&run.master, &run.slave, nullptr, nullptr, &size), 0);
    ASSERT_EQ(tcgetattr(run.slave, &run.before), 0);
    run.pid = fork();
    ASSERT_GE(run.pid, 0);
    if (run.pid == 0) {
        setsid();
        ioctl(run.slave, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd) dup2(run.slave, fd);
        close(run.master);
        prepareChildEnvironment(line);
        body();
        _exit(99);
    }
}

// The body runs with stdin and stdout on pipes.
void onPipes(ChildRun& run, const char* line, const std::function<void()>& body) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    run.pid = fork();
    ASSERT_GE(run.pid, 0);
    if (run.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        prepareChildEnvironment(line);
        body();
        _exit(99);
    }
    close(in[0]);
    close(out[1]);
    run.input = in[1];
    run.master = out[0];
}

termios modes(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    return t;
}

// As start-up does it: the design's words, then the reason on a row of its
// own from the line's state.  Standard error is the same terminal, so the
// reason is not written a second time at exit.
TEST(HostTerminal, ExitGivesTheTerminalBackWithTheLineErrorOnceOnItsOwnRow) {
    ChildRun run;
    onPty(run, "/dev/vastrel-no-such-port", [] {
        RealPlatform::start();
        if (LineTest::setLine() == 255) _exit(98);
        print("Requires MS-DOS version 2.05 or later ... sorry.\r\n");
        char reason[160];
        if (Platform::lineState(reason, sizeof reason) != 1) _exit(97);
        print(reason);
        print("\r\n");
        Platform::exitProgram(1);
    });
    const termios& before = run.before;
    EXPECT_EQ(run.finish(), 1);
    termios after = modes(run.slave);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    HostScreen screen(24, 80, true);
    screen.feed(run.output);
    EXPECT_EQ(screen.text(0).substr(0, 50), "Requires MS-DOS version 2.05 or later ... sorry.  ");
    const std::string reason = "/dev/vastrel-no-such-port: No such file or directory";
    EXPECT_EQ(screen.text(1).substr(0, reason.size() + 2), reason + "  ");
    EXPECT_EQ(screen.text(2).find("No such file"), std::string::npos) << screen.text(2);
    // Attributes and character set reset, the cursor shown on the row after
    // the reason, where the shell's prompt will come, the keypad back in
    // numeric mode.
    const std::string tail = "\x1b[0m\x1b(B\x0f\x1b[3;1H\x1b[?25h\x1b>";
    ASSERT_GE(run.output.size(), tail.size());
    EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
    EXPECT_EQ(run.output.find(reason), run.output.rfind(reason)) << "written twice";
}

TEST(HostTerminal, RawWhileRunningRestoredAfterSigterm) {
    ChildRun run;
    onPty(run, "exec:sleep 30", [] {
        RealPlatform::start();
        if (LineTest::setLine() != 255) _exit(98);
        Platform::setBreakCheck(false);
        print("running");
        for (;;) Platform::idle();
    });
    const termios& before = run.before;
    ASSERT_TRUE(before.c_lflag & ICANON);
    ASSERT_TRUE(run.waitFor("running"));
    termios during = modes(run.slave);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(during.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);  // the renderer's bytes go out as they are
    kill(run.pid, SIGTERM);
    EXPECT_EQ(run.finish(), 128 + SIGTERM);
    termios after = modes(run.slave);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_NE(run.output.rfind("\x1b[?25h"), std::string::npos);
}

TEST(HostTerminal, ResizeRedrawsAndASmallTerminalSaysSo) {
    ChildRun run;
    onPty(run, "exec:sleep 30", [] {
        RealPlatform::start();
        print("\x1b[3;1Hthird row");
        for (;;) Platform::idle();
    });
    ASSERT_TRUE(run.waitFor("third"));
    run.output.clear();
    winsize size{};
    size.ws_row = 20;
    size.ws_col = 60;
    ASSERT_EQ(ioctl(run.master, TIOCSWINSZ, &size), 0);
    ASSERT_TRUE(run.waitFor("smaller than 80x24"));
    HostScreen screen(20, 60, true);
    screen.feed(run.output);
    EXPECT_EQ(screen.clears, 1);
    EXPECT_EQ(screen.text(2).substr(0, 9), "third row");
    EXPECT_NE(screen.text(19).find("60x20"), std::string::npos) << screen.text(19);
    EXPECT_EQ(screen.faults, "");
}

// A resize reaches the line's program while the program does nothing but
// line requests, as during a file transfer: the pty gets the console's size
// (at least 80x24, at most 255x100) and the program its SIGWINCH.
TEST(HostTerminal, ResizeReachesTheLineWhileOnlyTheLineIsServed) {
    ChildRun run;
    onPty(run, "exec:trap 'stty size' WINCH; echo ready; while :; do sleep 0.05; done", [] {
        RealPlatform::start();
        if (LineTest::setLine() != 255) _exit(98);
        if (LineTest::receive(100, 5, "ready\r\n").find("ready") == std::string::npos) _exit(97);
        print("\x1b[1;1Hready");
        for (int report = 2; report < 10; ++report) {
            std::string got = LineTest::receive(100, 10, "\r\n");
            char row[16];
            snprintf(row, sizeof row, "\x1b[%d;1H", report);
            print(row);
            print(("line: " + got.substr(0, got.find('\r'))).c_str());
        }
        for (;;) Platform::idle();
    });
    ASSERT_TRUE(run.waitFor("ready"));
    struct {
        unsigned short rows, columns;
        const char* seen;
    } const cases[] = {{40, 120, "line: 40 120"}, {20, 60, "line: 24 80"}, {120, 300, "line: 100 255"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seen);
        winsize size{};
        size.ws_row = c.rows;
        size.ws_col = c.columns;
        ASSERT_EQ(ioctl(run.master, TIOCSWINSZ, &size), 0);
        EXPECT_TRUE(run.waitFor(c.seen, 5000)) << run.output.substr(run.output.size() > 300 ? run.output.size() - 300 : 0);
    }
}

// A resize whose signal never reached the handler (it came before the
// handler was there) is still seen: the first draw reads the size again.
// The child makes its own resize with the signal held and then taken away.
TEST(HostTerminal, AResizeWhoseSignalWasLostIsSeenAtTheFirstDraw) {
    ChildRun run;
    onPty(run, "exec:sleep 2; stty size; sleep 30", [] {
        RealPlatform::start();
        if (LineTest::setLine() != 255) _exit(98);
        sigset_t winch;
        sigemptyset(&winch);
        sigaddset(&winch, SIGWINCH);
        sigprocmask(SIG_BLOCK, &winch, nullptr);
        winsize size{};
        size.ws_row = 30;
        size.ws_col = 100;
        ioctl(1, TIOCSWINSZ, &size);
        timespec none{0, 0};
        sigtimedwait(&winch, nullptr, &none);  // the signal is lost
        sigprocmask(SIG_UNBLOCK, &winch, nullptr);
        std::string got = LineTest::receive(100, 10, "\r\n");
        print(("\x1b[1;1Hline: " + got.substr(0, got.find('\r'))).c_str());
        for (;;) Platform::idle();
    });
    EXPECT_TRUE(run.waitFor("line: 30 100", 12000)) << run.output.substr(run.output.size() > 300 ? run.output.size() - 300 : 0);
}

// A host terminal that stops reading for a while does not stop the
// program: it goes on taking what comes and bringing the console up to date
// while its draws wait, and once the host reads again every scrolled line
// reaches its scrollback in order and the screen ends as the console.  The
// child says through a pipe when it has shown all its lines; with writes
// that wait for the host it could not, since nothing is read until then.
TEST(HostTerminal, AHostThatStopsReadingDoesNotStopTheProgram) {
    constexpr int kLines = 1500;
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    ChildRun run;
    onPty(run, "exec:sleep 30", [&] {
        close(done[0]);
        RealPlatform::start();
        print("\x1b[24;1H");
        // The first draw, after which scrolled lines have a scrollback to go to.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (std::chrono::steady_clock::now() < until) Platform::idle();
        for (int i = 0; i < kLines; ++i) {
            char text[96];
            snprintf(text, sizeof text, "\x1b[3%dmline %05d %s\x1b[0m\r\n", i % 8, i,
                     std::string(60, static_cast<char>('a' + i % 26)).c_str());
            print(text);
            HostTerminal::drawIfDue();
        }
        print("end");
        if (write(done[1], "d", 1) != 1) _exit(97);
        for (;;) Platform::idle();
    });
    close(done[1]);
    pollfd finished{done[0], POLLIN, 0};
    ASSERT_EQ(poll(&finished, 1, 10000), 1) << "the program waited for the host";
    close(done[0]);
    ASSERT_TRUE(run.waitFor("end", 10000));
    for (int i = 0; i < 20; ++i) run.readOnce(10);
    kill(run.pid, SIGTERM);
    EXPECT_EQ(run.finish(), 128 + SIGTERM);
    EXPECT_EQ(modes(run.slave).c_lflag, run.before.c_lflag);
    // The keypad's modes, which the test host does not know, aside.
    std::string shown = run.output;
    for (const char* mode : {"\x1b=", "\x1b>"}) {
        for (size_t at = shown.find(mode); at != std::string::npos; at = shown.find(mode)) shown.erase(at, 2);
    }
    HostScreen screen(24, 80, true);
    screen.feed(shown);
    EXPECT_EQ(screen.faults, "");
    std::vector<std::string> pushed;
    for (const std::string& row : screen.history) {
        if (row.rfind("line ", 0) == 0) pushed.push_back(row.substr(0, 10));
    }
    ASSERT_EQ(pushed.size(), static_cast<size_t>(kLines - 23));
    for (int i = 0; i < kLines - 23; ++i) {
        char want[16];
        snprintf(want, sizeof want, "line %05d", i);
        ASSERT_EQ(pushed[static_cast<size_t>(i)], want);
    }
    char last[16];
    snprintf(last, sizeof last, "line %05d", kLines - 1);
    EXPECT_EQ(screen.text(22).substr(0, 10), last);
    EXPECT_EQ(screen.text(23).substr(0, 4), "end ");
}

// Suspended (SIGTSTP): the terminal's modes come back and what was drawn
// went out whole first; continued, raw again and the whole screen drawn again.
TEST(HostTerminal, SuspendGivesTheTerminalBackAndContinueTakesItAgain) {
    ChildRun run;
    onPty(run, "exec:sleep 30", [] {
        RealPlatform::start();
        Platform::setBreakCheck(false);
        print("\x1b[2;1H\x1b[1mbefore the stop");
        for (;;) Platform::idle();
    });
    ASSERT_TRUE(run.waitFor("before the stop"));
    ASSERT_TRUE(run.waitFor("\x1b[?25h"));
    kill(run.pid, SIGTSTP);
    int status = 0;
    ASSERT_EQ(waitpid(run.pid, &status, WUNTRACED), run.pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    for (int i = 0; i < 10; ++i) run.readOnce(10);
    termios stopped = modes(run.slave);
    EXPECT_EQ(stopped.c_lflag, run.before.c_lflag);
    EXPECT_EQ(stopped.c_oflag, run.before.c_oflag);
    const std::string reset =
        "\x1b[0m\x1b(B\x0f\x1b[?25h\x1b>\x1b[?2004l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l";
    ASSERT_GE(run.output.size(), reset.size());
    EXPECT_EQ(run.output.substr(run.output.size() - reset.size()), reset);
    run.output.clear();
    kill(run.pid, SIGCONT);
    ASSERT_TRUE(run.waitFor("before the stop"));
    EXPECT_NE(run.output.find("\x1b[2J"), std::string::npos);  // the whole screen again
    EXPECT_EQ(modes(run.slave).c_lflag & (ICANON | ECHO), 0u);
    kill(run.pid, SIGTERM);
    EXPECT_EQ(run.finish(), 128 + SIGTERM);
}

TEST(HostTerminal, CrashGivesTheTerminalBack) {
    ChildRun run;
    onPty(run, "exec:sleep 30", [] {
        RealPlatform::start();
        print("\x1b[1mbold");
        Platform::idle();
        Platform::idle();
        raise(SIGSEGV);
    });
    const termios& before = run.before;
    EXPECT_EQ(run.finish(), 1000 + SIGSEGV);
    termios after = modes(run.slave);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    size_t bold = run.output.find("bold");
    ASSERT_NE(bold, std::string::npos);
    EXPECT_NE(run.output.find("\x1b[0m\x1b(B\x0f\x1b[?25h", bold), std::string::npos);
}

TEST(HostTerminal, ClosingTheHostTerminalEndsTheProgram) {
    ChildRun run;
    onPty(run, "exec:sleep 30", [] {
        RealPlatform::start();
        Platform::setBreakCheck(false);
        print("up");
        for (;;) {
            Platform::directConsoleInput();
            LineTest::readByte();
        }
    });
    ASSERT_TRUE(run.waitFor("up"));
    close(run.master);
    close(run.slave);
    run.master = run.slave = -1;
    EXPECT_EQ(run.finish(), 128 + SIGHUP);
}

TEST(HostTerminal, BreakCheckSwitchesTheSignalKeys) {
    ChildRun run;
    onPty(run, "exec:sleep 30", [] {
        RealPlatform::start();
        bool initial = Platform::getBreakCheck();
        Platform::setBreakCheck(false);
        print(initial ? "off;" : "wrong;");
        // Ctrl-C now arrives as a key.
        for (;;) {
            int k = Platform::directConsoleInput();
            if (k == 3) break;
            if (k < 0) Platform::idle();
        }
        Platform::setBreakCheck(true);
        print("on;");
        for (;;) Platform::idle();  // Ctrl-C now ends the program
    });
    ASSERT_TRUE(run.waitFor("off;"));
    ASSERT_EQ(write(run.master, "\x03", 1), 1);
    ASSERT_TRUE(run.waitFor("on;"));
    ASSERT_EQ(write(run.master, "\x03", 1), 1);
    EXPECT_EQ(run.finish(), 128 + SIGINT);
}

TEST(HostTerminal, KeysArriveDecodedAndALoneEscapeAfterItsWait) {
    ChildRun run;
    onPty(run, "exec:sleep 30", [] {
        RealPlatform::start();
        std::string keys = "keys:";
        int count = 0;
        while (count < 6) {
            int k = Platform::directConsoleInput();
            if (k < 0) {
                Platform::idle();
                continue;
            }
            keys += std::to_string(k) + ",";
            ++count;
        }
        print(keys.c_str());
        print(";");
        Platform::exitProgram(0);
    });
    ASSERT_TRUE(run.waitFor("\x1b[?25h"));  // the first draw: raw mode is on
    ASSERT_EQ(write(run.master, "\x1b[Ax\xc3\xa9", 6), 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(write(run.master, "\x1b", 1), 1);
    EXPECT_EQ(run.finish(), 0);
    // In a UTF-8 locale the remote is read and written in UTF-8: é goes as its two bytes.
    EXPECT_NE(run.output.find("keys:0,72,120,195,169,27,;"), std::string::npos) << run.output;
    // A quit ends with the line end the shell's prompt needs after the last screen.
    ASSERT_GE(run.output.size(), 2u);
    EXPECT_EQ(run.output.substr(run.output.size() - 2), "\r\n") << run.output;
}

TEST(HostTerminal, RunsOnPipesAndIdlesAfterTheEndOfInput) {
    ChildRun run;
    onPipes(run, "exec:sleep 30", [] {
        RealPlatform::start();
        std::string keys = "keys:";
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (keys.size() < 9 && std::chrono::steady_clock::now() < until) {
            int k = Platform::directConsoleInput();
            if (k >= 0) keys += static_cast<char>(k);
            else Platform::idle();
        }
        // After the end of input a look returns at once and the idle step
        // that follows still sleeps: stdin at its end is not polled.
        timespec cpu0{}, cpu1{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 30; ++i) {
            if (Platform::directConsoleInput() < 0) Platform::idle();
        }
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
        long cpuMs = (cpu1.tv_sec - cpu0.tv_sec) * 1000 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1000000;
        print((keys + ";slept:" + (ms >= 250 ? "yes" : "no") + ";cpu:" + (cpuMs < 100 ? "low" : "high") + ";").c_str());
        Platform::exitProgram(0);
    });
    ASSERT_EQ(write(run.input, "abcd", 4), 4);
    close(run.input);
    run.input = -1;
    EXPECT_EQ(run.finish(), 0);
    EXPECT_NE(run.output.find("keys:abcd"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(";slept:yes;cpu:low;"), std::string::npos) << run.output;
}

}  // namespace
