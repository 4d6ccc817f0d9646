// Properties over many generated scripts: a repaint makes the console show
// exactly the ScreenBuffer, and no received byte sequence moves the cursor
// off the screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/console_model.h"
#include "platform/platform.h"
#include "platform/sim/sim.h"
#include "support/program.h"
#include "screen/screen.h"
#include "screen/terminal.h"

namespace {

// Bytes from the VT102 subset the emulator carries out: text, the control
// characters it handles, and ESC [ sequences with every final it knows.
class ScriptMaker {
public:
    // Without reverse scrolling (L, and reverse index at the top margin),
    // the console shows the copy at every moment: those bring back into the
    // copy a line the console shows empty until the next repaint.
    explicit ScriptMaker(unsigned seed, bool reverseScroll = true)
        : rng_(seed), finals_(reverseScroll ? "ABCDHfrhlLMKJPmc@XgnGdEFSTZIb`ae" : "ABCDHfrhlMKJPmc@XgnGdEFSTZIb`ae"), reverseScroll_(reverseScroll) {}

    std::string script(int tokens) {
        std::string s;
        for (int i = 0; i < tokens; ++i) s += token();
        return s;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    std::string number() {
        int kind = pick(10);
        int value = kind < 6 ? pick(10) : kind < 9 ? pick(30) : pick(300);
        return std::to_string(value);
    }

    std::string params(int most) {
        std::string s;
        int n = pick(most + 1);
        for (int i = 0; i < n; ++i) {
            if (i > 0) s += ';';
            if (pick(6) != 0) s += number();
        }
        return s;
    }

    std::string sgr() {
        static const char* kParts[] = {"0", "1", "4", "5", "7", "22", "24", "25", "27", "31", "37", "39",
                                       "42", "49", "91", "107", "38;5;200", "48;5;17", "38;2;1;2;3", "48;2;250;0;9",
                                       "38;5", ""};
        std::string s = "\x1b[";
        for (int i = pick(4); i >= 0; --i) s += std::string(kParts[pick(22)]) + (i > 0 ? ";" : "");
        return s + "m";
    }

    std::string token() {
        static const char kControls[] = {'\r', '\n', '\b', '\t', '\a', '\0', '\v', '\f'};
        switch (pick(16)) {
        case 12:
            return sgr();
        case 13: {
            // Character sets: designations, shifts, and the letters the
            // line-drawing set changes.
            static const char* kSets[] = {"\x1b(0", "\x1b(B", "\x1b)0", "\x1b)B", "\x1b(A", "\x0e", "\x0f"};
            return std::string(kSets[pick(7)]) + "lqk#x_~" + static_cast<char>(0x5F + pick(32));
        }
        case 14: {
            static const char* kEdits[] = {"\x1b[4h", "\x1b[4l", "\x1bH", "\x1b[g", "\x1b[3g", "\x1b#8",
                                           "\x1b" "7", "\x1b" "8", "\x1b[20h", "\x1b[20l", "\x1b[!p", "\x1b[s", "\x1b[u"};
            return kEdits[pick(13)];
        }
        case 15: {
            // UTF-8: two- and three-byte letters, wide ones, malformed bytes.
            static const char* kText[] = {"\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xff", "\xc3",
                                          "\xe4\xb8", "e\xcc\x81", "\xe2\x94\x80"};
            return kText[pick(8)];
        }
        case 0:
        case 1:
        case 2: {
            std::string text;
            int n = 1 + pick(pick(4) == 0 ? 200 : 20);
            for (int i = 0; i < n; ++i) text += static_cast<char>(32 + pick(95));
            return text;
        }
        case 3:
            return "\r\n";
        case 4:
            return std::string(1, kControls[pick(sizeof kControls)]);
        case 5: {
            // Modes 6 and 7, private or not.
            std::string s = "\x1b[";
            if (pick(2) != 0) s += '?';
            s += pick(2) != 0 ? "6" : "7";
            if (pick(3) == 0) s += pick(2) != 0 ? ";6" : ";7";
            return s + (pick(2) != 0 ? 'h' : 'l');
        }
        case 6:
            return "\x1b[" + params(2) + "r";
        case 7: {
            // A control character or a restart inside a sequence.
            std::string s = "\x1b[" + number();
            switch (pick(4)) {
            case 0: s += '\r'; break;
            case 1: s += "\x18"; return s;
            case 2: s += "\x1b["; break;
            default: s += '\b'; break;
            }
            return s + ";" + number() + finals_[pick(static_cast<int>(finals_.size()))];
        }
        case 8:
            // ESC and one byte other than [: swallowed.
            return std::string("\x1b") + static_cast<char>(reverseScroll_ ? "78()=>DEM"[pick(9)] : "78()=>DE"[pick(8)]);
        default:
            return "\x1b[" + params(3) + finals_[pick(static_cast<int>(finals_.size()))];
        }
    }

    std::mt19937 rng_;
    std::string finals_;
    bool reverseScroll_;
};

std::string printable(const std::string& bytes) {
    std::string out;
    for (unsigned char ch : bytes) {
        if (ch >= 32 && ch < 127) {
            out += static_cast<char>(ch);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", ch);
            out += hex;
        }
    }
    return out;
}

void expectCursorInside(const char* what) {
    ASSERT_GE(ScreenBuffer::row, 0) << what;
    ASSERT_LE(ScreenBuffer::row, Settings.statusRow) << what;
    ASSERT_GE(ScreenBuffer::col, 0) << what;
    ASSERT_LT(ScreenBuffer::col, Settings.columns) << what;
    ASSERT_GE(Terminal::scrollTop, 0) << what;
    ASSERT_LE(Terminal::scrollBottom, Settings.statusRow) << what;
    ASSERT_LT(Terminal::scrollTop, Terminal::scrollBottom) << what;
}

// The cells of a row that differ between the console and the copy, in
// character, look or colour; "" when none does.
std::string cellDifferences(int r) {
    std::string out;
    const ScreenBuffer::Cell* cells = ScreenBuffer::rowCells(r);
    const bool written = ScreenBuffer::rowWritten(r);
    for (int c = 0; c < Settings.columns; ++c) {
        const ConsoleModel::Cell& shown = ConsoleModel::cell(r, c);
        const ScreenBuffer::Cell copy = written ? cells[c] : ScreenBuffer::Cell{0, 0, 0, 0};
        uint32_t ch = copy.ch == 0 ? 32 : copy.ch;
        if ((copy.attr & kWideTail) != 0) ch = 32;
        if (shown.ch != ch || shown.attr != copy.attr || shown.fg != copy.fg || shown.bg != copy.bg)
            out += " col " + std::to_string(c) + ": console " + std::to_string(shown.ch) + "/" +
                   std::to_string(shown.attr) + " copy " + std::to_string(copy.ch) + "/" +
                   std::to_string(copy.attr);
    }
    return out;
}

void expectConsoleShowsBuffer(unsigned seed) {
    ScreenBuffer::repaint(0, Settings.statusRow);
    for (int r = 0; r < Settings.rows; ++r) {
        // Text as bytes says more in a failure; cells cover UTF-8 too.
        if (Platform::characterSet() != Platform::kUtf8) {
            ASSERT_EQ(Sim::screenRow(r), BufferRowPadded(r)) << "seed " << seed << ", row " << r;
        }
        ASSERT_EQ(cellDifferences(r), "") << "seed " << seed << ", row " << r;
    }
    ASSERT_EQ(ConsoleModel::cursorRow(), ScreenBuffer::row) << "seed " << seed;
    ASSERT_EQ(ConsoleModel::cursorCol(), ScreenBuffer::col) << "seed " << seed;
}

// Both character sets the emulator reads differently (bytes, and UTF-8),
// on the start size and on a larger host terminal's.
struct Setting {
    int characterSet;
    int rows;
    int columns;
};

class ScreenInvariant : public ::testing::TestWithParam<Setting> {
protected:
    void SetUp() override {
        Sim::reset();
        Sim::setCharacterSet(GetParam().characterSet);
        Sim::setConsoleSize(GetParam().rows, GetParam().columns);
        StartProgram();
        TakeBannerAway();
    }
    void TearDown() override { Sim::setCharacterSet(Platform::kLatin1); }
};

INSTANTIATE_TEST_SUITE_P(CharacterSetsAndSizes, ScreenInvariant,
                         ::testing::Values(Setting{Platform::kLatin1, 24, 80}, Setting{Platform::kUtf8, 24, 80},
                                           Setting{Platform::kUtf8, 40, 120}));

TEST_P(ScreenInvariant, RepaintShowsExactlyTheCopy) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        ScriptMaker maker(seed);
        // Part of the scripts continue on the screen the last one left.
        if (seed % 3 == 0) ScreenBuffer::reset();
        ShowReceived(maker.script(20 + static_cast<int>(seed % 200)));
        expectCursorInside("script");
        expectConsoleShowsBuffer(seed);
        Sim::lineTake();
    }
}

