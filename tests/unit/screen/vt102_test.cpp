// The emulator as byte scripts: received bytes in, ScreenBuffer rows and the
// terminal cursor out.  Each script starts on a cleared screen with the
// cursor at column 0 of the last row.
#include <gtest/gtest.h>

#include <map>
#include <vector>
#include <string>

#include "core/settings.h"
#include "platform/console_model.h"
#include "platform/sim/sim.h"
#include "support/program.h"
#include "screen/screen.h"
#include "screen/terminal.h"

namespace {

struct Script {
    const char* name;
    std::string bytes;
    int row;
    int col;
    std::map<int, std::string> rows;  // every other row is empty
};

std::string blanks(int n) { return std::string(n, ' '); }

std::string letters(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

const std::string kMarkRows = "\x1b[1;1Hr0\x1b[5;1Hr4\x1b[6;1Hr5\x1b[7;1Hr6\x1b[11;1Hr10\x1b[12;1Hr11\x1b[H";

std::vector<Script> scripts() {
    return {
        // Cursor position: H and f, missing and zero parameters, limits.
        {"H 5;10", "\x1b[5;10H", 4, 9, {{4, blanks(10)}}},
        {"f 5;10", "\x1b[5;10f", 4, 9, {{4, blanks(10)}}},
        {"H alone", "\x1b[H", 0, 0, {}},
        {"H 0;0", "\x1b[0;0H", 0, 0, {}},
        {"H beyond", "\x1b[30;100H", 23, 79, {{23, blanks(80)}}},
        {"H ;5", "\x1b[;5H", 0, 4, {{0, blanks(5)}}},
        {"H 5;", "\x1b[5;H", 4, 0, {}},
        {"H mod 256", "\x1b[257;258H", 0, 1, {{0, blanks(2)}}},
        {"H private", "\x1b[?3;4H", 2, 3, {{2, blanks(4)}}},
        // Relative moves.
        {"C", "\x1b[H\x1b[5C", 0, 5, {{0, blanks(6)}}},
        {"C stops", "\x1b[H\x1b[200C", 0, 79, {{0, blanks(80)}}},
        {"D", "\x1b[1;11H\x1b[3D", 0, 7, {{0, blanks(11)}}},
        {"D stops", "\x1b[1;3H\x1b[9D", 0, 0, {{0, blanks(3)}}},
        {"A zero count", "\x1b[5;1H\x1b[0A", 4, 0, {}},
        {"B within", "\x1b[5;1H\x1b[3B", 7, 0, {}},
        {"B at bottom scrolls", "\x1b[24;1Hbottom\x1b[B", 23, 6, {{22, "bottom"}, {23, blanks(7)}}},
        {"A 300 is 44", "\x1b[1;1Htop\x1b[24;1H\x1b[300A", 0, 0, {{21, "top"}}},
        // Scrolling region and line feeds.
        {"LF at region bottom", kMarkRows + "\x1b[6;11r\x1b[11;1H\n", 10, 0,
         {{0, "r0"}, {4, "r4"}, {5, "r6"}, {9, "r10"}, {11, "r11"}}},
        {"A at region top", kMarkRows + "\x1b[6;11r\x1b[6;1H\x1b[A", 5, 0,
         {{0, "r0"}, {4, "r4"}, {6, "r5"}, {7, "r6"}, {11, "r11"}}},
        {"LF below region", "\x1b[6;11r\x1b[20;1H\n", 20, 0, {}},
        {"LF below region at the last row", "\x1b[6;11r\x1b[24;1Hz\n", 23, 1, {{23, "z "}}},
        {"wrap at the last row of a lower region", kMarkRows + "\x1b[16;24r\x1b[24;1H" + letters(81), 23, 1,
         {{0, "r0"}, {4, "r4"}, {5, "r5"}, {6, "r6"}, {10, "r10"}, {11, "r11"}, {22, letters(80)}, {23, "c"}}},
        {"wrap below region", "\x1b[6;11r\x1b[20;1H" + letters(81), 20, 1, {{19, letters(80)}, {20, "c"}}},
        {"wrap below region at the last row", kMarkRows + "\x1b[6;11r\x1b[24;1H" + letters(81), 23, 1,
         {{3, "r4"}, {4, "r5"}, {5, "r6"}, {9, "r10"}, {10, "r11"}, {22, letters(80)}, {23, "c"}}},
        {"LF keeps column", "abc\ndef", 23, 6, {{22, "abc"}, {23, "   def"}}},
        {"VT and FF", "a\vb\fc", 23, 3, {{21, "a"}, {22, " b"}, {23, "  c"}}},
        {"wrap scrolls", letters(81), 23, 1, {{22, letters(80)}, {23, "c"}}},
        {"wrap in region", kMarkRows + "\x1b[6;11r\x1b[11;1H" + letters(81), 10, 1,
         {{0, "r0"}, {4, "r4"}, {5, "r6"}, {9, letters(80)}, {10, "c"}, {11, "r11"}}},
        // Erase.
        {"K", "\x1b[1;1Habcdef\x1b[1;3H\x1b[K", 0, 2, {{0, "ab "}}},
        {"K 1", "\x1b[1;1Habcdefgh\x1b[1;6H\x1b[1K", 0, 5, {{0, "     fgh"}}},
        {"K 2", "\x1b[1;1Habcdef\x1b[1;3H\x1b[2K", 0, 2, {{0, blanks(3)}}},
        {"J", "\x1b[1;1Hr0\x1b[2;1Habcd\x1b[3;1Hr2\x1b[24;1Hlast\x1b[2;3H\x1b[J", 1, 2, {{0, "r0"}, {1, "ab "}}},
        {"J 1", "\x1b[1;1Hr0\x1b[2;1Habcd\x1b[3;1Hr2\x1b[2;3H\x1b[1J", 1, 2, {{1, "  cd"}, {2, "r2"}}},
        {"J 2", "\x1b[1;1Hr0\x1b[12;5Hxx\x1b[2J", 0, 0, {}},
        {"J 2 origin", kMarkRows + "\x1b[6;11r\x1b[?6h\x1b[2J", 0, 0, {{0, "r0"}, {4, "r4"}, {11, "r11"}}},
        // Origin mode positions relative to the region and stays inside it.
        {"origin H", "\x1b[6;11r\x1b[?6h\x1b[2;3H", 6, 2, {{6, blanks(3)}}},
        {"origin H limit", "\x1b[6;11r\x1b[?6h\x1b[20;1H", 10, 0, {}},
        {"origin off", "\x1b[6;11r\x1b[?6h\x1b[?6l\x1b[2;1H", 1, 0, {}},
        // Insert and delete lines, delete characters.
        {"L", "\x1b[1;1Ha\x1b[2;1Hb\x1b[1;1H\x1b[L", 0, 0, {{1, "a"}, {2, "b"}}},
        {"L 2", "\x1b[1;1Ha\x1b[2;1Hb\x1b[1;1H\x1b[2L", 0, 0, {{2, "a"}, {3, "b"}}},
        {"M", "\x1b[1;1Ha\x1b[2;1Hb\x1b[3;1Hc\x1b[1;1H\x1b[M", 0, 0, {{0, "b"}, {1, "c"}}},
        {"M 2", "\x1b[1;1Ha\x1b[2;1Hb\x1b[3;1Hc\x1b[1;1H\x1b[2M", 0, 0, {{0, "c"}}},
        {"M in region", kMarkRows + "\x1b[6;11r\x1b[6;1H\x1b[M", 5, 0,
         {{0, "r0"}, {4, "r4"}, {5, "r6"}, {9, "r10"}, {11, "r11"}}},
        {"M at region bottom", kMarkRows + "\x1b[6;11r\x1b[11;1H\x1b[M", 10, 0,
         {{0, "r0"}, {4, "r4"}, {5, "r5"}, {6, "r6"}, {11, "r11"}}},
        {"P", "\x1b[1;1Habcdefghijkl\x1b[1;11H\x1b[P", 0, 10, {{0, "abcdefghijl"}}},
        {"P 3", "\x1b[1;1Habcdef\x1b[1;1H\x1b[3P", 0, 0, {{0, "def"}}},
        // Modes and ignored sequences.
        {"wrap off", "\x1b[6;1H\x1b[?7l" + letters(85), 5, 79, {{5, letters(79) + letters(85).substr(84)}}},
        {"wrap off status row", "\x1b[?7l" + letters(82), 23, 79, {{23, letters(79) + "d"}}},
        {"m ignored", "a\x1b[1;31mb\x1b[0m", 23, 2, {{23, "ab "}}},
        {"unknown final", "a\x1b[5zb", 23, 2, {{23, "ab"}}},
        {"insert mode ignored", "\x1b[4hab", 23, 2, {{23, "ab"}}},
        {"ESC 7 and 8", "ab\x1b" "7cd\x1b" "8ef", 23, 6, {{23, "abcdef"}}},
        {"ESC ( B", "x\x1b(By", 23, 3, {{23, "xBy"}}},
        {"ESC with bit 7", "\x1b\xdb" "5;3H", 4, 2, {{4, blanks(3)}}},
        // Control bytes inside a sequence.
        {"CR inside", "abc\x1b[1\r0H", 9, 0, {{23, "abc"}}},
        {"BS inside", "\x1b[1;5H\x1b[1\b0;9H", 9, 8, {{0, blanks(5)}, {9, blanks(9)}}},
        {"SO ends it", "\x1b[1\x0e" "2Hx", 23, 3, {{23, "2Hx"}}},
        {"CAN cancels", "\x1b[5;5\x18H", 23, 1, {{23, "H"}}},
        {"ESC restarts", "\x1b[5;\x1b[2;3H", 1, 2, {{1, blanks(3)}}},
        {"NUL inside", std::string("\x1b[2\0;3H", 7), 1, 2, {{1, blanks(3)}}},
        // Control characters.
        {"CR", "abc\rX", 23, 1, {{23, "Xbc"}}},
        {"BS", "ab\bX", 23, 2, {{23, "aX"}}},
        {"BS at column 0", "\x1b[6;1H\b", 4, 79, {{4, blanks(80)}}},
        {"BS at column 0 then text", "\r\b\bab", 23, 0, {{22, blanks(78) + "ab"}}},
        {"BS at home", "\x1b[H\b", 0, 0, {}},
        {"HT", "\tx", 23, 9, {{23, blanks(8) + "x"}}},
        {"HT overwrites", "abcdefghij\rab\tZ", 23, 9, {{23, "ab      Zj"}}},
        {"HT at 75", "\x1b[1;76H\t", 1, 0, {{0, blanks(80)}}},
        {"HT wrap off at 79", "\x1b[?7l\x1b[1;80H\tZ", 0, 79, {{0, blanks(79) + "Z"}}},
        {"BEL and NUL", std::string("a\a\0b", 4), 23, 2, {{23, "ab"}}},
        {"high bytes as text", "\xe9\xff", 23, 2, {{23, "\xe9\xff"}}},
    };
}

class Vt102Test : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        StartProgram();
    }
};

