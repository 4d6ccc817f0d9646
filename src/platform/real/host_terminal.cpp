// The host terminal: raw keyboard, rendering on stdout, and giving the
// terminal back on every way out.
#include "platform/real/host_terminal.h"
#include "platform/real/tick_source.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/common/exit_hooks.h"
#include "platform/console_model.h"
#include "platform/platform.h"
#include "platform/real/charset.h"
#include "platform/real/key_decoder.h"
#include "platform/real/line_driver.h"
#include "platform/real/renderer.h"

namespace HostTerminal {

namespace {

constexpr uint64_t kDrawInterval = 16;  // ms: at most about 60 draws a second
// Before the program sleeps, what it showed is drawn at once (an echo, the
// end of a burst), but never more often than this.
constexpr uint64_t kQuietDrawInterval = 4;
// Scrolled-off lines that are written out at once, between frames.
constexpr unsigned long kPushEarly = 32;
constexpr int kKeyBufferSize = 4096;
// The keypad back in numeric mode, and no paste brackets or mouse reports, too.
constexpr char kResetModes[] = "\x1b[0m\x1b(B\x0f\x1b[?25h\x1b>\x1b[?2004l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l";
// Keypad application mode: the keypad's keys come as ESC O p ... and can be
// told from the main keyboard's digits.
constexpr char kKeypadModes[] = "\x1b=";

struct Terminal {
    bool started = false;
    bool inputIsTty = false;
    bool inputOpen = true;  // stdin has not reached its end
    bool saved = false;
    termios original{};
    termios raw{};
    bool signalKeys = true;
    int set = Charset::kLatin1;
    uint64_t lastDraw = 0;
    uint64_t lastDrawTick = 0;
    bool keySinceDraw = false;   // a key was read: its echo is drawn without the pause
    uint64_t lastPump = 0;       // the coarse clock at the last look at stdin
    uint8_t keys[kKeyBufferSize] = {};
    int keyHead = 0;
    int keyTail = 0;
};

Terminal term;

// What waits to go to the host terminal.  The host is written without
// waiting: while it works through a draw the program goes on reading the
// line and bringing the console up to date, and the next frame is composed
// once the host has taken the last one (so it holds everything since).
// Scrolled-off lines may queue behind a frame; only when the queue has no
// room for them does the program wait for the host.
constexpr size_t kQueueSize = 4 * Renderer::kCapacity;
char queue[kQueueSize];
std::atomic<size_t> queueHead{0};
std::atomic<size_t> queueTail{0};
// The host terminal opened again without waiting on writes (a descriptor
// of its own, so standard input and the shell's stdout keep blocking); 1,
// written as before, when stdout is no terminal or cannot be opened so.
int outFd = 1;
bool outWaits = true;
// Set after a stop: what was queued went out before it, so it is dropped.
std::atomic<bool> queueDropped{false};

std::atomic<int> endingSignal{0};
std::atomic<bool> resized{false};
// Where the host cursor goes when a crash hands the terminal back: kept
// ready-made because the crash handler may not format.
char crashCursor[32] = "";
std::atomic<size_t> crashCursorLength{0};

void writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out{fd, POLLOUT, 0};
            poll(&out, 1, 100);
        } else {
            return;  // the host terminal has gone: nothing more to show
        }
    }
}

size_t queued() { return queueTail.load() - queueHead.load(); }

// After a stop, what was queued before it has gone out already.
void dropIfSent() {
    if (!queueDropped.exchange(false)) return;
    queueHead.store(0);
    queueTail.store(0);
}

// Hands the host what it takes now.  A host that has gone takes everything.
void flushSome() {
    dropIfSent();
    size_t head = queueHead.load();
    const size_t tail = queueTail.load();
    while (head < tail) {
        ssize_t w = write(outFd, queue + head, tail - head);
        if (w > 0) {
            head += static_cast<size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            head = tail;  // the host terminal has gone: nothing more to show
        }
    }
    queueHead.store(head);
    if (head == tail) {
        queueHead.store(0);
        queueTail.store(0);
    }
}

// Waits until the host has taken everything queued.
void flushAll() {
    for (;;) {
        flushSome();
        if (queued() == 0) return;
        pollfd out{outFd, POLLOUT, 0};
        poll(&out, 1, 100);
    }
}

// Room for at least `room` bytes at the queue's end, waiting for the host
// when the queue has not that much free.
char* queueRoom(size_t room) {
    dropIfSent();
    if (queueTail.load() + room > kQueueSize && queueHead.load() > 0) {
        flushSome();
        const size_t head = queueHead.load();
        const size_t tail = queueTail.load();
        if (head > 0) {
            memmove(queue, queue + head, tail - head);
            queueHead.store(0);
            queueTail.store(tail - head);
        }
    }
    while (queueTail.load() + room > kQueueSize) {
        pollfd out{outFd, POLLOUT, 0};
        poll(&out, 1, 100);
        flushSome();
    }
    return queue + queueTail.load();
}

