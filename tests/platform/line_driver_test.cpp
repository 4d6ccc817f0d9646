// The line driver on real pseudo-terminals: a serial port stand-in (a pty
// slave), programs run on exec: lines, and lines that cannot be opened.
#include "platform/real/line_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "line_test_support.h"

namespace {

using namespace LineTest;

// The line driver is run against real kernel ptys, with the test acting as the far end or a child
// program doing so. A test names a line with configure, opens it with setLine, where 255 means
// accepted, and then moves bytes through readByte, writeByte or send. The driver's state is
// shared, so its line and window size carry over from one test to the next. Loops that wait for
// the other side have a deadline, so a fault shows as a failed check and not as a hang.
struct PtyPair {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    PtyPair() {
        // A constructor cannot use the fatal ASSERT macros, so failure is left as -1 for the test
        // to check. The slave stays open here as well: its settings can be read through it, and
        // the master does not get an error while the driver has the port closed.
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) master = slave = -1;
    }
    ~PtyPair() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
};

std::string randomBytes(size_t n, unsigned seed) {
    // A fixed seed gives the same bytes on each run. They cover control characters too, so a port
    // that is not raw would change or swallow some of them.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

TEST(SerialLine, MovesOneMebibyteEachWayAtFullSpeed) {
    PtyPair pty;
    ASSERT_GE(pty.master, 0);
    LineDriver::configure(pty.name);
    ASSERT_EQ(setLine(17), 255) << LineDriver::errorText();
    ASSERT_EQ(LineDriver::kind(), LineDriver::kSerial);

    const size_t kSize = 1 << 20;
    const std::string toDriver = randomBytes(kSize, 1);
    const std::string fromDriver = randomBytes(kSize, 2);
    std::string atMaster;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);

    // The far end: writes its mebibyte and reads ours, never waiting on one for the other.
    std::thread far([&] {
        // The read below is tried on each pass, whether or not poll reported input, so it must
        // return at once when there is none; poll does the waiting.
        fcntl(pty.master, F_SETFL, O_NONBLOCK);
        size_t sent = 0;
        char buf[8192];
        while ((sent < kSize || atMaster.size() < kSize) && std::chrono::steady_clock::now() < until) {
            // POLLOUT is asked for only while there is something left to send. A writable master
            // would otherwise end each poll at once and make the loop spin.
            pollfd p{pty.master, static_cast<short>(POLLIN | (sent < kSize ? POLLOUT : 0)), 0};
            poll(&p, 1, 50);
            if (sent < kSize && (p.revents & POLLOUT)) {
                // The kernel may take fewer bytes than offered, so only the count it returns is
                // added to sent.
                ssize_t n = write(pty.master, toDriver.data() + sent, std::min<size_t>(4096, kSize - sent));
                if (n > 0) sent += static_cast<size_t>(n);
            }
            ssize_t n = read(pty.master, buf, sizeof buf);
            if (n > 0) atMaster.append(buf, static_cast<size_t>(n));
        }
    });

    std::string got;
    got.reserve(kSize);
    size_t written = 0;
    // Sending and receiving take turns here, since doing all of one first could fill the buffers
    // of the other direction and stall both ends.
    while ((written < kSize || got.size() < kSize) && std::chrono::steady_clock::now() < until) {
        // As fast as the driver takes bytes: a busy transmitter idles until the line drains.
        while (written < kSize && transmitterReady())
            writeByte(static_cast<uint8_t>(fromDriver[written++]));
        for (int b = readByte(); b >= 0; b = readByte()) got.push_back(static_cast<char>(b));
    }
    // What is still buffered goes out at the next idle steps.
    while (atMaster.size() < kSize && std::chrono::steady_clock::now() < until) Platform::idle();
    // The join comes before the ASSERTs: a failed one returns from the test, and destroying a
    // thread that is still joinable ends the whole process.
    far.join();

    ASSERT_EQ(got.size(), kSize);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both mebibytes on failure.
    EXPECT_TRUE(got == toDriver) << "bytes from the far end changed on the way";
    ASSERT_EQ(atMaster.size(), kSize);
    EXPECT_TRUE(atMaster == fromDriver) << "bytes to the far end changed on the way";
}

