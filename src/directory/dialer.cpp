// Dialing a Hayes modem: the set-up string, ATDT, the modem's result words,
// redials; and hanging up a modem that does not follow DTR.
#include "directory/dialer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "machine/tick_clock.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace Dialer {

bool dialed = false;

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr int kWordSize = 80;
constexpr int32_t kGuardMs = 1100;        // quiet before and after +++
constexpr int32_t kEscapeAnswerMs = 3000;  // the modem's OK after +++
constexpr int32_t kHangUpAnswerMs = 3000;
constexpr int32_t kNoCarrierMs = 1500;    // a modem that follows DTR says so by then

// What the modem said, or why the wait ended without a word.
enum Result { kOk, kConnect, kBusy, kNoCarrier, kNoDialtone, kNoAnswer, kError, kTimeout, kCancelled, kGone };

struct Word {
    const char* text;
    Result result;
};
// A result is a whole line; CONNECT may carry the speed after it.
const Word kWords[] = {
    {"OK", kOk},
    {"CONNECT", kConnect},
    {"BUSY", kBusy},
    {"NO CARRIER", kNoCarrier},
    {"NO DIALTONE", kNoDialtone},
    {"NO DIAL TONE", kNoDialtone},
    {"NO ANSWER", kNoAnswer},
    {"ERROR", kError},
    // The numeric results of a modem set to ATV0; 5 and 10 up are CONNECT
    // at a named speed.
    {"0", kOk},         {"1", kConnect},    {"3", kNoCarrier},  {"4", kError},
    {"5", kConnect},    {"6", kNoDialtone}, {"7", kBusy},       {"8", kNoAnswer},
    {"10", kConnect},   {"11", kConnect},   {"12", kConnect},   {"13", kConnect},
    {"14", kConnect},   {"15", kConnect},   {"16", kConnect},   {"17", kConnect},
    {"18", kConnect},   {"19", kConnect},
};

char lastWord[kWordSize + 1];

void sendText(const char* text) {
    for (const char* p = text; *p != '\0'; ++p)
        CommPort::send(ApplyParity(static_cast<uint8_t>(*p), Settings.parity));
}

void sendCommand(const char* command) {
    sendText(command);
    CommPort::send(ApplyParity(kCr, Settings.parity));
}

Result classify(const char* line) {
    for (const Word& w : kWords) {
        size_t n = strlen(w.text);
        if (strncmp(line, w.text, n) != 0) continue;
        if (line[n] == '\0' || (w.result == kConnect && line[n] == ' ')) return w.result;
    }
    return kTimeout;  // not a result word
}

// On the message line; without a screen (a script in CI) on standard
// error, so that the log tells what the modem did.
void say(const char* text) {
    if (!Platform::hasScreen()) {
        char line[kWordSize + 4];
        snprintf(line, sizeof line, "%s", text);
        // The bell of a failure is for the screen only.
        size_t n = strlen(line);
        if (n > 0 && line[n - 1] == '\a') line[n - 1] = '\0';
        Platform::writeError(line);
        return;
    }
    MessageLine::show("%s", text);
    ScreenBuffer::placeCursor();
}

void showWord(const char* line) {
    char shown[kWordSize + 1];
    Console::makeVisible(shown, sizeof shown, line);
    say(shown);
}

bool elapsed(int32_t start, int32_t ms) {
    return static_cast<uint32_t>(TickClock::uptime.load()) - static_cast<uint32_t>(start) >=
           static_cast<uint32_t>(ms);
}

bool cancelPressed() {
    int key = Console::readKey();
    return key != 0 && key == Settings.cancelKey;
}

