// The display path in each terminal type: received bytes through
// Terminal::show into the ScreenBuffer and the console model.  After every
// byte the terminal cursor and the scrolling region lie inside the screen;
// after the input a full repaint makes the console show exactly the
// ScreenBuffer, in characters, looks and colours, the remote cannot make
// us send more than a short answer per request, and what the console is
// drawn with on the host terminal holds no control of the input.
//
// Input: one byte choosing the terminal type (None, Filter, VT102, Monitor,
// and 7, a patched value no type has) and, in its bit 7, the UTF-8
// character set; then the received bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/settings.h"
#include "fuzz_support.h"
#include "platform/console_model.h"
#include "platform/platform.h"
#include "platform/real/charset.h"
#include "platform/real/renderer.h"
#include "platform/sim/sim.h"
#include "screen/screen.h"
#include "screen/terminal.h"
#include "support/program.h"

namespace {

const uint16_t kTypes[] = {0, 1, 2, 3, 7};

void CheckCursor(size_t at) {
    const int row = ScreenBuffer::row;
    const int col = ScreenBuffer::col;
    FUZZ_CHECK(row >= 0 && row <= Settings.statusRow && col >= 0 && col < Settings.columns,
               "cursor %d,%d outside the screen after byte %zu", row, col, at);
    FUZZ_CHECK(Terminal::scrollTop >= 0 && Terminal::scrollBottom <= Settings.statusRow &&
                   Terminal::scrollTop < Terminal::scrollBottom,
               "scrolling region %d..%d after byte %zu", Terminal::scrollTop,
               Terminal::scrollBottom, at);
    FUZZ_CHECK(Terminal::state >= 0 && Terminal::state <= Terminal::kStringEscape, "parser state %d",
               Terminal::state);
}

// A row for a message: bytes outside printable ASCII as <nn>.
std::string Shown(const std::string& row) {
    std::string out;
    for (unsigned char c : row) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            out += "<" + std::to_string(c) + ">";
        }
    }
    return out;
}

void CheckCells(int r) {
    const ScreenBuffer::Cell* cells = ScreenBuffer::rowCells(r);
    const bool written = ScreenBuffer::rowWritten(r);
    for (int c = 0; c < Settings.columns; ++c) {
        const ConsoleModel::Cell& shown = ConsoleModel::cell(r, c);
        const ScreenBuffer::Cell copy = written ? cells[c] : ScreenBuffer::Cell{0, 0, 0, 0};
        const uint32_t ch = copy.ch == 0 || (copy.attr & kWideTail) != 0 ? 32 : copy.ch;
        FUZZ_CHECK(shown.ch == ch && shown.attr == copy.attr && shown.fg == copy.fg && shown.bg == copy.bg,
                   "row %d column %d after a repaint: console %u/%u/%u/%u, copy %u/%u/%u/%u", r, c,
                   shown.ch, shown.attr, shown.fg, shown.bg, copy.ch, copy.attr, copy.fg, copy.bg);
    }
}

void CheckRepaint() {
    ScreenBuffer::repaint(0, Settings.statusRow);
    for (int r = 0; r <= Settings.statusRow; ++r) {
        if (Platform::characterSet() != Platform::kUtf8) {
            std::string shown = Sim::screenRow(r);
            std::string copy = BufferRowPadded(r);
            FUZZ_CHECK(shown == copy, "row %d after a repaint:\n console |%s|\n buffer  |%s|", r,
                       Shown(shown).c_str(), Shown(copy).c_str());
        }
        CheckCells(r);
    }
    FUZZ_CHECK(ConsoleModel::cursorRow() == ScreenBuffer::row &&
                   ConsoleModel::cursorCol() == ScreenBuffer::col,
               "console cursor %d,%d, terminal cursor %d,%d", ConsoleModel::cursorRow(),
               ConsoleModel::cursorCol(), ScreenBuffer::row, ScreenBuffer::col);
}