TEST(SerialLine, TransmitterIsBusyOnlyWhileNothingMoreFits) {
    PtyPair pty;
    ASSERT_GE(pty.master, 0);
    LineDriver::configure(pty.name);
    ASSERT_EQ(setLine(), 255);
    // Nobody reads the far end: the kernel's buffer fills, then ours.
    size_t written = 0;
    // An upper limit, so that a driver that never reports busy fails the check below and does not
    // loop forever.
    const size_t kCap = 8 << 20;
    while (written < kCap && transmitterReady()) {
        // The letter follows from the position, so the text can be checked later without keeping a
        // copy.
        writeByte('a' + written % 26);
        ++written;
    }
    ASSERT_LT(written, kCap) << "the transmitter never became busy";
    EXPECT_GE(written, 65536u) << "busy before the driver's own buffer was full";
    auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(transmitterReady());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(200))
        << "a busy status must not block";
    // The far end reads: the transmitter takes bytes again, and nothing was lost.
    std::string atMaster;
    char buf[65536];
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (atMaster.size() < written && std::chrono::steady_clock::now() < until) {
        pollfd p{pty.master, POLLIN, 0};
        if (poll(&p, 1, 10) == 1) {
            ssize_t n = read(pty.master, buf, sizeof buf);
            if (n > 0) atMaster.append(buf, static_cast<size_t>(n));
        }
        // Reading the master only makes room in the kernel's buffer; the idle step lets the driver
        // move its own buffered bytes into it.
        Platform::idle();
    }
    EXPECT_TRUE(transmitterReady());
    ASSERT_EQ(atMaster.size(), written);
    // Steps of 4099 move 17 letters on in the alphabet each time, so the samples differ: byte 0 is
    // 'a', byte 4099 is 'r'. A byte lost or doubled on the way would shift the letters after it.
    for (size_t i = 0; i < written; i += 4099) ASSERT_EQ(atMaster[i], 'a' + static_cast<char>(i % 26)) << i;
}

TEST(SerialLine, PortIsRawAndSpeedCodesMapToTermiosRates) {
    PtyPair pty;
    ASSERT_GE(pty.master, 0);
    LineDriver::configure(pty.name);
    ASSERT_EQ(setLine(), 255);
    termios t{};
    // The test's own slave descriptor is the same terminal as the driver's, so it shows the
    // settings the driver made.
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | HUPCL), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // IXON would swallow the bytes 17 and 19 as flow control, and ICRNL would turn a received CR
    // into a newline.
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // The rate that setLine asks for when it is given no code.
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B300));

    struct {
        uint8_t code;
        speed_t speed;
    } const cases[] = {{3, B110}, {9, B1200}, {10, B1800}, {11, B2400}, {12, B2400},
                       {13, B4800}, {15, B9600}, {16, B9600}, {17, B19200}};
    // The line stays open through these requests, so each one has to change the rate of a port
    // already in use. Codes 12 and 16 give the same rates as 11 and 15.
    for (const auto& c : cases) {
        EXPECT_EQ(setLine(c.code), 255);
        ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed) << "code " << int(c.code);
        EXPECT_EQ(cfgetispeed(&t), c.speed) << "code " << int(c.code);
    }
}

// A pty is a reliable line whatever names it: its own /dev/pts name, or a
// link to it (socat's link=, a relay), as the transfers' choice of
// streaming depends on it.
TEST(SerialLine, APtyIsAPseudoTerminalByWhatItsPathLeadsTo) {
    PtyPair pty;
    ASSERT_GE(pty.master, 0);
    char link[64];
    std::snprintf(link, sizeof link, "/tmp/vastrel-pty-link-%d", static_cast<int>(getpid()));
    unlink(link);
    ASSERT_EQ(symlink(pty.name, link), 0);
    for (const char* path : {static_cast<const char*>(pty.name), static_cast<const char*>(link)}) {
        LineDriver::configure(path);
        ASSERT_EQ(setLine(), 255) << path;
        EXPECT_TRUE(LineDriver::pseudoTerminal()) << path;
        LineDriver::shutdown();
    }
    unlink(link);
}

TEST(SerialLine, FarEndClosingMakesADeadLine) {
    // On the heap so that the far end can be closed in the middle of the test.
    auto* pty = new PtyPair;
    ASSERT_GE(pty->master, 0);
    LineDriver::configure(pty->name);
    ASSERT_EQ(setLine(), 255);
    ASSERT_EQ(write(pty->master, "bye", 3), 3);
    // The three bytes are taken before the hang-up, so the loop below has only the closed line
    // left to find.
    EXPECT_EQ(receive(3, 2), "bye");
    delete pty;  // the master goes: the slave hangs up
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!LineDriver::dead() && std::chrono::steady_clock::now() < until) readByte();
    EXPECT_TRUE(LineDriver::dead());
    // A dead line reports a ready transmitter, so that a program waiting to send does not wait
    // forever.
    EXPECT_TRUE(transmitterReady());
    writeByte('x');  // dropped, no crash
    EXPECT_EQ(readByte(), -1);
}