// What the console shows follows the copy after every piece of a script:
// the emulator keeps the two in step without any repaint, in characters,
// looks and colours, to the last cell.
TEST_P(ScreenInvariant, ConsoleKeepsInStepWithTheCopy) {
    MessageLine::shown = false;
    for (unsigned seed = 1; seed <= 600; ++seed) {
        ScriptMaker maker(seed, false);
        ScreenBuffer::reset();
        std::string script;
        for (int piece = 0; piece < 40; ++piece) {
            std::string bytes = maker.script(1);
            script += bytes;
            ShowReceived(bytes);
            for (int r = 0; r < Settings.rows; ++r) {
                if (Platform::characterSet() != Platform::kUtf8) {
                    ASSERT_EQ(Sim::screenRow(r), BufferRowPadded(r))
                        << "seed " << seed << ", row " << r << ", script " << printable(script);
                }
                ASSERT_EQ(cellDifferences(r), "") << "seed " << seed << ", row " << r << ", script " << printable(script);
            }
        }
        Sim::lineTake();
    }
}

// Everything a display path leaves: the bytes the console was given and
// its cells and cursor, the copy's cells and cursor, the answers sent.
std::string shownState() {
    std::string out = Sim::consoleWritten() + "\n";
    for (int r = 0; r < Settings.rows; ++r) {
        out += ScreenBuffer::rowWritten(r) ? "w" : "-";
        const ScreenBuffer::Cell* cells = ScreenBuffer::rowCells(r);
        for (int c = 0; c < Settings.columns; ++c) {
            const ConsoleModel::Cell& shown = ConsoleModel::cell(r, c);
            out += " " + std::to_string(cells[c].ch) + "/" + std::to_string(cells[c].attr) + "/" +
                   std::to_string(cells[c].fg) + "/" + std::to_string(cells[c].bg) + "=" +
                   std::to_string(shown.ch) + "/" + std::to_string(shown.attr);
        }
        out += "\n";
    }
    return out + "cursor " + std::to_string(ScreenBuffer::row) + "," + std::to_string(ScreenBuffer::col) + " " +
           std::to_string(ConsoleModel::cursorRow()) + "," + std::to_string(ConsoleModel::cursorCol()) +
           " answers " + Sim::lineTake();
}

