// Conversation capture: what the display path shows is collected in memory
// and written to the capture file in pauses of the conversation.
#include "capture/capture.h"

#include <cstring>

#include "core/settings.h"
#include "files/file_names.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "machine/tick_clock.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "ui/prompts.h"
#include "ui/transfer_window.h"

namespace {

constexpr uint8_t kXoff = 19;
constexpr uint8_t kXon = 17;
// Fewer free bytes than this after a character asks the remote to pause.
constexpr unsigned kXoffRoom = 80;
// More waiting bytes than this are written after a quiet second.
constexpr unsigned kWriteFill = 80;
constexpr int32_t kQuietWrite = 1000;
// Fewer bytes are written too once the oldest has waited this long in a
// quiet line, so that a file being followed shows a prompt that waits.
constexpr int32_t kLongestWait = 2000;

int captureHandle = -1;

void sendControl(uint8_t ch) { CommPort::send(ApplyParity(ch, Settings.parity)); }

// AskLine's normalisation: the words of typed, joined by one blank, into answer.
int normalise(const char* typed, char* answer) {
    int words = 0;
    int out = 0;
    const char* p = typed;
    for (;;) {
        while (*p && IsWordSeparator(static_cast<unsigned char>(*p))) ++p;
        if (!*p) break;
        if (words > 0 && out < kAnswerLength) answer[out++] = ' ';
        while (*p && !IsWordSeparator(static_cast<unsigned char>(*p))) {
            if (out < kAnswerLength) answer[out++] = *p;
            ++p;
        }
        ++words;
    }
    answer[out] = 0;
    return words;
}

// The capture prompt: like AskLine, but the typed line is kept, because a
// leading plus sign (a separator to AskLine) asks for appending.
int askCaptureName(bool* append) {
    char typed[kAnswerLength + 1];
    Console::print("File to put text in: ");
    std::memcpy(typed, AnswerLine, sizeof typed);
    typed[kAnswerLength] = 0;
    EditLine(typed);
    const char* p = typed;
    while (*p == ' ') ++p;
    *append = *p == '+';
    return normalise(typed, AnswerLine);
}

// An existing file is appended to, or kept as a backup before the new
// capture takes its name.
int openCaptureFile(const char* name, bool append, char* kept) {
    kept[0] = '\0';
    if (append) {
        int handle = Dos::open(name, Dos::kWrite);
        if (handle >= 0) {
            Dos::seekEnd(handle);
            return handle;
        }
    }
    return CreateKeepingBackup(name, kept);
}

// Writes the buffer; a write that stores nothing means the disk is full,
// and capture ends.
void writeOut() {
    unsigned waiting = CaptureBuffer::fill;
    if (CaptureFlush() == 0 && waiting > 0) {
        MessageLine::show("Disk full collecting text in %s!\a", CaptureFileName);
        // The report is written from inside the terminal loop; what arrives
        // next belongs at the terminal cursor, not after the report.
        ScreenBuffer::placeCursor();
        Dos::close(captureHandle);
        captureHandle = -1;
        Capturing = false;
    }
}

bool waitedLong() {
    uint32_t waited = static_cast<uint32_t>(TickClock::uptime.load()) -
                      static_cast<uint32_t>(CaptureBuffer::firstWaiting);
    return waited > static_cast<uint32_t>(kLongestWait);
}

// Every way out of the program, a signal included, writes what waits and
// closes the file.
void saveAtExit() {
    if (!Capturing) return;
    CaptureFlush();
    Dos::close(captureHandle);
    captureHandle = -1;
    Capturing = false;
}

}  // namespace

namespace CaptureBuffer {
uint8_t* data = nullptr;
unsigned capacity = 0;
unsigned fill = 0;
bool xoffSent = false;
int32_t firstWaiting = 0;

void init(uint8_t* area, unsigned size) {
    data = area;
    capacity = size;
    fill = 0;
    xoffSent = false;
}
}  // namespace CaptureBuffer