// The modem's next result word within ms: each line it says is shown (the
// echo of our own commands is not).  With watchKeys the cancel key ends
// the wait.
Result awaitResult(int32_t ms, bool watchKeys) {
    const int32_t start = TickClock::uptime.load();
    int length = 0;
    for (;;) {
        if (CommPort::available() != 0) {
            int ch = CommPort::readByte() & 0x7F;
            if (ch != kCr && ch != kLf) {
                if (length < kWordSize) lastWord[length++] = static_cast<char>(ch);
                continue;
            }
            lastWord[length] = '\0';
            if (length == 0) continue;
            length = 0;
            if (strncmp(lastWord, "AT", 2) == 0 || strncmp(lastWord, "at", 2) == 0) continue;
            showWord(lastWord);
            Result r = classify(lastWord);
            if (r != kTimeout) return r;
            continue;
        }
        if (CommPort::lineGone()) return kGone;
        if (watchKeys && cancelPressed()) return kCancelled;
        if (elapsed(start, ms)) return kTimeout;
        IdleStep();
    }
}

// A pause between dials that the cancel key ends: false when it did.
bool pause(int32_t ms) {
    const int32_t start = TickClock::uptime.load();
    while (!elapsed(start, ms)) {
        if (cancelPressed()) return false;
        CommPort::purge(0);
        IdleStep();
    }
    return true;
}

void told(const char* format, const char* a, const char* b = "") {
    char text[kWordSize * 2];
    snprintf(text, sizeof text, format, a, b);
    say(text);
}

}  // namespace

int dial(const PhoneDirectory::Entry& entry) {
    dialed = false;
    CommPort::purge(0);
    if (entry.init[0] != '\0') {
        told("%s: %s", entry.name, entry.init);
        sendCommand(entry.init);
        Result r = awaitResult(kInitWait * 1000, true);
        if (r == kCancelled) {
            told("Dialing %s cancelled%s\a", entry.name);
            return 0;
        }
        if (r != kOk) {
            told(r == kTimeout ? "No OK from the modem to %s%s\a" : "The modem refused %s: %s\a",
                 entry.init, r == kTimeout ? "" : lastWord);
            return 0;
        }
    }
    char command[kWordSize + 8];
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0 && !pause(kRedialPause * 1000)) {
            told("Dialing %s cancelled%s\a", entry.name);
            return 0;
        }
        memcpy(command, "ATDT", 4);
        strncpy(command + 4, entry.number, kWordSize);
        command[4 + kWordSize] = '\0';
        told("Dialing %s: %s", entry.name, command);
        CommPort::purge(0);
        sendCommand(command);
        Result r = awaitResult(entry.dialWait * 1000, true);
        switch (r) {
        case kConnect:
            dialed = true;
            return 1;  // the modem's CONNECT and its speed stay on the message line
        case kBusy:
        case kNoCarrier:
            if (attempt < entry.redial) {
                char shown[kWordSize + 1];
                Console::makeVisible(shown, sizeof shown, lastWord);
                char text[kWordSize * 2];
                snprintf(text, sizeof text, "%s - dialing again in %d s (%d of %d)", shown, kRedialPause,
                         attempt + 1, entry.redial);
                say(text);
                continue;
            }
            told("%s: no connection after %s\a", entry.name, lastWord);
            return 0;
        case kCancelled:
        case kTimeout:
            // Any character stops a modem that is dialing.
            CommPort::send(ApplyParity(kCr, Settings.parity));
            if (r == kCancelled)
                told("Dialing %s cancelled%s\a", entry.name);
            else
                told("%s: no answer from the modem to the dial%s\a", entry.name);
            return 0;
        case kGone:
            told("%s: the line has gone%s\a", entry.name);
            return 0;
        default:
            told("%s: %s\a", entry.name, lastWord);
            return 0;
        }
    }
}

void hangUp() {
    dialed = false;
    CommPort::hangUp();
    if (CommPort::lineGone()) return;
    // A modem that followed DTR tells NO CARRIER; one that did not (a WiFi
    // modem, a bridge, a modem set to ignore DTR) is still online.
    if (awaitResult(kNoCarrierMs, false) == kNoCarrier) return;
    CommPort::purge(static_cast<uint16_t>(kGuardMs / 10));
    sendText("+++");
    CommPort::delay(static_cast<int16_t>(kGuardMs / 10));
    if (awaitResult(kEscapeAnswerMs, false) != kOk) return;
    sendCommand("ATH0");
    awaitResult(kHangUpAnswerMs, false);
}

}  // namespace Dialer
