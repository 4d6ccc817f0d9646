// The t and r commands in ZMODEM mode, the sender's file words, and the
// start of a transfer that the remote asks for from its shell.
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "files/file_names.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "screen/screen.h"
#include "ui/prompts.h"
#include "ui/repaint_row.h"
#include "ui/transfer_modes.h"
#include "ui/transfer_window.h"
#include "zmodem/zmodem.h"
#include "zmodem/zmodem_frame.h"

namespace {

namespace W = TransferWindow;

constexpr int kWindowRows = 5;
constexpr int kPatternSize = kAnswerLength + 8;

ZmodemTransferRecord& z = ZmodemTransfer;
// The search of the word in hand: find-next goes on from it.
FindData match;

const char* SkipSeparators(const char* p) {
    while (*p != '\0' && IsWordSeparator(static_cast<unsigned char>(*p))) ++p;
    return p;
}

const char* NextWord(const char* p) {
    while (*p != '\0' && !IsWordSeparator(static_cast<unsigned char>(*p))) ++p;
    return SkipSeparators(p);
}

// Prompts in the window's status row; the first word of the answer in
// upper case, or nullptr for an empty line.
const char* AskForWords(const char* prompt) {
    W::open();
    RepaintRow = kWindowRows;
    Screen::moveTo(1, 3);
    Console::print(prompt);
    EditLine(AnswerLine);
    char* line = const_cast<char*>(SkipSeparators(AnswerLine));
    if (*line == '\0') return nullptr;
    RepaintRow = 0;
    MessageLine::shown = true;
    for (char* p = line; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
    }
    return line;
}

void EndBell(int16_t result) { Beep(result == 0 ? 1 : 3); }

// The directory an answer names, as a prefix ("" for the current one).
void TargetOf(const char* line, char* target) {
    char pattern[kPatternSize];
    TakeName(pattern, line);
    ExpandDirectory(pattern);
    SplitDirectory(target, pattern);
}

}  // namespace

bool ZmodemNextFile() {
    while (*z.word != '\0') {
        char pattern[kPatternSize];
        TakeName(pattern, z.word);
        ExpandDirectory(pattern);
        char prefix[kPatternSize];
        SplitDirectory(prefix, pattern);
        if (z.match == 0) memset(&match, 0, sizeof match);
        if (FindFile(pattern, z.match, &match)) {
            ++z.match;
            if (snprintf(z.fileName, sizeof z.fileName, "%s%s", prefix, match.name) <
                static_cast<int>(sizeof z.fileName))
                return true;
            continue;
        }
        z.word = NextWord(z.word);
        z.match = 0;
    }
    return false;
}

void SendZmodemFiles() {
    W::limitLooks();
    const char* line = AskForWords("File(s) to send: ");
    if (line != nullptr) EndBell(ZmodemSend(line));
    W::endLimitLooks();
    ZmodemStart::settle();
}

void ReceiveZmodemFiles() {
    W::limitLooks();
    const char* line = AskForWords("Disk or directory to put files, or * for current: ");
    if (line != nullptr) {
        char target[kPatternSize];
        TargetOf(line, target);
        EndBell(ZmodemReceive(target));
    }
    W::endLimitLooks();
    ZmodemStart::settle();
}

namespace ZmodemStart {

namespace {
// "*", ZDLE, "B0" and then the type's second digit.
const uint8_t kStartPattern[] = {'*', Zmodem::kDle, 'B', '0'};
int matched = 0;
// After a session the peer's last headers may still come (a receiver's
// ZRINIT sent again, its ZFIN): they start nothing.  The first byte that
// cannot be part of a hex header ends that, such as the shell's prompt or
// the echo of a command typed there.
bool settling = false;

bool HeaderByte(uint8_t byte) {
    return byte == '*' || byte == Zmodem::kDle || byte == 'B' || byte == 'O' || byte == '\r' ||
           byte == '\n' || byte == 0x8A || byte == 0x8D || byte == 0x11 || byte == 0x91 ||
           (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f');
}
}  // namespace

void settle() {
    settling = true;
    matched = 0;
}

char watch(uint8_t byte) {
    if (settling) {
        if (HeaderByte(byte)) return 0;
        settling = false;
    }
    if (matched == static_cast<int>(sizeof kStartPattern)) {
        matched = 0;
        if (byte == '0') return 'R';
        if (byte == '1') return 'S';
    }
    if (byte == kStartPattern[matched]) {
        ++matched;
    } else {
        matched = byte == kStartPattern[0] ? 1 : 0;
    }
    return 0;
}

int watchRun(const uint8_t* bytes, int count, char* start) {
    *start = 0;
    // Nothing under way and no '*' to begin a header: no byte can start
    // one, and each would leave the watch as it is.
    if (!settling && matched == 0) {
        int i = 0;
        while (i < count && bytes[i] != kStartPattern[0]) ++i;
        if (i == count) return count;
    }
    for (int i = 0; i < count; ++i) {
        *start = watch(bytes[i]);
        if (*start != 0) return i + 1;
    }
    return count;
}

// As a command the prompt dispatched: the window over the top rows, which
// stays until the message line ages out.
void run(char kind) {
    // The rest of the header: the remote waits for an answer, so nothing
    // else is there.
    while (ReceiveRing::ready() != 0) ReceiveRing::take();
    const uint16_t mode = Settings.transferMode;
    Settings.transferMode = TransferModes::kZmodem;
    MessageLine::shown = false;
    RepaintRow = 3;
    W::limitLooks();
    if (kind == 'R') {
        W::open();
        RepaintRow = 0;
        MessageLine::shown = true;
        EndBell(ZmodemReceive(""));
    } else {
        const char* line = AskForWords("File(s) to send: ");
        // What came while the names were typed went to the ring: the rest of
        // the receiver's first ZRINIT when the line brings it in pieces, or
        // the ZRINIT again.  It is not the terminal's; the send asks afresh.
        ReceiveRing::forget(true);
        if (line != nullptr) {
            EndBell(ZmodemSend(line));
        } else {
            // Nothing to send: the waiting receiver is told to stop.
            Zmodem::Out::cancel();
        }
    }
    W::endLimitLooks();
    settle();
    Settings.transferMode = mode;
    W::endStartedFromTerminal();
}

}  // namespace ZmodemStart