TEST_F(Vt102Test, Scripts) {
    for (const Script& s : scripts()) {
        ScreenBuffer::reset();
        ShowReceived(s.bytes);
        EXPECT_EQ(ScreenBuffer::row, s.row) << s.name;
        EXPECT_EQ(ScreenBuffer::col, s.col) << s.name;
        for (int r = 0; r < 24; ++r) {
            auto it = s.rows.find(r);
            std::string expected = it == s.rows.end() ? "" : it->second;
            EXPECT_EQ(BufferRowText(r), expected) << s.name << ", row " << r;
        }
    }
}

TEST_F(Vt102Test, RegionTable) {
    struct Case {
        const char* bytes;
        int top;
        int bottom;
    };
    const Case cases[] = {
        {"\x1b[6;11r", 5, 10},  {"\x1b[10;9r", 0, 23}, {"\x1b[5;6r", 0, 23},
        {"\x1b[5;7r", 4, 6},    {"\x1b[r", 0, 23},     {"\x1b[0;5r", 0, 4},
        {"\x1b[3;0r", 2, 23},   {"\x1b[30;40r", 0, 23}, {"\x1b[20;99r", 19, 23},
        {"\x1b[22;24r", 21, 23}, {"\x1b[23;24r", 0, 23},
    };
    for (const Case& c : cases) {
        ScreenBuffer::reset();
        ShowReceived("\x1b[3;4H");
        ShowReceived(c.bytes);
        EXPECT_EQ(Terminal::scrollTop, c.top) << c.bytes + 1;
        EXPECT_EQ(Terminal::scrollBottom, c.bottom) << c.bytes + 1;
        // Setting the region does not move the cursor.
        EXPECT_EQ(ScreenBuffer::row, 2);
        EXPECT_EQ(ScreenBuffer::col, 3);
    }
}