void TakeUpperName(char* dest, const char* answer) {
    TakeName(dest, answer);
    for (; *dest; ++dest) {
        if (*dest >= 'a' && *dest <= 'z') *dest = static_cast<char>(*dest - 'a' + 'A');
    }
}

bool Capturing = false;
char CaptureFileName[81] = "";

int CaptureFlush() {
    using namespace CaptureBuffer;
    int stored = 0;
    if (fill > 0) {
        stored = Dos::write(captureHandle, data, fill);
        if (stored < 0) stored = 0;
    }
    if (xoffSent) {
        sendControl(kXon);
        xoffSent = false;
    }
    fill = 0;
    return stored;
}

void CaptureChar(uint8_t ch) {
    using namespace CaptureBuffer;
    if (capacity == 0) return;
    // The loop checks for a write once per burst of up to five characters,
    // and the ring may still hold many characters that came before the
    // XOFF; a full buffer is written out rather than losing them.
    if (fill >= capacity) {
        writeOut();
        if (!Capturing) return;
    }
    if (fill == 0) firstWaiting = TickClock::uptime.load();
    data[fill++] = ch;
    if (capacity - fill < kXoffRoom && !xoffSent) {
        sendControl(kXoff);
        xoffSent = true;
    }
}

void CaptureCheck() {
    using namespace CaptureBuffer;
    if (!Capturing) return;
    unsigned room = capacity - fill;
    bool quiet = CommPort::quietTime > kQuietWrite;
    if (room < 2 || (quiet && (fill > kWriteFill || (fill > 0 && waitedLong())))) writeOut();
}

int32_t CaptureTicksLeft() {
    using namespace CaptureBuffer;
    if (!Capturing || fill == 0) return kNoTickLimit;
    int32_t ticks = TicksUntil(CommPort::quietTime.load(), kQuietWrite + 1);
    if (fill <= kWriteFill) {
        const uint32_t waited =
            static_cast<uint32_t>(TickClock::uptime.load()) - static_cast<uint32_t>(firstWaiting);
        const int32_t wait = TicksUntil(static_cast<int32_t>(waited), kLongestWait + 1);
        if (wait > ticks) ticks = wait;
    }
    return ticks;
}

namespace {

// Opens CaptureFileName and reports at the cursor; false when it cannot be made.
bool beginCapture(bool append) {
    char kept[kKeptNameSize];
    captureHandle = openCaptureFile(CaptureFileName, append, kept);
    if (captureHandle < 0) {
        const char* why = RefusalText(CaptureFileName);
        Console::printf(why != nullptr ? "Can't create %s: %s" : "Can't create %s", CaptureFileName, why);
        return false;
    }
    Console::printf("Now saving text in %s", CaptureFileName);
    if (kept[0] != '\0') Console::printf(", %s %s", TransferWindow::KeptWords(kept), kept);
    CaptureBuffer::fill = 0;
    CaptureBuffer::xoffSent = false;
    Capturing = true;
    Platform::addExitHook(saveAtExit);
    return true;
}

}  // namespace

void StartCapture() {
    if (Capturing) {
        MessageLine::shown = true;
        Console::printf("Already collecting text in file %s!", CaptureFileName);
        return;
    }
    bool append = false;
    if (askCaptureName(&append) == 0) return;
    MessageLine::shown = true;
    Screen::moveTo(1, 3);
    Screen::eraseToEnd();
    TakeUpperName(CaptureFileName, AnswerLine);
    beginCapture(append);
    Screen::drawSides(1, 0, Settings.columns - 1);
}

bool CaptureTo(const char* name) {
    bool append = name[0] == '+';
    TakeUpperName(CaptureFileName, append ? name + 1 : name);
    return beginCapture(append);
}

void StopCapture() {
    MessageLine::shown = true;
    if (!Capturing) {
        Console::print("Not collecting text!");
        return;
    }
    CaptureFlush();
    Dos::close(captureHandle);
    captureHandle = -1;
    Capturing = false;
    Console::print("Text collection stopped");
}
