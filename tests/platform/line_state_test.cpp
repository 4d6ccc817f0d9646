// The line driver's extended requests (any rate, framing, flow control), the
// port's locks, and a line that goes away and comes back, on real ptys.
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "line_test_support.h"
#include "platform/real/line_driver.h"

namespace {

using namespace LineTest;

// A set-line-parameters request with the rate and framing; the status byte.
uint8_t setExtended(uint32_t rate, int dataBits = 8, int parity = 0, int stopBits = 1, int flow = 0) {
    uint8_t block[29] = {};
    block[0] = Platform::kSetLineParameters;
    block[9] = block[10] = 255;
    for (int i = 0; i < 4; ++i) block[21 + i] = static_cast<uint8_t>(rate >> (8 * i));
    block[25] = static_cast<uint8_t>(dataBits);
    block[26] = static_cast<uint8_t>(parity);
    block[27] = static_cast<uint8_t>(stopBits);
    block[28] = static_cast<uint8_t>(flow);
    Platform::deviceControl(Platform::kAuxHandle, block, sizeof block);
    return block[1];
}

// The slave's modes as the kernel keeps them (termios2: any rate).
termios2 modes(int fd) {
    termios2 t{};
    ioctl(fd, TCGETS2, &t);
    return t;
}

struct Pty {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    // <pty.h> brings <termios.h>, which cannot meet the kernel's termios2.
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        snprintf(name, sizeof name, "%s", ptsname(master));
        slave = open(name, O_RDWR | O_NOCTTY);
    }
    void closeMaster() {
        if (master >= 0) close(master);
        master = -1;
    }
    ~Pty() {
        closeMaster();
        if (slave >= 0) close(slave);
    }
};

std::string lineText() {
    char text[256];
    Platform::lineState(text, sizeof text);
    return text;
}

// Reads until the driver reports the line gone or the time is up.
bool waitGone(double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (std::chrono::steady_clock::now() < until) {
        uint8_t block[3] = {Platform::kReadCharacter, 0, 0};
        Platform::deviceControl(Platform::kAuxHandle, block, 3);
        if (block[1] == Platform::kLineGone) return true;
        Platform::idle();
    }
    return false;
}

class LockDir : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/vastrel-locks-XXXXXX";
        dir = mkdtemp(templ);
        setenv("VASTREL_LOCK_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        LineDriver::shutdown();
        unsetenv("VASTREL_LOCK_DIR");
        std::filesystem::remove_all(dir);
    }
    // The lock of the device a port's path leads to.
    std::string lockFile(const char* port) const {
        char device[PATH_MAX];
        const char* named = realpath(port, device) != nullptr ? device : port;
        return dir + "/LCK.." + std::filesystem::path(named).filename().string();
    }
    void writeLock(const char* port, long pid) const { writeLockFile(lockFile(port), pid); }
    static void writeLockFile(const std::string& file, long pid) {
        std::ofstream(file) << std::string(10 - std::to_string(pid).size(), ' ') << pid << "\n";
    }
    std::string dir;
};

TEST(SerialRates, EveryRateIsSetAndReadBack) {
    Pty pty;
    ASSERT_GE(pty.master, 0);
    LineDriver::configure(pty.name);
    ASSERT_EQ(setLine(), 255);
    // Standard rates keep their B constants; others are set as they are.
    const struct {
        uint32_t rate;
        speed_t constant;  // 0: no standard constant
    } cases[] = {{50, B50},          {115200, B115200}, {921600, B921600}, {4000000, B4000000},
                 {2000, 0},          {123457, 0},       {250000, 0},       {38400, B38400}};
    for (const auto& c : cases) {
        ASSERT_EQ(setExtended(c.rate), 255) << c.rate;
        termios2 t = modes(pty.slave);
        EXPECT_EQ(t.c_ospeed, c.rate);
        EXPECT_EQ(t.c_ispeed, c.rate);
        EXPECT_EQ(t.c_cflag & CBAUD, c.constant != 0 ? c.constant : static_cast<speed_t>(BOTHER))
            << c.rate;
    }
    // Out of range or nonsense framing: refused, the line as it was.
    EXPECT_EQ(setExtended(49), 0);
    EXPECT_EQ(setExtended(4000001), 0);
    EXPECT_EQ(setExtended(9600, 9), 0);
    EXPECT_EQ(setExtended(9600, 8, 5), 0);
    EXPECT_EQ(setExtended(9600, 8, 0, 3), 0);
    EXPECT_EQ(setExtended(9600, 8, 0, 1, 3), 0);
    EXPECT_EQ(modes(pty.slave).c_ospeed, 38400u);
    LineDriver::shutdown();
}

