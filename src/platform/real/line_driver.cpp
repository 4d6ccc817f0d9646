// The serial line driver: serial ports, programs on a pseudo-terminal, TCP
// and telnet connections behind one set of driver requests.
#include "platform/real/line_driver.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/real/line_lock.h"
#include "platform/real/serial_rate.h"
#include "platform/real/telnet_codec.h"

extern char** environ;

namespace LineDriver {

namespace {

constexpr int kInputSize = 65536;
constexpr int kOutputSize = 65536;
constexpr int kRawReadSize = 16384;
// The status request writes out the buffer once this much is waiting (more
// than a 1 KiB block with its header and check, so that a block goes out in
// one write); the read request and the idle step write out whatever waits.
constexpr int kStatusFlushLevel = 2048;
// A block write leaves more waiting before it writes: a stream goes out in
// a few large writes, as the pty takes them.
constexpr int kBlockFlushLevel = 16384;
// How long what we send waits, after a program's short answer, for the
// program to clear its input (see holdForFlush).
constexpr long kFlushWaitNs = 50L * 1000 * 1000;
constexpr int kShortAnswer = 2;
constexpr int kNameSize = 4096;
constexpr int kErrorSize = 512;
constexpr int kConnectTimeoutMs = 10000;
constexpr long kReopenIntervalMs = 1000;
constexpr uint8_t kAccepted = 255;
// A set-line-parameters block this long carries the rate and the framing.
constexpr int kExtendedSize = 29;
constexpr uint8_t kHangUpBit = 4;
constexpr uint8_t kXon = 17;
constexpr uint8_t kXoff = 19;

struct Line {
    char name[kNameSize] = {};
    bool useShell = true;  // VASTREL_LINE unset: the user's shell
    Kind kind = kNone;
    bool tried = false;    // the first set-line-parameters request came
    bool open = false;
    bool dead = false;
    char gone[kErrorSize] = {};    // what happened to a line that has gone
    bool announced = false;        // the gone state was reported by a read
    long lastReopen = 0;           // ms, the last look for a serial port come back
    // A pty slave's number is soon given to another program's pty: a port
    // named by /dev/pts/N is not opened again by itself, one named by a link
    // to a pty (socat's link=) only when the link has been made again.
    bool onPty = false;
    bool isLink = false;
    struct stat link {};
    int fd = -1;
    pid_t child = 0;
    bool programStopped = false;  // an XOFF to a program's pty, kept by the driver
    bool packetMode = false;      // the program's pty reports its input flushes
    bool programFlushes = true;   // its last short answer was followed by a flush
    bool flushOwed = false;       // output waits for the flush after a short answer
    long long flushDeadline = 0;  // monotonic ns: the wait ends here
    bool wroteSinceRead = false;  // write requests came since the last read request
    bool hangUp = false;
    unsigned long traffic = 0;  // bytes handed out and taken for sending
    unsigned long speed = 0;
    unsigned long rate = 0;      // bit/s asked for by an extended request, 0 before
    // Serial framing and flow control as the last extended request gave them.
    uint8_t dataBits = 8;
    uint8_t parity = 0;          // 0 none, 1 odd, 2 even, 3 space, 4 mark
    uint8_t stopBits = 1;
    uint8_t flow = 0;            // 0 none, 1 XON/XOFF, 2 RTS/CTS
    char error[kErrorSize] = {};
    uint8_t input[kInputSize] = {};
    int inHead = 0;
    int inTail = 0;
    uint8_t output[kOutputSize] = {};
    int outHead = 0;
    int outTail = 0;
    uint8_t raw[kRawReadSize] = {};
    uint8_t replies[kRawReadSize * TelnetCodec::kReplyPerByte] = {};
    TelnetCodec::State telnet = {};
};

Line line;

// Driver speed codes -> termios speeds.  Linux has no standard rate for
// 2000, 3600 or 7200 bit/s: those take the next standard rate up.
struct SpeedCode {
    uint8_t code;
    speed_t speed;
};
const SpeedCode kSpeeds[] = {
    {3, B110},   {5, B150},   {6, B200},   {7, B300},   {8, B600},
    {9, B1200},  {10, B1800}, {11, B2400}, {12, B2400}, {13, B4800},
    {14, B4800}, {15, B9600}, {16, B9600}, {17, B19200},
};

void setError(const char* what, const char* reason) {
    snprintf(line.error, sizeof line.error, "%.380s: %.120s", what, reason);
}

int outPending() { return line.outTail - line.outHead; }

int outRoom() {
    if (line.outHead == line.outTail) line.outHead = line.outTail = 0;
    if (line.outHead > 0 && kOutputSize - line.outTail < 16) {
        memmove(line.output, line.output + line.outHead, outPending());
        line.outTail -= line.outHead;
        line.outHead = 0;
    }
    return kOutputSize - line.outTail;
}

void queueOutput(const uint8_t* bytes, int n) {
    if (outRoom() < n) return;
    memcpy(line.output + line.outTail, bytes, n);
    line.outTail += n;
}

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Block receivers such as lrzsz's rx clear their input right after each
// request or answer they write.  What we write before that clear is thrown
// away, and the receiver then waits seconds before it asks again.  On a
// program's pty the driver sees each clear (packet mode), so after a short
// answer from a program that has been clearing, what we send waits for the
// clear.  A program that lets the wait run out is not waited for again until
// it is seen clearing; a longer output (a shell's prompt, a screen) never
// makes anything wait.
bool holdForFlush() {
    if (!line.flushOwed) return false;
    if (nowNs() < line.flushDeadline) return true;
    line.flushOwed = false;
    line.programFlushes = false;
    return false;
}

long nowMs() { return static_cast<long>(nowNs() / 1000000LL); }

// How an exec: program ended, for the gone text.
void describeEnd(int status) {
    if (WIFEXITED(status))
        snprintf(line.gone, sizeof line.gone, "%.400s ended with exit status %d", line.name,
                 WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        snprintf(line.gone, sizeof line.gone, "%.400s ended by signal %d", line.name,
                 WTERMSIG(status));
}

void reapChild() {
    int status = 0;
    if (line.child > 0 && waitpid(line.child, &status, WNOHANG) == line.child) {
        line.child = 0;
        if (line.dead) describeEnd(status);
    }
}

// A serial port is opened in exclusive mode; the mode stays with the device
// after it is closed (a pty's stays while its master is open), so it is
// cleared on every way out, or no other program of a non-root user could
// open the port.  Async-signal-safe.
void leaveExclusive() {
    if (line.kind == kSerial && line.fd >= 0) ioctl(line.fd, TIOCNXCL);
}

// The line has gone: nothing more arrives, sends are dropped.  why says
// what happened; a program's exit status replaces it once it is known.
void goDead(const char* why) {
    if (line.kind == kSerial) LineLock::release();
    leaveExclusive();
    if (line.fd >= 0) close(line.fd);
    line.fd = -1;
    line.dead = true;
    line.announced = false;
    line.lastReopen = nowMs();
    line.outHead = line.outTail = 0;
    snprintf(line.gone, sizeof line.gone, "%.400s %.100s", line.useShell ? "the shell" : line.name, why);
    // The pty reports the end when the program closed it; its exit follows
    // at once, so wait a little for the status.
    for (int i = 0; i < 50 && line.child > 0; ++i) {
        reapChild();
        if (line.child > 0) usleep(2000);
    }
}

// ---- opening ----

void makeRaw(termios& t) {
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                   INPCK);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // HUPCL off: closing the port at exit must not drop DTR and end the call.
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | HUPCL | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

bool openSerial(const char* path) {
    int fd = ::open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        setError(path, strerror(errno));
        return false;
    }
    struct stat st {};
    termios t{};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        setError(path, "not a character device");
    } else if (tcgetattr(fd, &t) != 0) {
        setError(path, strerror(errno));
    } else if (!LineLock::take(path, fd, line.error, sizeof line.error)) {
        // the reason, naming the holder, is in line.error
    } else if (ioctl(fd, TIOCEXCL) != 0) {
        LineLock::release();
        setError(path, strerror(errno));
    } else {
        makeRaw(t);
        if (tcsetattr(fd, TCSANOW, &t) == 0) {
            int dtr = TIOCM_DTR | TIOCM_RTS;
            ioctl(fd, TIOCMBIS, &dtr);  // a pty has no modem lines; that is fine
            line.fd = fd;
            char* real = realpath(path, nullptr);
            line.onPty = real != nullptr && strncmp(real, "/dev/pts/", 9) == 0;
            free(real);
            line.isLink = lstat(path, &line.link) == 0 && S_ISLNK(line.link.st_mode);
            return true;
        }
        setError(path, strerror(errno));
        ioctl(fd, TIOCNXCL);
        LineLock::release();
    }
    close(fd);
    return false;
}

// The screen's size, for the line's program.
int windowRows = 24;
int windowColumns = 80;

// The TERM the line's programs are given, with its "TERM=" for the
// environment.  Only letters, digits and - + . _ are taken from the user, so
// that the name is a terminfo entry's and safe in the telnet answer.
constexpr int kTermMax = 40;
constexpr char kDefaultTerm[] = "xterm-256color";
char termVar[5 + kTermMax + 1] = "TERM=xterm-256color";

bool termNameValid(const char* name) {
    size_t n = strlen(name);
    if (n == 0 || n > kTermMax) return false;
    for (const char* p = name; *p != '\0'; ++p) {
        const char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '+' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The child's environment: ours with that TERM, and without LINES and
// COLUMNS, which would hide the pty's size (and its changes) from programs.
constexpr int kEnvironmentMax = 1024;
char* childEnvironment[kEnvironmentMax + 4];

void buildEnvironment() {
    int n = 0;
    for (char** e = environ; e != nullptr && *e != nullptr && n < kEnvironmentMax; ++e) {
        if (strncmp(*e, "TERM=", 5) == 0 || strncmp(*e, "LINES=", 6) == 0 ||
            strncmp(*e, "COLUMNS=", 8) == 0)
            continue;
        childEnvironment[n++] = *e;
    }
    childEnvironment[n++] = termVar;
    childEnvironment[n] = nullptr;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void runChild(const char* command, const char* shell) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    const int reset[] = {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCHLD, SIGWINCH,
                         SIGTTIN, SIGTTOU, SIGXFSZ};
    for (int sig : reset) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (shell != nullptr) {
        char* argv[] = {const_cast<char*>(shell), nullptr};
        execve(shell, argv, childEnvironment);
    } else {
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                        const_cast<char*>(command), nullptr};
        execve("/bin/sh", argv, childEnvironment);
    }
    const char message[] = "vastrel: cannot run the line's program\r\n";
    ssize_t ignored = write(2, message, sizeof message - 1);
    (void)ignored;
    _exit(127);
}

bool openExec(const char* command, const char* shell) {
    buildEnvironment();
    winsize size{};
    size.ws_row = static_cast<unsigned short>(windowRows);
    size.ws_col = static_cast<unsigned short>(windowColumns);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        setError(shell != nullptr ? shell : line.name, strerror(errno));
        return false;
    }
    if (pid == 0) runChild(command, shell);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    int one = 1;
    line.packetMode = ioctl(master, TIOCPKT, &one) == 0;
    line.fd = master;
    line.child = pid;
    return true;
}

// Waits for a non-blocking connect to finish; 0 or an errno value.
int finishConnect(int fd) {
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
        ready = poll(&p, 1, kConnectTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return ETIMEDOUT;
    if (ready < 0) return errno;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

bool openTcp(const char* address) {
    char host[256];
    const char* colon = strrchr(address, ':');
    if (colon == nullptr || colon == address || colon[1] == '\0' ||
        static_cast<size_t>(colon - address) >= sizeof host) {
        setError(line.name, "expected HOST:PORT");
        return false;
    }
    size_t hostLength = colon - address;
    if (address[0] == '[' && hostLength >= 2 && address[hostLength - 1] == ']') {
        memcpy(host, address + 1, hostLength - 2);  // [IPv6 address]
        host[hostLength - 2] = '\0';
    } else {
        memcpy(host, address, hostLength);
        host[hostLength] = '\0';
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int gai = getaddrinfo(host, colon + 1, &hints, &found);
    if (gai != 0) {
        setError(line.name, gai_strerror(gai));
        return false;
    }
    int error = ECONNREFUSED;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        error = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) error = finishConnect(fd);
        if (error == 0) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            line.fd = fd;
            break;
        }
        close(fd);
    }
    freeaddrinfo(found);
    if (line.fd < 0) {
        setError(line.name, strerror(error));
        return false;
    }
    return true;
}

bool openLine() {
    if (line.useShell) {
        const char* shell = getenv("SHELL");
        if (shell == nullptr || shell[0] == '\0') shell = "/bin/sh";
        line.kind = kExec;
        return openExec(nullptr, shell);
    }
    if (strncmp(line.name, "exec:", 5) == 0) {
        line.kind = kExec;
        return openExec(line.name + 5, nullptr);
    }
    if (strncmp(line.name, "tcp:", 4) == 0) {
        line.kind = kTcp;
        return openTcp(line.name + 4);
    }
    if (strncmp(line.name, "telnet:", 7) == 0) {
        line.kind = kTelnet;
        if (!openTcp(line.name + 7)) return false;
        uint8_t opening[TelnetCodec::kBeginSize];
        TelnetCodec::begin(line.telnet, opening);
        queueOutput(opening, sizeof opening);
        return true;
    }
    line.kind = kSerial;
    return openSerial(line.name);
}

// The standard rates Linux names; any other rate goes through termios2.
struct StandardRate {
    unsigned long rate;
    speed_t speed;
};
const StandardRate kStandardRates[] = {
    {50, B50},          {75, B75},           {110, B110},         {134, B134},
    {150, B150},        {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},      {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},      {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},  {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},  {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};
constexpr unsigned long kLowestRate = 50;
constexpr unsigned long kHighestRate = 4000000;

// The rate, data bits, parity, stop bits and flow control on a serial port.
bool applySerial() {
    termios t{};
    if (tcgetattr(line.fd, &t) != 0) return false;
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= line.dataBits >= 5 && line.dataBits <= 8 ? kSizes[line.dataBits - 5] : CS8;
    if (line.parity != 0) t.c_cflag |= PARENB;
    if (line.parity == 1 || line.parity == 4) t.c_cflag |= PARODD;
    if (line.parity >= 3) t.c_cflag |= CMSPAR;
    if (line.stopBits == 2) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (line.flow == 1) t.c_iflag |= IXON | IXOFF;
    if (line.flow == 2) t.c_cflag |= CRTSCTS;
    speed_t standard = 0;
    for (const StandardRate& s : kStandardRates)
        if (s.rate == line.rate) standard = s.speed;
    if (standard != 0) {
        cfsetispeed(&t, standard);
        cfsetospeed(&t, standard);
        line.speed = standard;
    }
    if (tcsetattr(line.fd, TCSANOW, &t) != 0) return false;
    if (line.rate == 0) return true;
    if (standard == 0) line.speed = 0;
    return SerialRate::set(line.fd, line.rate, static_cast<unsigned>(standard));
}

// An extended request: the rate in bytes 21 to 24, the framing in 25 to 28.
bool takeExtendedParameters(const uint8_t* block) {
    unsigned long rate = block[21] | (block[22] << 8) | (block[23] << 16) |
                         (static_cast<unsigned long>(block[24]) << 24);
    if (rate < kLowestRate || rate > kHighestRate) return false;
    if (block[25] < 5 || block[25] > 8 || block[26] > 4 || block[27] < 1 || block[27] > 2 ||
        block[28] > 2)
        return false;
    line.rate = rate;
    line.dataBits = block[25];
    line.parity = block[26];
    line.stopBits = block[27];
    line.flow = block[28];
    // Ptys and sockets are not paced; any valid rate is taken for them.
    if (line.kind != kSerial || line.fd < 0) return true;
    return applySerial();
}

void setSpeed(uint8_t code) {
    for (const SpeedCode& s : kSpeeds) {
        if (s.code != code) continue;
        line.speed = s.speed;
        if (line.kind != kSerial || line.fd < 0) return;  // ptys and sockets are not paced
        termios t{};
        if (tcgetattr(line.fd, &t) != 0) return;
        cfsetispeed(&t, s.speed);
        cfsetospeed(&t, s.speed);
        tcsetattr(line.fd, TCSANOW, &t);
        return;
    }
}

// ---- the requests ----

// Opens a gone line again with the rate and framing it had.  The reason of a
// failed try is kept for the state text, not for the exit.
bool reopenLine() {
    char kept[kErrorSize];
    memcpy(kept, line.error, sizeof kept);
    line.error[0] = '\0';
    reapChild();
    if (line.child > 0) kill(-line.child, SIGHUP);
    line.child = 0;
    line.programStopped = false;
    line.inHead = line.inTail = 0;
    line.telnet = TelnetCodec::State{};
    bool opened = openLine();
    if (opened && line.kind == kSerial && line.rate != 0) applySerial();
    if (opened) {
        line.dead = false;
        line.gone[0] = '\0';
    } else {
        snprintf(line.gone, sizeof line.gone, "%s", line.error);
    }
    memcpy(line.error, kept, sizeof kept);
    return opened;
}

// A serial port that went away is looked for once a second, at its path:
// a device plugged in again comes back with the same settings.
void lookForSerialPort() {
    if (!line.dead || line.kind != kSerial) return;
    long now = nowMs();
    if (now - line.lastReopen < kReopenIntervalMs) return;
    line.lastReopen = now;
    struct stat st {};
    if (lstat(line.name, &st) != 0) return;
    if (line.onPty) {
        bool remade = line.isLink && S_ISLNK(st.st_mode) &&
                      (st.st_ino != line.link.st_ino || st.st_mtim.tv_sec != line.link.st_mtim.tv_sec ||
                       st.st_mtim.tv_nsec != line.link.st_mtim.tv_nsec);
        if (!remade) return;
    }
    if (stat(line.name, &st) != 0) return;
    char gone[kErrorSize];
    memcpy(gone, line.gone, sizeof gone);
    if (!reopenLine()) memcpy(line.gone, gone, sizeof gone);
}

void setLineParameters(uint8_t* block, int size) {
    if (!line.tried) {
        line.tried = true;
        line.open = openLine();
    }
    if (!line.open) return;  // status stays as the caller left it
    if (line.dead && !reopenLine()) {
        block[1] = 0;
        return;
    }
    if (size >= kExtendedSize) {
        block[1] = takeExtendedParameters(block) ? kAccepted : 0;
        return;
    }
    setSpeed(block[9]);
    block[1] = kAccepted;
}

// The first read request after write requests only looks: a block that is
// being sent (data, a look for stray bytes, then the check) then leaves in
// one write, at the next read request or idle step.
void readCharacter(uint8_t* block) {
    const bool justWrote = line.wroteSinceRead;
    line.wroteSinceRead = false;
    if (!justWrote && outPending() > 0) flush();
    if (line.inHead == line.inTail) pump();
    if (line.inHead == line.inTail) {
        lookForSerialPort();
        block[1] = line.dead ? Platform::kLineGone : 0;
        return;
    }
    block[1] = kAccepted;
    block[2] = line.input[line.inHead++];
    ++line.traffic;
}

void transmitterStatus(uint8_t* block) {
    if (outPending() >= kStatusFlushLevel) flush();
    bool full = line.fd >= 0 && outRoom() < 2;
    if (full) flush();
    full = line.fd >= 0 && outRoom() < 2;
    block[1] = full ? 0 : 1;
}

// The program's pty modes; false (and the program no longer stopped) when
// the pty does not act on flow control.
bool programFlowControl(termios& t) {
    if (tcgetattr(line.fd, &t) != 0 || (t.c_iflag & IXON) == 0) line.programStopped = false;
    return (t.c_iflag & IXON) != 0;
}

// A program's pty with IXON set acts on the stop and start characters itself,
// but Linux can then lose a character the program writes: a stop that comes
// between the pty's room check and its write drops the character its output
// processing was putting out.  So the driver keeps those characters and stops
// reading the pty instead; its buffer fills and holds the program back.
bool keepFlowCharacter(uint8_t byte) {
    if (byte != kXon && byte != kXoff && !line.programStopped) return false;
    termios t{};
    if (!programFlowControl(t)) return false;
    if (byte != _POSIX_VDISABLE && byte == t.c_cc[VSTOP]) {
        line.programStopped = true;
        return true;
    }
    if (byte != _POSIX_VDISABLE && byte == t.c_cc[VSTART]) {
        line.programStopped = false;
        return true;
    }
    if ((t.c_iflag & IXANY) != 0) line.programStopped = false;
    return false;
}

// A program that turned IXON off while stopped runs on, as the kernel does it.
bool programHeld() {
    if (!line.programStopped) return false;
    termios t{};
    programFlowControl(t);
    return line.programStopped;
}

void writeCharacter(uint8_t byte) {
    if (line.fd < 0) return;  // a dead line drops what is sent
    if (line.kind == kExec && keepFlowCharacter(byte)) {
        ++line.traffic;
        return;
    }
    uint8_t encoded[2];
    int n = 1;
    encoded[0] = byte;
    if (line.kind == kTelnet) n = static_cast<int>(TelnetCodec::encode(line.telnet, byte, encoded));
    if (outRoom() < n) flush();
    queueOutput(encoded, n);
    line.wroteSinceRead = true;
    ++line.traffic;
}

int readBlock(uint8_t* block, int size) {
    if (outPending() > 0) flush();
    if (line.inHead == line.inTail) pump();
    int n = line.inTail - line.inHead;
    if (n > size - 2) n = size - 2;
    if (n <= 0) {
        block[1] = line.dead ? Platform::kLineGone : 0;
        return 2;
    }
    memcpy(block + 2, line.input + line.inHead, n);
    line.inHead += n;
    line.traffic += n;
    block[1] = kAccepted;
    return 2 + n;
}

// The length of the run of bytes before the first stop or start character.
int FlowFree(const uint8_t* data, int count) {
    const void* xon = memchr(data, kXon, static_cast<size_t>(count));
    const void* xoff = memchr(data, kXoff, static_cast<size_t>(count));
    const uint8_t* first = data + count;
    if (xon != nullptr) first = static_cast<const uint8_t*>(xon);
    if (xoff != nullptr && static_cast<const uint8_t*>(xoff) < first)
        first = static_cast<const uint8_t*>(xoff);
    return static_cast<int>(first - data);
}

// Takes bytes while the output buffer has room for the longest encoding of
// one (a telnet IAC doubles); the rest waits for the caller's next request.
int writeBlock(uint8_t* block, int size) {
    int n = 0;
    if (line.fd < 0) {
        n = size - 2;  // a dead line drops what is sent
    } else {
        if (outRoom() < size) flush();
        if (line.kind != kTelnet && !line.programStopped) {
            // Runs without a flow character are copied whole, not a byte at
            // a time: a stream of data costs little more than the memcpy.
            const uint8_t* data = block + 2;
            const int count = size - 2;
            while (n < count) {
                int run = count - n;
                if (line.kind == kExec) run = FlowFree(data + n, run);
                const int room = outRoom();
                if (run > room) run = room;
                if (run > 0) {
                    queueOutput(data + n, run);
                    n += run;
                    line.traffic += run;
                    line.wroteSinceRead = true;
                    continue;
                }
                if (n >= count || outRoom() < 2) break;
                writeCharacter(data[n++]);
                if (line.programStopped) break;
            }
        }
        while (n < size - 2 && outRoom() >= 2) writeCharacter(block[2 + n++]);
        if (outPending() >= kBlockFlushLevel) flush();
    }
    block[1] = n > 0 ? kAccepted : 0;
    if (n == 0 && size > 2) Platform::idle();
    return 2 + n;
}

// The server asked for our terminal type (telnet TERMINAL-TYPE).
void sendTerminalType() {
    uint8_t answer[TelnetCodec::kTerminalTypeMax];
    size_t n = TelnetCodec::encodeTerminalType(line.telnet, terminalName(), answer);
    if (n == 0) return;
    if (outRoom() < static_cast<int>(n)) flush();
    queueOutput(answer, static_cast<int>(n));
}

void sendWindowSize() {
    uint8_t report[TelnetCodec::kWindowSizeMax];
    size_t n = TelnetCodec::encodeWindowSize(line.telnet, windowRows, windowColumns, report);
    if (n == 0) return;
    if (outRoom() < static_cast<int>(n)) flush();
    queueOutput(report, static_cast<int>(n));
}

void readTelnet(int n) {
    size_t replyCount = 0;
    bool agreed = line.telnet.us[TelnetCodec::kOptionWindowSize] == TelnetCodec::kYes;
    size_t got = TelnetCodec::decode(line.telnet, line.raw, n, line.input + line.inTail,
                                     line.replies, &replyCount);
    line.inTail += static_cast<int>(got);
    queueOutput(line.replies, static_cast<int>(replyCount));
    // The size follows the WILL NAWS that agreed to send it.
    if (!agreed) sendWindowSize();
    sendTerminalType();
}

// Every request but a read that finds a byte waiting.
[[gnu::noinline]] int dispatch(uint8_t* block, int size) {
    switch (block[0]) {
    case Platform::kSetLineParameters:
        if (size < 11) return -1;
        setLineParameters(block, size);
        break;
    case Platform::kReadCharacter: readCharacter(block); break;
    case Platform::kTransmitterStatus: transmitterStatus(block); break;
    case Platform::kWriteCharacter: writeCharacter(block[2]); break;
    case Platform::kReadBlock: return readBlock(block, size);
    case Platform::kWriteBlock: return writeBlock(block, size);
    default: block[1] = 0; break;
    }
    return size;
}

}  // namespace

const char* terminalName() { return termVar + 5; }

void configure(const char* value) {
    shutdown();
    line = Line{};
    const char* term = getenv("VASTREL_TERM");
    snprintf(termVar, sizeof termVar, "TERM=%s", term != nullptr && termNameValid(term) ? term : kDefaultTerm);
    // An empty VASTREL_LINE counts as unset.
    line.useShell = value == nullptr || value[0] == '\0';
    if (!line.useShell) snprintf(line.name, sizeof line.name, "%s", value);
}

int request(uint8_t* block, int size) {
    if (size < 3) return -1;
    // The common case first: a byte waits and nothing waits to go out.
    if (block[0] == Platform::kReadCharacter && line.inHead != line.inTail &&
        line.outTail == line.outHead) {
        block[1] = kAccepted;
        block[2] = line.input[line.inHead++];
        ++line.traffic;
        return size;
    }
    return dispatch(block, size);
}

// A program's pty in packet mode: each read is a status byte (a flush of the
// program's input, among others) or a zero followed by data.  A status read
// is followed at once by another.  The kernel gives a waiting status ahead of
// waiting data, so an answer and a flush read together count as the answer
// and the flush after it, which is the order receivers use.  Returns the
// bytes taken into the buffer, and 1 for a status alone.
int readPackets(int room) {
    int data = 0;
    bool flushed = false;
    for (int reads = 0; reads < 4 && room - data > 1; ++reads) {
        ssize_t n;
        do {
            n = read(line.fd, line.raw, room - data < kRawReadSize ? room - data : kRawReadSize);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            goDead(n == 0 ? "hung up" : strerror(errno));
            return data;
        }
        if (line.raw[0] != TIOCPKT_DATA) {
            if ((line.raw[0] & TIOCPKT_FLUSHREAD) != 0) flushed = true;
            continue;
        }
        memcpy(line.input + line.inTail, line.raw + 1, n - 1);
        line.inTail += static_cast<int>(n - 1);
        data += static_cast<int>(n - 1);
        if (!flushed) break;
    }
    if (flushed) {
        line.programFlushes = true;
        line.flushOwed = false;
    } else if (data > 0) {
        line.flushOwed = line.programFlushes && data <= kShortAnswer;
        line.flushDeadline = nowNs() + kFlushWaitNs;
    }
    return flushed ? data + 1 : data;
}

bool pump() {
    if (line.fd < 0) return false;
    if (line.kind == kExec && programHeld()) return false;
    if (line.inHead == line.inTail) line.inHead = line.inTail = 0;
    if (line.inHead > 0 && kInputSize - line.inTail < kRawReadSize) {
        memmove(line.input, line.input + line.inHead, line.inTail - line.inHead);
        line.inTail -= line.inHead;
        line.inHead = 0;
    }
    int room = kInputSize - line.inTail;
    if (room <= 0) return false;
    if (line.packetMode) return readPackets(room) > 0;
    ssize_t n;
    do {
        if (line.kind == kTelnet) n = read(line.fd, line.raw, room < kRawReadSize ? room : kRawReadSize);
        else n = read(line.fd, line.input + line.inTail, room);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n <= 0) {
        // EOF, EIO of a pty whose child has gone or of a serial port unplugged,
        // a connection closed or reset.
        if (n == 0) goDead(line.kind == kTcp || line.kind == kTelnet ? "closed by the remote" : "hung up");
        else goDead(strerror(errno));
        return false;
    }
    if (line.kind == kTelnet) readTelnet(static_cast<int>(n));
    else line.inTail += static_cast<int>(n);
    return true;
}

void flush() {
    if (line.packetMode && holdForFlush()) return;
    while (line.fd >= 0 && outPending() > 0) {
        ssize_t n;
        if (line.kind == kTcp || line.kind == kTelnet)
            n = send(line.fd, line.output + line.outHead, outPending(), MSG_NOSIGNAL);
        else
            n = write(line.fd, line.output + line.outHead, outPending());
        if (n > 0) {
            line.outHead += static_cast<int>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            bool closed = n == 0 || errno == EPIPE || errno == ECONNRESET;
            goDead(closed && line.kind != kSerial ? "closed by the remote" : strerror(errno));
        }
    }
    if (line.outHead == line.outTail) line.outHead = line.outTail = 0;
}

void modemControl(uint8_t value) {
    bool start = (value & kHangUpBit) != 0;
    if (start == line.hangUp) return;
    line.hangUp = start;
    if (line.fd < 0) return;
    switch (line.kind) {
    case kSerial: {
        int dtr = TIOCM_DTR;
        ioctl(line.fd, start ? TIOCMBIC : TIOCMBIS, &dtr);
        break;
    }
    case kExec:
        if (start) {
            // Hang-up ends the child's session, as a modem hang-up would.
            pid_t foreground = tcgetpgrp(line.fd);
            if (foreground > 0) kill(-foreground, SIGHUP);
            if (line.child > 0) kill(-line.child, SIGHUP);
            goDead("disconnected");
        }
        break;
    case kTcp:
    case kTelnet:
        if (start) {
            flush();
            goDead("disconnected");
        }
        break;
    default:
        break;
    }
}

void setBreak(bool on) {
    if (line.fd < 0) return;
    if (line.kind == kSerial) {
        ioctl(line.fd, on ? TIOCSBRK : TIOCCBRK);
    } else if (line.kind == kTelnet && on) {
        uint8_t brk[2];
        queueOutput(brk, static_cast<int>(TelnetCodec::encodeBreak(brk)));
    }
}

int pollFor(short* events) {
    *events = 0;
    if (line.fd < 0) {
        reapChild();
        lookForSerialPort();
        if (line.fd < 0) return -1;
    }
    if (kInputSize - (line.inTail - line.inHead) >= kRawReadSize && !line.programStopped)
        *events |= POLLIN;
    if (outPending() > 0 && !(line.packetMode && holdForFlush())) *events |= POLLOUT;
    return line.fd;
}

namespace {

// A text with the line's name in it, as the screen and standard error get
// it: control characters as ^X and bytes of 128 to 159 as \xNN, so that a
// name holding ESC [ 2 J is shown, not obeyed.
void visible(char* out, size_t size, const char* text) {
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        char piece[8];
        if (*p < 0x20 || *p == 0x7F) snprintf(piece, sizeof piece, "^%c", *p ^ 0x40);
        else if (*p >= 0x80 && *p < 0xA0) snprintf(piece, sizeof piece, "\\x%02X", *p);
        else snprintf(piece, sizeof piece, "%c", *p);
        const size_t length = strlen(piece);
        if (n + length + 1 > size) break;
        memcpy(out + n, piece, length);
        n += length;
    }
    if (size > 0) out[n] = '\0';
}

char shownError[kErrorSize * 2];

}  // namespace