// Bytes handed to the display path in runs (as the terminal loop hands
// them, and longer) show exactly what the same bytes show one by one.
TEST_P(ScreenInvariant, RunsShowWhatSingleBytesShow) {
    for (unsigned seed = 1; seed <= 150; ++seed) {
        ScriptMaker maker(seed);
        const std::string script = maker.script(40 + static_cast<int>(seed % 120));
        std::string states[2];
        for (int way = 0; way < 2; ++way) {
            Sim::reset();
            Sim::setCharacterSet(GetParam().characterSet);
            Sim::setConsoleSize(GetParam().rows, GetParam().columns);
            StartProgram();
            TakeBannerAway();
            ShowReceived("\x1b[!p");  // the cursor an earlier script saved is forgotten
            MessageLine::shown = seed % 4 == 0;
            Sim::consoleClear();
            Sim::lineTake();
            if (way == 0) {
                ShowReceived(script);
            } else {
                std::mt19937 cut(seed);
                const auto* bytes = reinterpret_cast<const uint8_t*>(script.data());
                for (size_t at = 0; at < script.size();) {
                    size_t n = 1 + cut() % (seed % 2 == 0 ? 5 : 300);
                    if (n > script.size() - at) n = script.size() - at;
                    Terminal::showRun(bytes + at, static_cast<int>(n));
                    at += n;
                }
            }
            states[way] = shownState();
        }
        ASSERT_EQ(states[0], states[1]) << "seed " << seed << ", script " << printable(script);
    }
}