// The child sees the TERM given (xterm-256color unless VASTREL_TERM names
// another) of the screen's size on its pty, not LINES and
// COLUMNS (which would hide a resize); a new size reaches it with SIGWINCH.
TEST(ExecLine, ChildGetsTheScreenSizeAndItsChanges) {
    setenv("LINES", "99", 1);
    setenv("COLUMNS", "99", 1);
    LineDriver::setWindowSize(24, 80);
    LineDriver::configure(
        "exec:echo T=$TERM L=$LINES C=$COLUMNS.; stty size; trap 'stty size' WINCH; echo ready; "
        "while :; do sleep 0.05; done");
    ASSERT_EQ(setLine(), 255) << LineDriver::errorText();
    std::string got = receive(3000, 3, "ready\r\n");
    EXPECT_NE(got.find("T=xterm-256color L= C=.\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("24 80\r\n"), std::string::npos) << got;
    LineDriver::setWindowSize(40, 120);
    got = receive(3000, 3, "40 120\r\n");
    EXPECT_NE(got.find("40 120\r\n"), std::string::npos) << got;
    LineDriver::setWindowSize(24, 80);
    unsetenv("LINES");
    unsetenv("COLUMNS");
}

TEST(ExecLine, UnsetLineRunsTheUsersShell) {
    struct {
        const char* line;   // the VASTREL_LINE value: unset or empty
        const char* shell;  // nullptr: no $SHELL at all
        std::string expected;
        const char* term;   // VASTREL_TERM
    } const cases[] = {{nullptr, "/bin/bash", "T=xterm-256color./bin/bash.\r\n", nullptr},
                       {"", nullptr, "T=linux./bin/sh.\r\n", "linux"},
                       {"", nullptr, "T=xterm-256color./bin/sh.\r\n", "bad;name"}};
    for (const auto& c : cases) {
        if (c.term != nullptr) setenv("VASTREL_TERM", c.term, 1);
        else unsetenv("VASTREL_TERM");
        if (c.shell != nullptr) setenv("SHELL", c.shell, 1);
        else unsetenv("SHELL");
        LineDriver::configure(c.line);
        ASSERT_EQ(setLine(), 255) << LineDriver::errorText();
        EXPECT_EQ(LineDriver::kind(), LineDriver::kExec);
        send("echo T=$TERM.$0.\r");
        std::string got = receive(4000, 3, c.expected);
        EXPECT_NE(got.find(c.expected), std::string::npos) << got;
        send("exit\r");
    }
    unsetenv("VASTREL_TERM");
}

TEST(ExecLine, ChildReadsWhatWeSendAndItsExitLeavesADeadLine) {
    // Echo goes off before "ready" is printed; otherwise "hello" would come back ahead of
    // "got:hello".
    LineDriver::configure("exec:stty -echo; echo ready; read x; echo got:$x; exit 3");
    ASSERT_EQ(setLine(), 255);
    ASSERT_EQ(receive(100, 3, "ready\r\n"), "ready\r\n");
    send("hello\r");
    EXPECT_EQ(receive(100, 3, "got:hello\r\n"), "got:hello\r\n");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!LineDriver::dead() && std::chrono::steady_clock::now() < until) readByte();
    ASSERT_TRUE(LineDriver::dead());
    send("more");  // sends are dropped
    EXPECT_EQ(readByte(), -1);
    // A dead line and a reaped child are separate steps: the process may end a little after its
    // output does, so idle steps are given until childProcess returns 0.
    until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (LineDriver::childProcess() != 0 && std::chrono::steady_clock::now() < until) Platform::idle();
    EXPECT_EQ(LineDriver::childProcess(), 0) << "the child was not reaped";
}

TEST(ExecLine, HangUpEndsTheChildsSession) {
    char path[] = "/tmp/vastrel-hangup-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The file already exists and is empty, so it is the word "hup" in it, not its presence, that
    // proves the child got the signal.
    std::string command = std::string("exec:trap 'echo hup > ") + path +
                          "; exit 0' HUP; echo ready; while :; do sleep 0.05; done";
    LineDriver::configure(command.c_str());
    ASSERT_EQ(setLine(), 255);
    ASSERT_EQ(receive(100, 3, "ready\r\n"), "ready\r\n");
    Platform::outPort(Platform::kModemControlPort, 4);
    // Going from 4 to 0 on the modem control port hangs up. The line must be dead as soon as this
    // write returns, with no idle step between.
    Platform::outPort(Platform::kModemControlPort, 0);
    EXPECT_TRUE(LineDriver::dead());
    std::string text;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The child runs its trap in its own time, so the file is opened afresh on each pass until a
    // line appears in it.
    while (text.empty() && std::chrono::steady_clock::now() < until) {
        std::ifstream in(path);
        std::getline(in, text);
        if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    unlink(path);
    EXPECT_EQ(text, "hup");
}

// XOFF to a program whose pty has IXON set holds its output back until XON,
// and neither character reaches it; with IXON off both are plain data.
TEST(ExecLine, FlowControlCharactersFollowThePtysIxon) {
    struct {
        const char* modes;
        bool held;
        const char* afterXon;
    } const cases[] = {
        {"-echo", true, "got:hello\r\n"},
        {"-echo -ixon", false, "got:\023hello\r\n"},
    };
    for (const auto& c : cases) {
        // An empty IFS and read -r keep the line as it came, and the closing sleep keeps the child
        // alive so that the line does not go dead while output is awaited.
        std::string command = std::string("exec:stty ") + c.modes +
                              "; echo ready; IFS= read -r x; printf 'got:%s\\n' \"$x\"; sleep 5";
        LineDriver::configure(command.c_str());
        ASSERT_EQ(setLine(), 255);
        ASSERT_EQ(receive(100, 3, "ready\r\n"), "ready\r\n") << c.modes;
        // Octal 023 is XOFF, and 021 further down is XON.
        send("\023");
        send("hello\r");
        // When the output should be held, silence is the expected result, so half a second is
        // enough; otherwise the text gets the full three seconds.
        std::string early = receive(100, c.held ? 0.5 : 3, c.afterXon);
        send("\021");
        std::string late = receive(100, 3, c.afterXon);
        if (c.held) {
            EXPECT_EQ(early, "") << "output came through an XOFF";
            EXPECT_EQ(late, c.afterXon);
        } else {
            // Output that is not held may fall on either side of the XON, so both parts are joined
            // before the comparison.
            EXPECT_EQ(early + late, c.afterXon) << c.modes;
        }
    }
}

// A program that runs in python3 on an exec: line, from a script file.
struct ScriptFile {
    char path[40] = "/tmp/vastrel-script-XXXXXX";
    std::string line;
    explicit ScriptFile(const std::string& text) {
        int fd = mkstemp(path);
        if (fd >= 0) {
            if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) path[0] = 0;
            close(fd);
        }
        line = std::string("exec:python3 ") + path;
    }
    // The script must stay on disk until python3 has opened it, so the object has to outlive the
    // exchange with the program.
    ~ScriptFile() { unlink(path); }
};

// Receivers such as rx clear their input just after writing a request: what
// is sent after a short answer waits until the program has cleared it (here
// 30 ms late), and reaches a program that never clears it too.
TEST(ExecLine, WhatFollowsAShortAnswerWaitsForTheProgramToClearItsInput) {
    for (bool clears : {true, false}) {
        // TCSANOW matters: by default setraw also discards pending input, which would clear it in
        // the case that is meant to keep it. In the clearing case a block sent at once would
        // arrive during the 30 ms sleep and be thrown away by tcflush.
        ScriptFile script(std::string("import os, termios, time, tty\n"
                                      "tty.setraw(0, termios.TCSANOW)\n"
                                      "os.write(1, b'C')\n") +
                          (clears ? "time.sleep(0.03)\ntermios.tcflush(0, termios.TCIFLUSH)\n" : "") +
                          "d = b''\n"
                          "while not d.endswith(b'!'):\n"
                          "    d += os.read(0, 100)\n"
                          "os.write(1, b'got:' + d)\n"
                          "time.sleep(5)\n");
        LineDriver::configure(script.line.c_str());
        ASSERT_EQ(setLine(), 255);
        ASSERT_EQ(receive(1, 10, "C"), "C") << clears;
        send("block!");
        EXPECT_EQ(receive(100, 5, "got:block!"), "got:block!") << (clears ? "clears" : "keeps");
    }
}

// Bytes written, one read request, more bytes written (a block, the look for
// stray bytes, its check): the program gets them in one piece.
TEST(ExecLine, ALookBetweenWritesKeepsThemInOneWrite) {
    // The program reads only once and prints how much it got, so bytes written out too early would
    // show as "131." and not as "133.".
    ScriptFile script("import os, time, tty\n"
                      "tty.setraw(0)\n"
                      "os.write(1, b'ready')\n"
                      "d = os.read(0, 4096)\n"
                      "os.write(1, str(len(d)).encode() + b'.')\n"
                      "time.sleep(5)\n");
    LineDriver::configure(script.line.c_str());
    ASSERT_EQ(setLine(), 255);
    ASSERT_EQ(receive(5, 10, "ready"), "ready");
    send(std::string(131, 'x'));
    // This read request finds nothing, and it must not push out the 131 bytes still waiting for
    // more.
    EXPECT_EQ(readByte(), -1);
    // Time for the program to read whatever had been written out by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    send("yz");
    EXPECT_EQ(receive(10, 5, "."), "133.");
}

// A program writing text full of tabs and line ends under steady XOFF/XON
// pauses arrives whole.
TEST(ExecLine, OutputPausedByXoffArrivesWhole) {
    char path[] = "/tmp/vastrel-text-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string text;
    // Tabs and line ends are what a terminal's output processing may rewrite, so damage there
    // would show.
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i) + "\tcol\tx\r\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    // The file's lines end in CR LF already, so onlcr is turned off before cat or each would gain
    // a second CR. It is still on for "ready", which therefore arrives with CR LF. The read holds
    // cat back until the test sends its Enter.
    std::string command = std::string("exec:stty -echo; echo ready; stty -onlcr; read x; cat ") + path +
                          "; printf END; sleep 5";
    LineDriver::configure(command.c_str());
    ASSERT_EQ(setLine(), 255);
    ASSERT_EQ(receive(100, 3, "ready\r\n"), "ready\r\n");
    send("\r");
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < text.size() + 3 && std::chrono::steady_clock::now() < until) {
        int b = readByte();
        // No byte yet is not the end: the program may be paused, so the loop goes on until the
        // full length or the deadline.
        if (b < 0) continue;
        got.push_back(static_cast<char>(b));
        // No line length here divides 97, so the pauses fall at changing places within the lines.
        if (got.size() % 97 == 0) send("\023\021");
    }
    unlink(path);
    EXPECT_TRUE(got == text + "END") << got.size() << " bytes of " << text.size() + 3;
}