TEST_F(Vt102Test, ModesTable) {
    struct Case {
        const char* bytes;
        bool autoWrap;
        bool originMode;
    };
    const Case cases[] = {
        {"", true, false},
        {"\x1b[?7l", false, false},
        {"\x1b[?6h", true, true},
        {"\x1b[?6;7h\x1b[7l", false, true},
        {"\x1b[?7;6l", false, false},
        {"\x1b[4;20;1h", true, false},
        {"\x1b[?7l\x1b[262h", false, true},  // 262 mod 256 = 6
    };
    for (const Case& c : cases) {
        ScreenBuffer::reset();
        ShowReceived(c.bytes);
        EXPECT_EQ(Terminal::autoWrap, c.autoWrap) << c.bytes;
        EXPECT_EQ(Terminal::originMode, c.originMode) << c.bytes;
    }
}

// The key modes the keyboard reads: DECCKM only with the private marker,
// the keypad by ESC = and ESC >; other text and sequences leave them alone.
TEST_F(Vt102Test, KeyModesTable) {
    struct Case {
        const char* bytes;
        bool cursorKeys;
        bool keypad;
    };
    const Case cases[] = {
        {"\x1b[m", false, false},
        {"\x1b[?1h", true, false},
        {"\x1b[?1h\x1b[?1l", false, false},
        {"\x1b[1h", false, false},  // ANSI mode 1 is not DECCKM
        {"\x1b[?7;1h", true, false},
        {"\x1b[?1h\x1b[2J\x1b[Hx\x1b[1l", true, false},
        {"\x1b=", false, true},
        {"\x1b=\x1b>", false, false},
        {"\x1b=abc\x1b[?1h", true, true},
        {"\x1b[?1h\x1b=\x1b[?1049h\x1b[1;24r", true, true},
    };
    for (const Case& c : cases) {
        ScreenBuffer::reset();
        Terminal::reset();
        ShowReceived(c.bytes);
        std::string name = c.bytes + 1;
        EXPECT_EQ(Terminal::cursorKeysApplication, c.cursorKeys) << name;
        EXPECT_EQ(Terminal::keypadApplication, c.keypad) << name;
        EXPECT_EQ(Terminal::state, 0) << name;
    }
    // A '?' seen in one sequence does not carry into the next.
    Terminal::reset();
    ShowReceived("\x1b[?5h\x1b[1h");
    EXPECT_FALSE(Terminal::cursorKeysApplication);
}