// A frame of the program's own over the top rows while the remote writes
// anything at all: after every piece the frame's rows are as drawn, the
// rows below it show the copy, both cursors are together, and taking the
// frame away shows the copy whole.
TEST_P(ScreenInvariant, UnderAFrameTheConsoleShowsTheCopyBelowIt) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        ScriptMaker maker(seed);
        if (seed % 3 == 0) ScreenBuffer::reset();
        const int bottom = 2 + static_cast<int>(seed % 4) * 3;  // the message frame's to a menu's
        Screen::drawFrame(0, 0, bottom, Settings.columns - 1);
        ScreenBuffer::placeCursor();
        std::vector<std::string> frame;
        for (int r = 0; r <= bottom; ++r) frame.push_back(Sim::screenRow(r));
        std::string script;
        for (int piece = 0; piece < 30; ++piece) {
            const std::string bytes = maker.script(1 + static_cast<int>(seed % 3));
            script += bytes;
            ShowReceived(bytes);
            for (int r = 0; r < Settings.rows; ++r) {
                if (r <= bottom)
                    ASSERT_EQ(Sim::screenRow(r), frame[static_cast<size_t>(r)])
                        << "seed " << seed << ", frame row " << r << ", script " << printable(script);
                else
                    ASSERT_EQ(cellDifferences(r), "") << "seed " << seed << ", row " << r << ", script " << printable(script);
            }
            ASSERT_EQ(ConsoleModel::cursorRow(), ScreenBuffer::row) << "seed " << seed << ", script " << printable(script);
            ASSERT_EQ(ConsoleModel::cursorCol(), ScreenBuffer::col) << "seed " << seed << ", script " << printable(script);
        }
        expectConsoleShowsBuffer(seed);
        ASSERT_EQ(ScreenBuffer::coveredRows, 0) << "seed " << seed;
        Sim::lineTake();
    }
}

TEST_P(ScreenInvariant, RepaintAfterAMessageAndAWindow) {
    for (unsigned seed = 1000; seed < 1100; ++seed) {
        ScriptMaker maker(seed);
        ShowReceived(maker.script(60));
        MessageLine::show("message %u", seed);
        if (seed % 2 == 0) Screen::openWindow(0, 10);
        expectConsoleShowsBuffer(seed);
    }
}

// Puts the parser in one of its states: text, after ESC, inside ESC [,
// inside ESC [ with the parameter list full.
void enterState(int which) {
    Terminal::state = 0;
    switch (which) {
    case 1: Terminal::show(27); break;
    case 2: ShowReceived("\x1b[12"); break;
    case 3: {
        std::string s = "\x1b[";
        for (int i = 0; i < 45; ++i) s += "255;";
        ShowReceived(s);
        break;
    }
    default: break;
    }
}

TEST(BadInput, EveryByteInEveryStateAndType) {
    Sim::reset();
    StartProgram();
    for (uint16_t type : {0, 1, 2, 3, 9}) {
        Settings.terminalType = type;
        for (int which = 0; which < 4; ++which) {
            for (int b = 0; b < 256; ++b) {
                for (int autoWrap = 0; autoWrap < 2; ++autoWrap) {
                    Settings.terminalType = 2;
                    ScreenBuffer::reset();
                    ShowReceived(autoWrap != 0 ? "\x1b[?7l" : "");
                    ShowReceived(b % 2 != 0 ? "\x1b[24;80H" : "\x1b[1;1H");
                    Settings.terminalType = type;
                    enterState(which);
                    Terminal::show(static_cast<uint8_t>(b));
                    ShowReceived("9;9H\tx\b\r\n");
                    expectCursorInside("byte");
                    ASSERT_GE(Terminal::state, 0);
                    ASSERT_LE(Terminal::state, Terminal::kStringEscape);
                }
            }
        }
    }
}

TEST(BadInput, RandomBytesKeepTheCursorInside) {
    Sim::reset();
    StartProgram();
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 40; ++round) {
        Settings.terminalType = static_cast<uint16_t>(round % 5);
        for (int i = 0; i < 5000; ++i) {
            // Bias towards sequence bytes so that sequences really form.
            int b = byte(rng);
            if (b < 40) b = "\x1b[;0123456789?"[b % 14];
            Terminal::show(static_cast<uint8_t>(b));
            if (ScreenBuffer::row < 0 || ScreenBuffer::row > 23 || ScreenBuffer::col < 0 ||
                ScreenBuffer::col > 79) {
                FAIL() << "cursor " << ScreenBuffer::row << "," << ScreenBuffer::col << " after byte " << b;
            }
        }
        Sim::lineTake();
    }
}

TEST(BadInput, EndlessSequenceAndNulFlood) {
    Sim::reset();
    StartProgram();
    ScreenBuffer::reset();
    ShowReceived("\x1b[3;3H");
    std::string endless = "\x1b[";
    for (int i = 0; i < 200000; ++i) endless += (i % 4 == 3) ? ';' : static_cast<char>('0' + i % 10);
    ShowReceived(endless);
    EXPECT_EQ(Terminal::state, 2);
    ShowReceived("H");
    expectCursorInside("endless");
    EXPECT_EQ(Terminal::state, 0);
    ShowReceived(std::string(1 << 20, '\0'));
    expectCursorInside("nul flood");
    ShowReceived("\x1b[5;5Hok");
    EXPECT_EQ(BufferRowText(4), "    ok");
}

}  // namespace