// A pty keeps the stop bits, the parity's odd and mark bits and both kinds of
// flow control; Linux makes every pty eight bits without a parity bit.
TEST(SerialRates, FramingAndFlowControlReadBack) {
    Pty pty;
    LineDriver::configure(pty.name);
    ASSERT_EQ(setLine(), 255);
    ASSERT_EQ(setExtended(115200, 8, 0, 2, 2), 255);
    termios2 t = modes(pty.slave);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
    ASSERT_EQ(setExtended(115200, 7, 1, 1, 1), 255);
    t = modes(pty.slave);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE(t.c_cflag & PARODD);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    ASSERT_EQ(setExtended(115200, 8, 4, 1, 0), 255);  // mark: odd and sticky
    t = modes(pty.slave);
    EXPECT_TRUE((t.c_cflag & PARODD) && (t.c_cflag & CMSPAR));
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
    LineDriver::shutdown();
}

TEST_F(LockDir, TheLockFileHoldsOurPidAndGoesAtShutdown) {
    Pty pty;
    LineDriver::configure(pty.name);
    ASSERT_EQ(setLine(), 255) << LineDriver::errorText();
    std::ifstream in(lockFile(pty.name));
    long pid = 0;
    in >> pid;
    EXPECT_EQ(pid, static_cast<long>(getpid()));
    // Another open of the port cannot take its flock.
    int other = open(pty.name, O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
    LineDriver::shutdown();
    EXPECT_FALSE(std::filesystem::exists(lockFile(pty.name)));
}

TEST_F(LockDir, AHeldLockRefusesAndNamesItsHolderAStaleOneIsTaken) {
    Pty pty;
    pid_t holder = fork();
    if (holder == 0) {
        pause();
        _exit(0);
    }
    writeLock(pty.name, holder);
    LineDriver::configure(pty.name);
    EXPECT_NE(setLine(), 255);
    EXPECT_EQ(std::string(LineDriver::errorText()),
              std::string(pty.name) + ": locked by process " + std::to_string(holder));
    EXPECT_EQ(lineText(), LineDriver::errorText());
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    // Its process has gone: the lock is stale and taken over.
    LineDriver::configure(pty.name);
    ASSERT_EQ(setLine(), 255) << LineDriver::errorText();
    std::ifstream in(lockFile(pty.name));
    long pid = 0;
    in >> pid;
    EXPECT_EQ(pid, static_cast<long>(getpid()));
}

TEST_F(LockDir, AFlockHeldByAnotherProgramRefusesAndNamesIt) {
    Pty pty;
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t holder = fork();
    if (holder == 0) {
        int fd = open(pty.name, O_RDWR | O_NOCTTY);
        flock(fd, LOCK_EX);
        char c = 'x';
        ssize_t ignored = write(pipeFds[1], &c, 1);
        (void)ignored;
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(pipeFds[0], &c, 1), 1);
    LineDriver::configure(pty.name);
    EXPECT_NE(setLine(), 255);
    EXPECT_EQ(std::string(LineDriver::errorText()),
              std::string(pty.name) + ": in use by process " + std::to_string(holder));
    EXPECT_FALSE(std::filesystem::exists(lockFile(pty.name))) << "a refused port left its lock file";
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

// The lock is named after the device a path leads to: a lock of another
// port whose link has the same last word does not refuse this one, and a
// lock of this device taken under another name does.
TEST_F(LockDir, TheLockNamesTheDeviceThePathLeadsTo) {
    Pty first, second;
    std::filesystem::create_directories(dir + "/a");
    std::filesystem::create_directories(dir + "/b");
    const std::string a = dir + "/a/ttyS", b = dir + "/b/ttyS";
    ASSERT_EQ(symlink(first.name, a.c_str()), 0);
    ASSERT_EQ(symlink(second.name, b.c_str()), 0);
    pid_t holder = fork();
    if (holder == 0) {
        pause();
        _exit(0);
    }
    const struct {
        std::string held;  // the lock file another live process holds
        std::string port;
        bool refused;
    } cases[] = {
        {dir + "/LCK..ttyS", a, false},
        {lockFile(first.name), a, true},
        {lockFile(first.name), b, false},
        {lockFile(first.name), first.name, true},
    };
    for (const auto& c : cases) {
        writeLockFile(c.held, holder);
        LineDriver::configure(c.port.c_str());
        const uint8_t status = setLine();
        if (c.refused) {
            EXPECT_NE(status, 255) << c.port << " with " << c.held;
            EXPECT_EQ(std::string(LineDriver::errorText()),
                      c.port + ": locked by process " + std::to_string(holder));
        } else {
            EXPECT_EQ(status, 255) << c.port << " with " << c.held << ": " << LineDriver::errorText();
            EXPECT_TRUE(std::filesystem::exists(lockFile(c.port.c_str()))) << c.port;
        }
        LineDriver::shutdown();
        std::filesystem::remove(c.held);
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

// A line's name is told with its control characters shown, on the screen
// and on standard error alike: a name holding ESC [ 2 J must not clear them.
TEST(LineNames, ControlCharactersInTheNameAreShownNotSent) {
    LineDriver::configure("/dev/nonexistent\x1b[2J\x9b" "1m");
    EXPECT_NE(setLine(), 255);
    const std::string shown = "/dev/nonexistent^[[2J\\x9B1m: No such file or directory";
    EXPECT_EQ(std::string(LineDriver::errorText()), shown);
    EXPECT_EQ(lineText(), shown);
    LineDriver::shutdown();
}

// The port's exclusive mode is taken while it is open and given back on
// every way out, so that another program can open it afterwards.
TEST(LineExclusive, ClearedOnEveryWayOut) {
    const struct {
        const char* way;
        void (*leave)();
    } ways[] = {
        {"shutdown", [] { LineDriver::shutdown(); }},
        {"a crash or a second signal", [] { LineDriver::releaseQuickly(); }},
    };
    for (const auto& w : ways) {
        Pty pty;
        LineDriver::configure(pty.name);
        ASSERT_EQ(setLine(), 255) << LineDriver::errorText();
        int exclusive = 0;
        ASSERT_EQ(ioctl(pty.slave, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1) << w.way;
        w.leave();
        ASSERT_EQ(ioctl(pty.slave, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0) << w.way;
        LineDriver::shutdown();
    }
}

// A port named by a link: gone when its pty goes, back with its rate and
// framing when the link is made again to a new pty, as socat does.
TEST_F(LockDir, APortBehindALinkComesBackWithItsSettings) {
    auto* first = new Pty;
    std::string link = dir + "/ttyV0";
    ASSERT_EQ(symlink(first->name, link.c_str()), 0);
    LineDriver::configure(link.c_str());
    ASSERT_EQ(setLine(), 255);
    ASSERT_EQ(setExtended(230400, 8, 0, 2, 2), 255);
    const std::string lock = lockFile(link.c_str());
    EXPECT_TRUE(std::filesystem::exists(lock));
    delete first;  // the master goes: the port hangs up
    ASSERT_TRUE(waitGone(2));
    EXPECT_EQ(lineText(), link + " hung up");
    EXPECT_FALSE(std::filesystem::exists(lock)) << "the lock stayed on a gone port";
    // The same link again, to a new pty.
    Pty second;
    unlink(link.c_str());
    ASSERT_EQ(symlink(second.name, link.c_str()), 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (LineDriver::dead() && std::chrono::steady_clock::now() < until) {
        readByte();
        Platform::idle();
    }
    ASSERT_FALSE(LineDriver::dead());
    EXPECT_EQ(lineText(), link);
    termios2 t = modes(second.slave);
    EXPECT_EQ(t.c_ospeed, 230400u);
    EXPECT_TRUE((t.c_cflag & CSTOPB) && (t.c_cflag & CRTSCTS));
    ASSERT_EQ(write(second.master, "back", 4), 4);
    EXPECT_EQ(receive(4, 3), "back");
}

// A pty named by its own /dev/pts path is never opened again by itself: the
// number soon belongs to another program's pty.
TEST(LineGone, APtyByItsOwnNameStaysGone) {
    auto* pty = new Pty;
    std::string name = pty->name;
    LineDriver::configure(name.c_str());
    ASSERT_EQ(setLine(), 255);
    delete pty;
    ASSERT_TRUE(waitGone(2));
    Pty reuse;  // may well get the same number
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        readByte();
        Platform::idle();
    }
    EXPECT_TRUE(LineDriver::dead());
    LineDriver::shutdown();
}

TEST(LineGone, AnExecProgramsExitStatusAndAStartAgain) {
    LineDriver::configure("exec:echo hi; exit 3");
    ASSERT_EQ(setLine(), 255);
    EXPECT_NE(receive(4, 3, "hi\r\n").find("hi"), std::string::npos);
    ASSERT_TRUE(waitGone(3));
    EXPECT_EQ(lineText(), "exec:echo hi; exit 3 ended with exit status 3");
    // A set-line-parameters request starts it again.
    ASSERT_EQ(setLine(), 255);
    EXPECT_FALSE(LineDriver::dead());
    EXPECT_NE(receive(4, 3, "hi\r\n").find("hi"), std::string::npos);
    ASSERT_TRUE(waitGone(3));
    LineDriver::shutdown();
}

}  // namespace
