// What the remote asks of the host terminal through the emulator: the
// cursor shown or hidden, pastes bracketed, mouse reports, and the answers
// that name the terminal (DA2, XTVERSION).  The console is told in its own
// sequences; the platform passes them on to the host.  While the program's
// own prompt is up, the cursor shows and pastes and clicks are its own.
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "machine/console.h"
#include "platform/platform.h"
#include "platform/unicode.h"
#include "screen/screen.h"
#include "screen/terminal.h"

namespace Terminal {

bool cursorVisible = true;
bool bracketedPaste = false;
int mouseTracking = 0;
bool mouseSgr = false;
bool passTitles = true;
bool hostModesPending = false;

namespace {

// What the console was last told, from its start: the cursor shown, no
// paste brackets, no mouse reports; -1 when not known.
struct ConsoleModes {
    int cursor = 1;
    int paste = 0;
    int tracking = 0;
    int sgr = 0;
};
ConsoleModes told;
bool programOwns = false;
// The title the remote set, as the console is to be told it: printable
// characters only, in the character set in use.
char title[4 * kTitleMax + 1];
bool titleWaiting = false;

// The title's characters: control characters of every kind (C0, DEL, C1,
// and in UTF-8 anything malformed) are left out.
void keepTitle(const uint8_t* text, int length) {
    int out = 0;
    int characters = 0;
    const bool utf8 = Platform::characterSet() == Platform::kUtf8;
    Utf8::Decoder decoder{};
    for (int i = 0; i < length && characters < kTitleMax; ++i) {
        const uint8_t ch = text[i];
        if (!utf8) {
            if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) continue;
            title[out++] = static_cast<char>(ch);
            ++characters;
            continue;
        }
        uint32_t points[2];
        const int n = Utf8::decode(decoder, ch, points);
        for (int k = 0; k < n && characters < kTitleMax; ++k) {
            const uint32_t cp = points[k];
            if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp == Utf8::kReplacement) continue;
            out += static_cast<int>(Utf8::encode(cp, title + out));
            ++characters;
        }
    }
    title[out] = '\0';
    titleWaiting = true;
    hostModesPending = true;
}

void tell(int& was, int now, int mode) {
    if (was == now) return;
    char text[16];
    const bool on = mode == 1000 ? now != 0 : now == 1;
    // Tracking: the mode in use set, or the last one reset.
    const int number = mode == 1000 ? (now != 0 ? now : (was > 0 ? was : 1000)) : mode;
    snprintf(text, sizeof text, "\x1b[?%d%c", number, on ? 'h' : 'l');
    Console::print(text);
    was = now;
}

// DA2 as the terminal TERM names would answer, by the name's start; a name
// not here answers none (a VT100 or VT102, the Linux console).
struct SecondaryAnswer {
    const char* prefix;
    const char* answer;
};
const SecondaryAnswer kSecondaryAnswers[] = {
    {"xterm", "\x1b[>41;100;0c"},
    {"vt220", "\x1b[>1;10;0c"},
    {"vt320", "\x1b[>24;10;0c"},
    {"vt420", "\x1b[>41;10;0c"},
    {"screen", "\x1b[>83;40800;0c"},
    {"tmux", "\x1b[>84;0;0c"},
};

}  // namespace

void resetHostModes() {
    cursorVisible = true;
    bracketedPaste = false;
    mouseTracking = 0;
    mouseSgr = false;
    // The console is told them all again.
    forgetHostModes();
    syncHostModes();
}

void hostMode(int mode, bool on) {
    hostModesPending = true;
    switch (mode) {
    case 25: cursorVisible = on; break;
    case 2004: bracketedPaste = on; break;
    case 1000:
    case 1002:
    case 1003:
        if (on) mouseTracking = mode;
        else if (mouseTracking == mode) mouseTracking = 0;
        break;
    case 1006: mouseSgr = on; break;
    default: break;
    }
}

void programOwnsHost(bool owns) {
    programOwns = owns;
    hostModesPending = true;
    syncHostModes();
}

void syncHostModes() {
    if (Console::quiet) return;
    hostModesPending = false;
    if (titleWaiting) {
        titleWaiting = false;
        Console::print("\x1b]2;");
        Console::print(title);
        Console::put('\a');
    }
    tell(told.cursor, programOwns || cursorVisible ? 1 : 0, 25);
    tell(told.paste, !programOwns && bracketedPaste ? 1 : 0, 2004);
    tell(told.tracking, programOwns ? 0 : mouseTracking, 1000);
    tell(told.sgr, !programOwns && mouseSgr && mouseTracking != 0 ? 1 : 0, 1006);
}

void forgetHostModes() {
    told = ConsoleModes{-1, -1, -1, -1};
    hostModesPending = true;
}

void operatingSystemCommand(const uint8_t* text, int length) {
    // "0;" (icon name and title) or "2;" (title); the icon name alone is not shown.
    if (!passTitles || length < 2 || (text[0] != '0' && text[0] != '2') || text[1] != ';') return;
    keepTitle(text + 2, length - 2);
}

void answerSecondaryAttributes() {
    for (const SecondaryAnswer& a : kSecondaryAnswers) {
        if (strncmp(Platform::terminalName(), a.prefix, strlen(a.prefix)) == 0) {
            answer(a.answer);
            return;
        }
    }
}

void answerVersion() {
    char text[40];
    snprintf(text, sizeof text, "\x1bP>|Vastrel %s\x1b\\", kVersionText);
    answer(text);
}

}  // namespace Terminal
