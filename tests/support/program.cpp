/*
 * Drives the program on the simulated platform for tests: starts it, steps its terminal loop and
 * reads the screen back as text. StartProgram must come first, since the other helpers work on the
 * state it sets up. Input reaches the screen either through loop passes or directly through
 * ShowReceived, and the row functions then read ScreenBuffer, not the console.
 */
#include "program.h"

#include "core/settings.h"
#include "core/startup.h"
#include "core/terminal_loop.h"
#include "machine/comm_port.h"
#include "machine/tick_clock.h"
#include "platform/platform.h"
#include "platform/sim/sim.h"
#include "platform/unicode.h"
#include "screen/screen.h"
#include "screen/terminal.h"

void StartProgram(unsigned long freeMemory) {
    // A start after an earlier one in the same process must not leave the
    // loop's Tickers registered twice.
    for (int slot = 0; slot < 8; ++slot) TickClock::removeTicker(slot);
    Sim::setFreeMemory(freeMemory);
    // Static, so the argument pointers stay valid after this function returns.
    static char name[] = "vastrel";
    static char* argv[] = {name, nullptr};
    BringUp(1, argv);
    TerminalLoopSetUp();
}

void TakeBannerAway() {
    MessageLine::shown = false;
    ScreenBuffer::repaint(0, Settings.statusRow);
}

void RunPasses(int n) {
    for (int i = 0; i < n; ++i) TerminalPass();
}

int RunUntilQuiet(int maxPasses) {
    int passes = 0;
    // A result equal to maxPasses can mean that input was still waiting.
    while (passes < maxPasses && (Sim::keysPending() || ReceiveRing::ready() != 0)) {
        TerminalPass();
        ++passes;
    }
    return passes;
}

std::string BufferRowText(int row) {
    const ScreenBuffer::Cell* cells = ScreenBuffer::rowCells(row);
    std::string text;
    if (!ScreenBuffer::rowWritten(row)) return text;
    // Only trailing empty cells are cut: 'a', 0, 'b', 0, 0 gives end 3 and the text "a b".
    int end = Settings.columns;
    while (end > 0 && cells[end - 1].ch == 0) --end;
    for (int c = 0; c < end; ++c) {
        uint32_t ch = cells[c].ch;
        // The tail cell of a wide character adds nothing, so the text can have fewer characters
        // than the row has columns.
        if ((cells[c].attr & kWideTail) != 0) continue;
        if (ch == 0) {
            text += ' ';
        } else if (ch < 0x80 || Platform::characterSet() != Platform::kUtf8) {
            text += static_cast<char>(ch);
        } else {
            char bytes[4];
            text.append(bytes, Utf8::encode(ch, bytes));
        }
        if (const Joined* j = ScreenBuffer::joined(cells[c])) {
            for (int k = 0; k < j->count; ++k) {
                char bytes[4];
                text.append(bytes, Utf8::encode(j->cp[k], bytes));
            }
        }
    }
    return text;
}

std::string BufferRowPadded(int row) {
    std::string text = BufferRowText(row);
    text.resize(Settings.columns, ' ');
    return text;
}

void ShowReceived(const std::string& bytes) {
    // Unsigned, so bytes from 0x80 up are not passed as negative values.
    for (unsigned char ch : bytes) Terminal::show(ch);
}