// Bytes composed at queueRoom's answer are queued and offered to the host.
void queueWritten(size_t n) {
    queueTail.store(queueTail.load() + n);
    if (outWaits) flushAll();
    else flushSome();
}

void hostSize(int* rows, int* columns) {
    winsize size{};
    *rows = 24;
    *columns = 80;
    if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        *rows = size.ws_row;
        *columns = size.ws_col;
    }
}

void applyRaw() {
    if (!term.saved) return;
    termios t = term.raw;
    if (term.signalKeys) t.c_lflag |= ISIG;
    else t.c_lflag &= ~ISIG;
    tcsetattr(0, TCSANOW, &t);
}

// Async-signal-safe: the saved modes back and the attributes reset.
void restoreQuickly() {
    // Without a screen the terminal was never taken.
    if (!term.started) return;
    // A draw cut short is finished first, so no sequence is left half sent.
    const size_t head = queueHead.load();
    const size_t tail = queueTail.load();
    if (tail > head && tail <= kQueueSize) writeAll(1, queue + head, tail - head);
    queueDropped.store(true);
    if (term.saved) tcsetattr(0, TCSANOW, &term.original);
    size_t n = crashCursorLength.load();
    if (n > 0) writeAll(1, crashCursor, n);
    writeAll(1, kResetModes, sizeof kResetModes - 1);
}

std::atomic<int> endingCount{0};

void onEnd(int sig) {
    int first = 0;
    endingSignal.compare_exchange_strong(first, sig);
    // A second signal while the first is being handled: leave now.  While
    // the exit hooks write out what waits, only a third one cuts them short.
    int count = endingCount.fetch_add(1) + 1;
    if (count >= (ExitHooks::running() ? 3 : 2)) {
        LineDriver::releaseQuickly();
        restoreQuickly();
        _exit(128 + sig);
    }
}

void onCrash(int sig) {
    LineDriver::releaseQuickly();
    restoreQuickly();
    signal(sig, SIG_DFL);
    raise(sig);
}

void onWindowChange(int) { resized.store(true); }

void onStop(int) {
    int saved = errno;
    restoreQuickly();
    // The time stopped is not time waited: no timeout fires for it.
    TickSource::holdStart();
    raise(SIGSTOP);
    TickSource::holdEnd();
    // Continued: raw again, the keypad's mode again, and the whole screen again.
    applyRaw();
    if (term.saved) writeAll(1, kKeypadModes, sizeof kKeypadModes - 1);
    resized.store(true);
    errno = saved;
}

void handle(int sig, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void installSignals() {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) handle(sig, onEnd, 0);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) handle(sig, onCrash, SA_RESETHAND);
    handle(SIGWINCH, onWindowChange, SA_RESTART);
    handle(SIGTSTP, onStop, SA_RESTART);
    handle(SIGPIPE, SIG_IGN, 0);
    // Under a file size limit a write past it must fail (EFBIG) and be
    // reported as a full disk, not end the program.
    handle(SIGXFSZ, SIG_IGN, 0);
}

void setUpRaw() {
    if (!term.inputIsTty || tcgetattr(0, &term.original) != 0) return;
    term.saved = true;
    term.raw = term.original;
    term.raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                          INPCK);
    term.raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
    // What the renderer writes goes out as it is: its line feeds come at
    // column 0 already, and without output processing the kernel hands a
    // whole write to the terminal at once instead of cutting it at each
    // line feed.
    term.raw.c_oflag &= ~OPOST;
    term.raw.c_cc[VMIN] = 1;
    term.raw.c_cc[VTIME] = 0;
    term.signalKeys = (term.original.c_lflag & ISIG) != 0;
    applyRaw();
}

// The console takes the host terminal's size, at least 80x24 (a smaller
// host shows what fits and says so) and at most 255x100; the line's program
// is told the same size.
void fitConsole(int rows, int columns) {
    int r = rows < ConsoleModel::kRows ? ConsoleModel::kRows : rows;
    int c = columns < ConsoleModel::kColumns ? ConsoleModel::kColumns : columns;
    if (r > ConsoleModel::kMaxRows) r = ConsoleModel::kMaxRows;
    if (c > ConsoleModel::kMaxColumns) c = ConsoleModel::kMaxColumns;
    if (r != ConsoleModel::rows() || c != ConsoleModel::columns()) ConsoleModel::resize(r, c);
    LineDriver::setWindowSize(r, c);
}

