// Typed keys to the line: the keyboard's look, a key as the terminal type
// sends it, parity, local echo and line feeds.  The terminal loop and the
// commands that keep the keyboard live while they run (ASCII send) share it.
#include "ui/typing.h"

#include <cstdio>

#include "core/settings.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "screen/terminal.h"
#include "ui/key_sequences.h"
#include "ui/line_gone.h"

Ticker keyPollTimer{0};

namespace {

constexpr uint16_t kTypeVt102 = 2;
constexpr uint16_t kTypeMonitor = 3;

// The VT102 type and the fuller screen types after Monitor send a VT
// keyboard's sequences; None, Filter and Monitor the PC's codes.
bool sendsVtKeys() {
    return Settings.terminalType == kTypeVt102 || Settings.terminalType > kTypeMonitor;
}

void ageMessage() {
    if (MessageLine::shown) MessageLine::age.fetch_add(kCharacterAge);
}

}  // namespace

// The keyboard is looked at on every pass, also while received text keeps
// the loop busy, so that a key (a Ctrl-C into a flood) goes out at once;
// the look is cheap on both platforms.
int ReadTypedKey() {
    keyPollTimer.store(0, std::memory_order_relaxed);
    return PollInput();
}

int TypeWaitingKeys(bool* moved) {
    keyPollTimer.store(0, std::memory_order_relaxed);
    // While the line drains, keys wait at the keyboard and go out in order;
    // a line that has taken nothing for a while no longer holds them, so the
    // command key still works (what cannot be sent is dropped and reported).
    for (;;) {
        // The keyboard first: its look is the cheap one of every pass.
        int ch = Console::readKey();
        if (ch == 0) break;
        if (CommPort::room() == 0 && !CommPort::stalled()) {
            Console::unreadKey(ch);
            break;
        }
        // What the line brought comes in before the keys go out.  (Only then:
        // the look of every pass stays cheap, and the burst drains the line.)
        if (!*moved) ReceiveRing::fill();
        *moved = true;
        if (ch == Settings.commandKey) return ch;
        if (CommPort::lineGone()) {
            // Nothing can go out: the key is refused with the reason.
            ShowLineGone(true);
            ScreenBuffer::placeCursor();
            continue;
        }
        if (Console::lastKeyExtended)
            SendExtendedKey(Console::lastScanCode);
        else if (Console::lastKeyKeypad)
            SendKeypadKey(static_cast<uint8_t>(ch));
        else
            SendKey(static_cast<uint8_t>(ch));
    }
    return 0;
}

namespace {

void sendAll(const char* bytes, int n) {
    for (int i = 0; i < n; ++i) SendTyped(static_cast<uint8_t>(bytes[i]));
}

// A paste from the host begins or ends: bracketed when the remote asked.
void sendPasteMark(bool start) {
    if (!Terminal::bracketedPaste || !sendsVtKeys()) return;
    sendAll(start ? "\x1b[200~" : "\x1b[201~", 6);
}

// A mouse report from the host, passed on while the remote asks for reports,
// in the encoding it asked for: SGR (1006), or the three bytes of the normal
// encoding, which cannot say a column or row beyond 223.
void sendMouse() {
    Platform::MouseEvent e{};
    if (!Platform::mouseEvent(&e)) return;
    if (Terminal::mouseTracking == 0 || !sendsVtKeys()) return;
    if (e.col < 1 || e.row < 1 || e.col > Settings.columns || e.row > Settings.rows) return;
    // Mode 1000 reports presses and releases only.
    if (Terminal::mouseTracking == 1000 && (e.button & 32) != 0) return;
    char text[32];
    int n = 0;
    if (Terminal::mouseSgr) {
        n = snprintf(text, sizeof text, "\x1b[<%d;%d;%d%c", e.button, e.col, e.row, e.release ? 'm' : 'M');
    } else {
        if (e.col > 223 || e.row > 223) return;
        // A release is button 3; a wheel has none.
        if (e.release && (e.button & 64) != 0) return;
        const int button = e.release ? (e.button & ~3) | 3 : e.button;
        n = snprintf(text, sizeof text, "\x1b[M%c%c%c", 32 + button, 32 + e.col, 32 + e.row);
    }
    if (n > 0 && n < static_cast<int>(sizeof text)) sendAll(text, n);
}

}  // namespace

void SendExtendedKey(uint8_t scan) {
    if (scan == Keys::kScanPasteStart || scan == Keys::kScanPasteEnd) {
        sendPasteMark(scan == Keys::kScanPasteStart);
        return;
    }
    if (scan == Keys::kScanMouse) {
        sendMouse();
        return;
    }
    uint8_t bytes[kKeySequenceMax];
    int n = 0;
    const KeyModes modes{KeyFamilyOf(Platform::terminalName()), Terminal::cursorKeysApplication, Terminal::vt52};
    if (sendsVtKeys() || scan == Keys::kScanEscapePrefix) n = KeySequence(scan, modes, bytes);
    if (n == 0) {
        // The other terminal types, and keys a VT102 has not: the PC's code.
        SendTyped(static_cast<uint8_t>(scan | 0x80));
        return;
    }
    for (int i = 0; i < n; ++i) SendTyped(bytes[i]);
}

void SendKeypadKey(uint8_t ch) {
    uint8_t bytes[kKeySequenceMax];
    int n = 0;
    if (sendsVtKeys() && Terminal::keypadApplication) n = KeypadSequence(ch, Terminal::vt52, bytes);
    if (n == 0) {
        SendKey(ch);  // numeric mode: the key's character
        return;
    }
    for (int i = 0; i < n; ++i) SendTyped(bytes[i]);
}

void SendKey(uint8_t ch) {
    // Return (and the keypad's Enter) in new line mode: CR LF, as a VT102's.
    if (ch == '\r' && sendsVtKeys() && Terminal::newLineMode && Settings.linefeeds == 0) {
        SendTyped('\r');
        SendTyped('\n');
        return;
    }
    SendTyped(ch);
}

void SendTyped(uint8_t ch) {
    MessageLine::release();
    ageMessage();
    if (Settings.halfDuplex != 0) Terminal::show(ch);
    CommPort::send(ApplyParity(ch, Settings.parity));
    if (ch == '\r' && Settings.linefeeds != 0) SendTyped('\n');
}
