// The terminal loop: typed keys to the line, received bytes to the screen,
// the command key to the command prompt.
#include "core/terminal_loop.h"

#include "capture/capture.h"
#include "commands/command_prompt.h"
#include "core/settings.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "screen/screen.h"
#include "screen/terminal.h"

Ticker keyPollTimer{0};

namespace {

constexpr int32_t kKeyPollInterval = 50;
constexpr int32_t kCharacterAge = 500;
constexpr int32_t kBannerStartAge = -30000;
constexpr int32_t kPromptAge = 8000;
constexpr int kBurst = 5;

void ageMessage() {
    if (MessageLine::shown) MessageLine::age.fetch_add(kCharacterAge);
}

}  // namespace

uint8_t ApplyParity(uint8_t ch, uint16_t parity) {
    auto low7 = static_cast<uint8_t>(ch & 0x7F);
    bool oddOnes = (__builtin_popcount(low7) & 1) != 0;
    switch (parity & 7) {
    case 1:
        return oddOnes ? low7 : static_cast<uint8_t>(low7 | 0x80);
    case 2:
        return oddOnes ? static_cast<uint8_t>(low7 | 0x80) : low7;
    case 3:
        return low7;
    case 4:
        return static_cast<uint8_t>(ch | 0x80);
    default:
        return ch;
    }
}

int ReadTypedKey() {
    if (keyPollTimer.load() > kKeyPollInterval) {
        keyPollTimer.store(0);
        return PollInput();
    }
    return 0;
}

void SendTyped(uint8_t ch) {
    ageMessage();
    if (Settings.halfDuplex != 0) Terminal::show(ch);
    CommPort::send(ApplyParity(ch, Settings.parity));
    if (ch == '\r' && Settings.linefeeds != 0) SendTyped('\n');
}

void ReceiveBurst() {
    for (int budget = kBurst; budget > 0 && ReceiveRing::ready() != 0; --budget) {
        Terminal::show(static_cast<uint8_t>(ReceiveRing::take()));
        ageMessage();
    }
}

void TerminalLoopSetUp() {
    TickClock::addTicker(&MessageLine::age);
    TickClock::addTicker(&keyPollTimer);
    TickClock::addTicker(&CommPort::quietTime);
    MessageLine::age.store(kBannerStartAge);
    MessageLine::shown = true;
    keyPollTimer.store(0);
    CommPort::quietTime.store(0);
    Screen::moveTo(Settings.statusRow, 0);
}

void TerminalPass() {
    MessageLine::expire();
    CaptureCheck();
    int ch = ReadTypedKey();
    if (ch != 0) {
        if (ch == Settings.commandKey) {
            MessageLine::age.store(kPromptAge);
            MessageLine::expire();
            CommandPrompt();
            MessageLine::age.store(0);
        } else {
            SendTyped(static_cast<uint8_t>(ch));
        }
    }
    ReceiveBurst();
}

void TerminalLoop() {
    TerminalLoopSetUp();
    for (;;) TerminalPass();
}