void draw() {
    if (resized.exchange(false)) {
        int rows, columns;
        hostSize(&rows, &columns);
        fitConsole(rows, columns);
        Renderer::resize(rows, columns);
    }
    if (!Renderer::changed()) return;
    char* out = queueRoom(Renderer::kCapacity);
    queueWritten(Renderer::render(out, Renderer::kCapacity));
    term.lastDraw = nowMs();
    term.keySinceDraw = false;
    // The crash handler's cursor: where the model's cursor was drawn.
    crashCursorLength.store(0);
    int written = snprintf(crashCursor, sizeof crashCursor, "\x1b[%d;%dH",
                           ConsoleModel::cursorRow() + 1, ConsoleModel::cursorCol() + 1);
    if (written > 0 && static_cast<size_t>(written) < sizeof crashCursor)
        crashCursorLength.store(static_cast<size_t>(written));
}

// The model's kept lines are all waiting while another is about to scroll
// off: they go to the host's scrollback now, before the next draw.
void pushScrolledLines() {
    for (;;) {
        char* out = queueRoom(Renderer::kCapacity);
        size_t n = Renderer::pushLines(out, Renderer::kCapacity);
        if (n == 0) return;
        queueWritten(n);
    }
}

// Opens the host terminal a second time for writes that do not wait.
void openOutput() {
    outFd = 1;
    outWaits = true;
    if (isatty(1) == 0) return;
    int fd = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    // The same terminal, not a new one (opening a pty's master again makes another).
    struct stat opened {}, out {};
    if (isatty(fd) == 0 || fstat(fd, &opened) != 0 || fstat(1, &out) != 0 || opened.st_rdev != out.st_rdev) {
        close(fd);
        return;
    }
    outFd = fd;
    outWaits = false;
}

// VASTREL_ESC_WAIT: milliseconds, 0 to 10000; anything else keeps the default.
uint64_t escapeWait(const char* value) {
    if (value == nullptr || value[0] == '\0') return KeyDecoder::kEscapeWait;
    char* end = nullptr;
    long ms = strtol(value, &end, 10);
    if (*end != '\0' || ms < 0 || ms > 10000) return KeyDecoder::kEscapeWait;
    return static_cast<uint64_t>(ms);
}

// A typed character the line's character set cannot hold: the host
// terminal beeps, and nothing is sent.
void beepForRefused() {
    if (KeyDecoder::refused() == 0) return;
    *queueRoom(1) = '\a';
    queueWritten(1);
}

}  // namespace

uint64_t nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

uint64_t coarseMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