TEST_F(Vt102Test, DeviceAttributesAnswer) {
    for (const char* request : {"\x1b[c", "\x1b[0c", "\x1b[?1c"}) {
        Sim::lineTake();
        Settings.parity = 1;  // the answer goes out without parity
        ShowReceived(request);
        EXPECT_EQ(Sim::lineTake(), "[T3.4]") << request + 1;
    }
}

TEST_F(Vt102Test, ParserStates) {
    ScreenBuffer::reset();
    ShowReceived("\x1b");
    EXPECT_EQ(Terminal::state, 1);
    ShowReceived("[");
    EXPECT_EQ(Terminal::state, 2);
    ShowReceived("1;2\r\n\t\b\a");
    EXPECT_EQ(Terminal::state, 2);
    ShowReceived("\x1b");
    EXPECT_EQ(Terminal::state, 1);
    ShowReceived("[3\x18");
    EXPECT_EQ(Terminal::state, 0);
    ShowReceived("\x1b[3\x01");
    EXPECT_EQ(Terminal::state, 0);
    ShowReceived("\x1bx");
    EXPECT_EQ(Terminal::state, 0);
}

TEST_F(Vt102Test, ParametersBeyondFortyAreDropped) {
    ScreenBuffer::reset();
    std::string seq = "\x1b[5;7";
    for (int i = 0; i < 100; ++i) seq += ";99";
    seq += "H";
    ShowReceived(seq);
    EXPECT_EQ(ScreenBuffer::row, 4);
    EXPECT_EQ(ScreenBuffer::col, 6);
    // Mode 7 as the 41st parameter has no effect.
    std::string modes = "\x1b[?";
    for (int i = 0; i < 40; ++i) modes += "1;";
    modes += "7l";
    ShowReceived(modes);
    EXPECT_TRUE(Terminal::autoWrap);
    ShowReceived("\x1b[?1;7l");
    EXPECT_FALSE(Terminal::autoWrap);
}

TEST_F(Vt102Test, ConsoleFollowsTheCursorAfterASequence) {
    ScreenBuffer::reset();
    ShowReceived("\x1b[7;33H");
    EXPECT_EQ(ConsoleModel::cursorRow(), 6);
    EXPECT_EQ(ConsoleModel::cursorCol(), 32);
    ShowReceived("Z");
    EXPECT_EQ(Sim::screenRow(6)[32], 'Z');
}

}  // namespace