int state(char* text, int size) {
    const size_t room = static_cast<size_t>(size);
    if (line.tried && !line.open) {
        visible(text, room, line.error);
        return 1;
    }
    reapChild();
    if (line.dead) {
        visible(text, room, line.gone);
        return 1;
    }
    visible(text, room, line.useShell ? "the shell" : line.name);
    return 0;
}

unsigned long traffic() { return line.traffic; }

long msUntilDue() {
    long due = -1;
    if (line.flushOwed) {
        const long long left = line.flushDeadline - nowNs();
        due = left <= 0 ? 0 : static_cast<long>((left + 999999) / 1000000);
    }
    if (line.dead && line.kind == kSerial) {
        long relook = line.lastReopen + kReopenIntervalMs - nowMs();
        if (relook < 0) relook = 0;
        if (due < 0 || relook < due) due = relook;
    }
    return due;
}
bool dead() { return line.dead; }
Kind kind() { return line.kind; }

// Decided by the device the path leads to: a link to a pty (socat's link=,
// a relay) is a pty too.
bool pseudoTerminal() { return line.kind == kExec || (line.kind == kSerial && line.onPty); }
const char* errorText() {
    visible(shownError, sizeof shownError, line.error);
    return shownError;
}
unsigned long serialSpeed() { return line.speed; }
int childProcess() { return line.child; }

void setWindowSize(int rows, int columns) {
    bool changed = rows != windowRows || columns != windowColumns;
    windowRows = rows;
    windowColumns = columns;
    if (!changed || line.fd < 0) return;
    if (line.kind == kExec) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ioctl(line.fd, TIOCSWINSZ, &size);  // the kernel sends the program SIGWINCH
    } else if (line.kind == kTelnet) {
        sendWindowSize();
    }
}

void releaseQuickly() {
    leaveExclusive();
    LineLock::releaseQuickly();
}

void shutdown() {
    if (line.kind == kSerial) LineLock::release();
    if (line.fd < 0) return;
    line.flushOwed = false;
    flush();
    leaveExclusive();
    if (line.kind == kExec && line.child > 0) kill(-line.child, SIGHUP);
    if (line.fd >= 0) close(line.fd);
    line.fd = -1;
}

}  // namespace LineDriver