void start() {
    term = Terminal{};
    term.inputIsTty = isatty(0) != 0;
    bool utf8 = Charset::hostIsUtf8(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG"));
    const char* name = getenv("VASTREL_CHARSET");
    Charset::Set set = Charset::choose(name, utf8);
    if (set == Charset::kUnknown) {
        fprintf(stderr, "vastrel: unknown character set \"%s\" in VASTREL_CHARSET "
                        "(utf-8, latin1 or cp437)\n", name);
        exit(1);
    }
    term.set = set;
    ConsoleModel::setUtf8(set == Charset::kUtf8);
    int rows, columns;
    hostSize(&rows, &columns);
    fitConsole(rows, columns);
    Renderer::reset(utf8, set, rows, columns);
    ConsoleModel::setRingFullHandler(pushScrolledLines);
    KeyDecoder::reset(utf8, set);
    KeyDecoder::setEscapeWait(escapeWait(getenv("VASTREL_ESC_WAIT")));
    setUpRaw();
    queueHead.store(0);
    queueTail.store(0);
    openOutput();
    if (term.saved) writeAll(1, kKeypadModes, sizeof kKeypadModes - 1);
    installSignals();
    // A resize before the handler was there went unseen: the size is read
    // again at the first draw.
    resized.store(true);
    term.started = true;
}

void startWithoutScreen() {
    term = Terminal{};
    bool utf8 = Charset::hostIsUtf8(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG"));
    Charset::Set set = Charset::choose(getenv("VASTREL_CHARSET"), utf8);
    term.set = set == Charset::kUnknown ? Charset::kLatin1 : set;
    ConsoleModel::setUtf8(term.set == Charset::kUtf8);
    installSignals();
}

bool started() { return term.started; }

bool keyFromKeypad() { return KeyDecoder::fromKeypad(); }

bool mouseEvent(int* button, int* col, int* row, bool* release) {
    return KeyDecoder::takeMouse(button, col, row, release);
}

int characterSet() { return term.set; }

bool signalKeys() { return term.signalKeys; }

void setSignalKeys(bool on) {
    term.signalKeys = on;
    applyRaw();
}

void drawIfDue() {
    if (!term.started) return;
    if (queued() > 0) flushSome();
    // In a burst the lines that scrolled off go out as soon as a few are
    // waiting: the host terminal works on them meanwhile, not after a frame.
    if (Renderer::linesWaiting() >= kPushEarly && kQueueSize - queued() >= Renderer::kCapacity)
        pushScrolledLines();
    // The next frame waits until the host has taken the last.
    if (queued() > 0) return;
    // Called for every byte read from the line: while the tick runs, its
    // count is the cheap look, and the clock is asked only once it moved.
    if (TickSource::running() && !resized.load()) {
        uint64_t tick = TickSource::ticks();
        if (tick == term.lastDrawTick) return;
        term.lastDrawTick = tick;
    }
    if (nowMs() - term.lastDraw < kDrawInterval && !resized.load()) return;
    draw();
}

void drawIfQuiet() {
    if (!term.started) return;
    if (queued() > 0) flushSome();
    if (queued() > 0) return;
    if (nowMs() - term.lastDraw < kQuietDrawInterval && !resized.load() && !term.keySinceDraw) return;
    draw();
}

long msUntilDue() {
    if (!term.started) return -1;
    long due = -1;
    // What drawIfQuiet held back for its pause.
    if (queued() == 0 && Renderer::changed()) {
        const uint64_t at = term.lastDraw + kQuietDrawInterval;
        const uint64_t now = nowMs();
        due = at > now ? static_cast<long>(at - now) : 0;
    }
    // A lone ESC becomes the key once its wait is over.
    const uint64_t settles = KeyDecoder::settlesAt();
    if (settles != 0) {
        const uint64_t now = nowMs();
        const long left = settles > now ? static_cast<long>(settles - now) : 0;
        if (due < 0 || left < due) due = left;
    }
    return due;
}

bool pumpKeys() {
    if (!term.started || !term.inputOpen) return false;
    if (term.keyHead == term.keyTail) term.keyHead = term.keyTail = 0;
    int room = kKeyBufferSize - term.keyTail;
    if (room <= 0) return false;
    // stdin usually shares its open file with stdout, so it is not switched
    // to non-blocking (that would make our writes fail): poll says when a
    // read will not wait.
    pollfd in{0, POLLIN, 0};
    term.lastPump = coarseMs();
    if (poll(&in, 1, 0) <= 0) return false;
    if ((in.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return false;
    ssize_t n = read(0, term.keys + term.keyTail, static_cast<size_t>(room));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (n <= 0) {
        term.inputOpen = false;  // end of input, or the terminal has gone
        return false;
    }
    term.keyTail += static_cast<int>(n);
    return true;
}

int readKey() {
    if (!term.started) return -1;
    // The look of every pass of a busy loop costs no system call: stdin is
    // asked at most once per step of the coarse clock (a few ms) unless keys
    // wait already; the idle step asks it every time before it sleeps.
    if (term.keyHead == term.keyTail && KeyDecoder::settlesAt() == 0 && KeyDecoder::empty() &&
        coarseMs() == term.lastPump)
        return -1;
    uint64_t now = nowMs();
    int key = KeyDecoder::next(now);
    while (key < 0) {
        if (term.keyHead == term.keyTail && !pumpKeys()) break;
        while (term.keyHead < term.keyTail && KeyDecoder::room()) {
            KeyDecoder::feed(term.keys[term.keyHead++], now);
            key = KeyDecoder::next(now);
            if (key >= 0) break;
        }
    }
    beepForRefused();
    if (key >= 0) term.keySinceDraw = true;
    return key;
}

int pollFor(short* events) {
    *events = 0;
    if (!term.started || !term.inputOpen || term.keyTail == kKeyBufferSize) return -1;
    *events = POLLIN;
    return 0;
}

void checkSignals() {
    // The exit hooks run to their end before the program leaves.
    if (ExitHooks::running()) return;
    int sig = endingSignal.load();
    if (sig != 0) Platform::exitProgram(128 + sig);
}

int pollOutput(short* events) {
    *events = 0;
    if (!term.started || queued() == 0) return -1;
    *events = POLLOUT;
    return outFd;
}

void giveBack() {
    if (!term.started) return;
    flushAll();
    draw();
    ConsoleModel::setRingFullHandler(nullptr);
    char* out = queueRoom(Renderer::kCapacity);
    queueWritten(Renderer::finish(out, Renderer::kCapacity));
    flushAll();
    if (outFd != 1) close(outFd);
    outFd = 1;
    outWaits = true;
    if (term.saved) {
        writeAll(1, "\x1b>", 2);
        tcsetattr(0, TCSANOW, &term.original);
    }
    term.started = false;
}

}  // namespace HostTerminal