TEST(Line, ThatCannotBeOpenedIsRefusedWithTheReason) {
    char path[] = "/tmp/vastrel-notatty-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string file = path;
    // The cases fail at different points: a missing path, a regular file, a character device that
    // is no terminal, and network lines with no port or an empty one. In the last, the doubled
    // colon is the line's own followed by the message's.
    struct {
        std::string line;
        std::string error;
    } const cases[] = {
        {"/dev/vastrel-no-such-port", "/dev/vastrel-no-such-port: No such file or directory"},
        {file, file + ": not a character device"},
        {"/dev/null", "/dev/null: Inappropriate ioctl for device"},
        {"tcp:127.0.0.1", "tcp:127.0.0.1: expected HOST:PORT"},
        {"telnet:127.0.0.1:", "telnet:127.0.0.1:: expected HOST:PORT"},
    };
    for (const auto& c : cases) {
        LineDriver::configure(c.line.c_str());
        EXPECT_NE(setLine(), 255) << c.line;
        EXPECT_EQ(std::string(LineDriver::errorText()), c.error);
        // The refusal must hold for a later request with another speed code too, and the line must
        // then read as empty and take a byte without harm.
        EXPECT_NE(setLine(9), 255) << "a second request must not accept " << c.line;
        EXPECT_EQ(readByte(), -1);
        writeByte('x');
    }
    unlink(path);
}

TEST(Line, DeviceControlOnlyAnswersTheSerialHandle) {
    uint8_t block[3] = {Platform::kReadCharacter, 0, 0};
    // Each call has one thing wrong: here the length is right but the handle is 4, and below the
    // handle is right but the length is 2.
    EXPECT_EQ(Platform::deviceControl(4, block, 3), -1);
    EXPECT_EQ(Platform::deviceControl(Platform::kAuxHandle, block, 2), -1);
}

}  // namespace