// What the renderer writes to the host terminal holds nothing but what it
// composes itself: text (in UTF-8 no C1 control, U+0080-U+009F), CR, LF,
// BEL, SI, and its own sequences (CSI with digits, ';' and '?' and one of
// its finals; the G0 designations; keypad modes; the window title of
// printable text).  No control byte of the input can pass.
void CheckHostBytes(const std::string& out, bool utf8) {
    static const std::string kFinals = "HJKmhlt";
    for (size_t i = 0; i < out.size(); ++i) {
        const auto ch = static_cast<uint8_t>(out[i]);
        if (ch == 0x1b) {
            FUZZ_CHECK(i + 1 < out.size(), "ESC at the end of the host's bytes");
            const auto next = static_cast<uint8_t>(out[i + 1]);
            if (next == '(') {
                FUZZ_CHECK(i + 2 < out.size() && (out[i + 2] == '0' || out[i + 2] == 'B'),
                           "ESC ( %c to the host", i + 2 < out.size() ? out[i + 2] : ' ');
                i += 2;
                continue;
            }
            if (next == '=' || next == '>') {
                ++i;
                continue;
            }
            if (next == ']') {
                // The window title: "2;", printable text, BEL.
                FUZZ_CHECK(out.compare(i + 2, 2, "2;") == 0, "an OSC other than the title to the host");
                size_t j = i + 4;
                while (j < out.size() && out[j] != '\a') {
                    const auto t = static_cast<uint8_t>(out[j]);
                    FUZZ_CHECK(t >= 0x20 && t != 0x7f, "control %u in the title to the host", t);
                    FUZZ_CHECK(!(utf8 && t == 0xC2 && j + 1 < out.size() && static_cast<uint8_t>(out[j + 1]) < 0xA0),
                               "a C1 control in the title to the host");
                    FUZZ_CHECK(utf8 || t < 0x80 || t >= 0xA0, "C1 byte %u in the title to the host", t);
                    ++j;
                }
                FUZZ_CHECK(j < out.size(), "a title without its end to the host");
                i = j;
                continue;
            }
            FUZZ_CHECK(next == '[', "ESC %u to the host", next);
            size_t j = i + 2;
            while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';' || out[j] == '?')) ++j;
            FUZZ_CHECK(j < out.size() && kFinals.find(out[j]) != std::string::npos,
                       "CSI ending in %u to the host at byte %zu", j < out.size() ? static_cast<uint8_t>(out[j]) : 0u, j);
            i = j;
            continue;
        }
        if (ch < 0x20 || ch == 0x7f) {
            FUZZ_CHECK(ch == '\r' || ch == '\n' || ch == '\a' || ch == 0x0f,
                       "control %u to the host at byte %zu", ch, i);
            continue;
        }
        if (ch < 0x80) continue;
        if (!utf8) {
            FUZZ_CHECK(ch >= 0xA0, "C1 byte %u to the host at byte %zu", ch, i);
            continue;
        }
        FUZZ_CHECK(!(ch == 0xC2 && i + 1 < out.size() && static_cast<uint8_t>(out[i + 1]) < 0xA0),
                   "C1 control U+00%02X to the host at byte %zu", i + 1 < out.size() ? static_cast<uint8_t>(out[i + 1]) : 0u, i);
    }
}

// The console drawn on a host terminal, whole, as at start-up: the bytes
// the host is sent are checked.
void CheckHost() {
    const bool utf8 = Platform::characterSet() == Platform::kUtf8;
    Renderer::reset(utf8, utf8 ? Charset::kUtf8 : Charset::kLatin1, 24, 80);
    static char out[Renderer::kCapacity];
    const size_t n = Renderer::render(out, sizeof out);
    CheckHostBytes(std::string(out, n), utf8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Fuzz::StartProgramFresh(~0ull);
        started = true;
    }
    Fuzz::Input in(data, size);
    const uint8_t choice = in.byte();
    Settings.terminalType = kTypes[(choice & 0x7F) % 5];
    Sim::setCharacterSet((choice & 0x80) != 0 ? Platform::kUtf8 : Platform::kLatin1);
    // The same start for every input: an empty screen, modes at their start.
    ScreenBuffer::reset();
    ConsoleModel::reset();
    ScreenBuffer::repaint(0, Settings.statusRow);
    Sim::lineTake();
    const std::string bytes = in.rest();
    // A third of the inputs arrive while a message stands over the top rows:
    // those rows must stay as drawn whatever comes.
    const bool framed = bytes.size() % 3 == 2;
    std::string frame[3];
    if (framed) {
        MessageLine::show("framed");
        ScreenBuffer::placeCursor();
        for (int r = 0; r < 3; ++r) frame[r] = Sim::screenRow(r);
    }
    Sim::consoleClear();  // the simulated platform keeps every console byte
    // Half the inputs byte by byte, half in runs of 1 to 7 bytes, as the
    // terminal loop hands them on (the cuts follow from the input's size).
    const auto* text = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        size_t n = 1;
        if (bytes.size() % 2 == 1) {
            n = 1 + (i * 5 + bytes.size()) % 7;
            if (n > bytes.size() - i) n = bytes.size() - i;
        }
        Terminal::showRun(text + i, static_cast<int>(n));
        i += n;
        CheckCursor(i - 1);
    }
    const std::string answers = Sim::lineTake();
    // The shortest request, ESC Z (2 bytes), has a 5-byte answer; the
    // version report (ESC [ > q, 4 bytes) one of about 20.
    FUZZ_CHECK(answers.size() <= 5 * bytes.size(), "%zu bytes sent for %zu received",
               answers.size(), bytes.size());
    // In None and Filter the remote's sequences reach the console itself; a
    // scrolling region or origin mode set there is the remote's to undo, and
    // the program draws assuming neither. Put both back before comparing.
    if (Settings.terminalType != 2 && Settings.terminalType != 3)
        for (char c : std::string("\x1b[r\x1b[?6l")) Platform::consolePut(static_cast<uint8_t>(c));
    for (int r = 0; framed && r < 3; ++r)
        FUZZ_CHECK(Sim::screenRow(r) == frame[r], "the message frame's row %d:\n |%s|", r,
                   Shown(Sim::screenRow(r)).c_str());
    CheckHost();
    CheckRepaint();
    CheckHost();
    return 0;
}
