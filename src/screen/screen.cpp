// Console drawing primitives and framed windows, and the message line.
#include "screen/screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "machine/console.h"
#include "platform/platform.h"

namespace Screen {

ConsoleLook consoleLook;

namespace {

constexpr int kTextField = 80;

struct FrameCharSet {
    char topLeft;
    char topRight;
    char bottomLeft;
    char bottomRight;
    char vertical;
    char horizontal;
};
FrameCharSet FrameChars;

// ANSI mode, the line-drawing set as G1, shift out to it; and shift back.
const char kGraphicsOnText[] = "\x1b<\x1b)0\x0e";
const char kGraphicsOffText[] = "\x0f";
char graphicsOnString[kTextField];
char graphicsOffString[kTextField];


// The sequences below are made by hand, not by printf: a colourful remote
// changes the look many times a line.
char* putNumber(char* out, unsigned value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

// A cursor move that keeps the pen: frames move between their letters with
// the line-drawing set shifted in.
void moveKeepingPen(int row, int col) {
    char text[24] = "\x1b[";
    char* out = putNumber(text + 2, static_cast<unsigned>(row + 1));
    *out++ = ';';
    out = putNumber(out, static_cast<unsigned>(col + 1));
    *out++ = 'f';
    Console::write(reinterpret_cast<const uint8_t*>(text), static_cast<int>(out - text));
}

void putAt(int row, int col, char ch) {
    moveKeepingPen(row, col);
    Console::put(static_cast<uint8_t>(ch));
}

char* putParameter(char* out, unsigned value) {
    *out++ = ';';
    return putNumber(out, value);
}

char* putColour(char* out, unsigned base, uint32_t colour) {
    if (colour == 0) return out;
    if ((colour & kTrueColour) != 0) {
        out = putParameter(out, base + 8);
        out = putParameter(out, 2);
        out = putParameter(out, (colour >> 16) & 0xFF);
        out = putParameter(out, (colour >> 8) & 0xFF);
        return putParameter(out, colour & 0xFF);
    }
    if (colour <= 8) return putParameter(out, base + colour - 1);
    if (colour <= 16) return putParameter(out, base + 60 + colour - 9);
    out = putParameter(out, base + 8);
    out = putParameter(out, 5);
    return putParameter(out, colour - 1);
}

void sendLook(const Pen& look) {
    char sgr[64] = "\x1b[0";
    char* out = sgr + 3;
    for (const AttributeOn& a : kAttributesOn)
        if ((look.attr & a.bit) != 0) out = putParameter(out, a.code);
    out = putColour(out, 30, look.fg);
    out = putColour(out, 40, look.bg);
    *out++ = 'm';
    Console::write(reinterpret_cast<const uint8_t*>(sgr), static_cast<int>(out - sgr));
}

}  // namespace

void init() {
    // The screen takes the console's size: the host terminal's, at least
    // 80 x 24.
    int rows = 24;
    int columns = 80;
    Platform::consoleSize(&rows, &columns);
    Settings.columns = static_cast<uint16_t>(columns);
    Settings.rows = static_cast<uint16_t>(rows);
    Settings.statusRow = static_cast<uint16_t>(rows - 1);
    FrameChars = {'l', 'k', 'm', 'j', 'x', 'q'};
    strncpy(graphicsOnString, kGraphicsOnText, kTextField - 1);
    strncpy(graphicsOffString, kGraphicsOffText, kTextField - 1);
}

void setPen(const Pen& pen) {
    Pen look = pen;
    look.attr &= kShownAttributes;
    bool graphics = (pen.attr & kLineDrawing) != 0;
    if (!consoleLook.known || !(look == consoleLook.pen)) {
        sendLook(look);
        consoleLook.pen = look;
    }
    if (!consoleLook.known || graphics != consoleLook.graphics) {
        if (graphics)
            graphicsOn();
        else
            graphicsOff();
    }
    consoleLook.known = true;
}

void defaultPen() {
    if (consoleLook.known && consoleLook.pen == Pen{} && !consoleLook.graphics) return;
    setPen(Pen{});
}

void forgetPen() { consoleLook.known = false; }

void moveTo(int row, int col) {
    defaultPen();
    moveKeepingPen(row, col);
}

void eraseToEnd() { Console::print("\x1b[0K"); }
void insertLine() { Console::print("\x1b[1L"); }
void deleteLine() { Console::print("\x1b[1M"); }
void graphicsOn() {
    Console::print(graphicsOnString);
    consoleLook.graphics = true;
}
void graphicsOff() {
    Console::print(graphicsOffString);
    consoleLook.graphics = false;
}

void drawFrame(int top, int left, int bottom, int right) {
    ScreenBuffer::cover(bottom);
    defaultPen();
    graphicsOn();
    for (int edge : {top, bottom}) {
        moveKeepingPen(edge, left);
        for (int i = 0; i < right - left; ++i) Console::put(static_cast<uint8_t>(FrameChars.horizontal));
    }
    for (int row = top + 1; row < bottom; ++row) {
        putAt(row, left, FrameChars.vertical);
        putAt(row, right, FrameChars.vertical);
    }
    putAt(top, left, FrameChars.topLeft);
    putAt(top, right, FrameChars.topRight);
    putAt(bottom, right, FrameChars.bottomRight);
    putAt(bottom, left, FrameChars.bottomLeft);
    graphicsOff();
}

void drawSides(int row, int left, int right) {
    ScreenBuffer::cover(row);
    defaultPen();
    graphicsOn();
    putAt(row, left, FrameChars.vertical);
    putAt(row, right, FrameChars.vertical);
    graphicsOff();
}

void scrollWindow(int top, int bottom) {
    moveTo(top, 0);
    deleteLine();
    moveTo(bottom, 0);
    insertLine();
    drawSides(bottom, 0, Settings.columns - 1);
}

void openWindow(int top, int bottom) {
    moveTo(top, 0);
    for (int i = 0; i <= bottom; ++i) {
        eraseToEnd();
        Console::put('\n');
    }
    drawFrame(top, 0, bottom, Settings.columns - 1);
    ScreenBuffer::repaint(bottom + 1, Settings.statusRow);
}

}  // namespace Screen

namespace MessageLine {

bool shown = false;
Ticker age{0};
int keptRows = 0;
unsigned long count = 0;

namespace {
constexpr int kMessageBuffer = 200;
constexpr int kMessageWidth = 76;
constexpr int32_t kMessageLife = 8000;
constexpr uint32_t kHeldLife = 3000;
constexpr int kMessageRows = 3;
int32_t heldSince = 0;

bool heldLongEnough() {
    uint32_t held = static_cast<uint32_t>(TickClock::uptime.load()) - static_cast<uint32_t>(heldSince);
    return held >= kHeldLife;
}
}  // namespace

void hold(int rows) {
    keptRows = rows;
    heldSince = TickClock::uptime.load();
}

void release() { keptRows = 0; }

void show(const char* format, ...) {
    ++count;
    shown = true;
    age.store(0);
    hold(kMessageRows);
    Screen::moveTo(1, 0);
    Screen::eraseToEnd();
    Screen::drawFrame(0, 0, 2, Settings.columns - 1);
    Screen::moveTo(1, 3);
    char text[kMessageBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    text[kMessageWidth] = '\0';
    Console::print(text);
}

int32_t ticksLeft() {
    if (!shown) return kNoTickLimit;
    int32_t ticks = TicksUntil(age.load(), kMessageLife);
    if (keptRows > 0) {
        const uint32_t held =
            static_cast<uint32_t>(TickClock::uptime.load()) - static_cast<uint32_t>(heldSince);
        if (held < kHeldLife) {
            const int32_t hold = TicksUntil(static_cast<int32_t>(held), static_cast<int32_t>(kHeldLife));
            if (hold > ticks) ticks = hold;
        }
    }
    return ticks;
}

void expire() {
    ScreenBuffer::followConsoleSize();
    if (shown && age.load() >= kMessageLife) {
        if (keptRows > 0 && !heldLongEnough()) return;
        shown = false;
        keptRows = 0;
        ScreenBuffer::repaint(0, 5);
    }
}

}  // namespace MessageLine
