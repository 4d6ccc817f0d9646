// The console model: what the program and a remote write, and what the
// 24x80 cells then hold.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/console_model.h"
#include "platform/sim/sim.h"

namespace {

using ConsoleModel::kColumns;
using ConsoleModel::kRows;

void feed(const std::string& bytes) {
    for (unsigned char ch : bytes) ConsoleModel::put(ch);
}

std::string row(int r) {
    char text[kColumns + 1];
    return ConsoleModel::rowText(r, text);
}

std::string padded(const std::string& text) { return text + std::string(kColumns - text.size(), ' '); }

std::string at(int r, int c) { return "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H"; }

// Every row holds its own label ("row 0" ... "row 23").
void labelRows() {
    for (int r = 0; r < kRows; ++r) feed(at(r, 0) + "row " + std::to_string(r));
}

std::string label(int r) { return padded("row " + std::to_string(r)); }

void expectCursor(int r, int c) {
    EXPECT_EQ(ConsoleModel::cursorRow(), r);
    EXPECT_EQ(ConsoleModel::cursorCol(), c);
}

void expectCursorInside() {
    ASSERT_GE(ConsoleModel::cursorRow(), 0);
    ASSERT_LT(ConsoleModel::cursorRow(), kRows);
    ASSERT_GE(ConsoleModel::cursorCol(), 0);
    ASSERT_LT(ConsoleModel::cursorCol(), kColumns);
}

class ConsoleModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        ConsoleModel::reset();
    }
};

TEST_F(ConsoleModelTest, StartsBlankWithTheCursorHome) {
    for (int r = 0; r < kRows; ++r) EXPECT_EQ(row(r), std::string(kColumns, ' '));
    expectCursor(0, 0);
    EXPECT_EQ(ConsoleModel::bellCount(), 0u);
    EXPECT_EQ(ConsoleModel::cell(5, 5).attr, 0);
}

TEST_F(ConsoleModelTest, CursorPositioningBothFinalsAndDefaults) {
    const struct {
        const char* seq;
        int row, col;
    } cases[] = {
        {"\x1b[1;1f", 0, 0},        {"\x1b[5;10f", 4, 9},     {"\x1b[24;80H", 23, 79},
        {"\x1b[H", 0, 0},           {"\x1b[0;0H", 0, 0},      {"\x1b[7H", 6, 0},
        {"\x1b[;12H", 0, 11},       {"\x1b[25;81H", 23, 79},  {"\x1b[99999;99999f", 23, 79},
        {"\x1b[3;4H\x1b[2A", 0, 3}, {"\x1b[3;4H\x1b[9A", 0, 3}, {"\x1b[3;4H\x1b[0A", 1, 3},
        {"\x1b[3;4H\x1b[B", 3, 3},  {"\x1b[3;4H\x1b[99B", 23, 3}, {"\x1b[3;4H\x1b[5C", 2, 8},
        {"\x1b[3;4H\x1b[200C", 2, 79}, {"\x1b[3;4H\x1b[2D", 2, 1}, {"\x1b[3;4H\x1b[9D", 2, 0},
        {"\x1b[3;4H\x1b[20G", 2, 19}, {"\x1b[3;4H\x1b[20d", 19, 3},
    };
    for (const auto& c : cases) {
        feed("\x1b[12;40H");
        feed(c.seq);
        SCOPED_TRACE(testing::PrintToString(std::string(c.seq)));
        expectCursor(c.row, c.col);
    }
}

TEST_F(ConsoleModelTest, TextLandsAtTheCursorAndControlsMoveIt) {
    feed(at(4, 10) + "abc");
    EXPECT_EQ(row(4), padded(std::string(10, ' ') + "abc"));
    expectCursor(4, 13);
    feed("\b\bX");  // BS moves left without erasing
    EXPECT_EQ(row(4).substr(10, 3), "aXc");
    feed("\r");
    expectCursor(4, 0);
    feed("\b");  // BS at column 0 stays
    expectCursor(4, 0);
    feed("\n");
    expectCursor(5, 0);
    feed("\t");
    expectCursor(5, 8);
    feed("\t\t");
    expectCursor(5, 24);
    feed(at(5, 77) + "\t");
    expectCursor(5, 79);  // a tab never passes the last column
    feed("\a\a");
    EXPECT_EQ(ConsoleModel::bellCount(), 2u);
    expectCursor(5, 79);
    EXPECT_EQ(row(6), std::string(kColumns, ' '));  // BEL, BS, TAB wrote nothing
}

TEST_F(ConsoleModelTest, EraseInLineAndInDisplay) {
    const struct {
        const char* seq;
        const char* row5;  // the letters that remain on row 5 ('.' = blank)
        bool row4Kept;
        bool row6Kept;
    } cases[] = {
        {"\x1b[0K", "abcde.....", true, true},
        {"\x1b[K", "abcde.....", true, true},
        {"\x1b[1K", "......ghij", true, true},
        {"\x1b[2K", "..........", true, true},
        {"\x1b[0J", "abcde.....", true, false},
        {"\x1b[J", "abcde.....", true, false},
        {"\x1b[1J", "......ghij", false, true},
        {"\x1b[2J", "..........", false, false},
        {"\x1b[7K", "abcdefghij", true, true},  // unknown selector: nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seq);
        ConsoleModel::reset();
        for (int r = 4; r <= 6; ++r) feed(at(r, 0) + "abcdefghij");
        feed(at(5, 5));
        feed(c.seq);
        std::string expect = c.row5;
        for (char& ch : expect)
            if (ch == '.') ch = ' ';
        EXPECT_EQ(row(5), padded(expect));
        EXPECT_EQ(row(4) == padded("abcdefghij"), c.row4Kept);
        EXPECT_EQ(row(6) == padded("abcdefghij"), c.row6Kept);
        expectCursor(5, 5);  // erasing never moves the cursor
    }
}

TEST_F(ConsoleModelTest, InsertAndDeleteLine) {
    labelRows();
    feed(at(5, 7) + "\x1b[1L");
    EXPECT_EQ(row(4), label(4));
    EXPECT_EQ(row(5), std::string(kColumns, ' '));
    EXPECT_EQ(row(6), label(5));
    EXPECT_EQ(row(23), label(22));
    expectCursor(5, 0);

    feed("\x1b[1M");
    for (int r = 0; r < 23; ++r) EXPECT_EQ(row(r), label(r)) << r;
    EXPECT_EQ(row(23), std::string(kColumns, ' '));

    feed(at(20, 0) + "\x1b[3M");  // several at once
    EXPECT_EQ(row(20), std::string(kColumns, ' '));
    EXPECT_EQ(row(19), label(19));

    labelRows();
    feed(at(10, 0) + "\x1b[999L");  // more than there are rows below
    for (int r = 10; r < kRows; ++r) EXPECT_EQ(row(r), std::string(kColumns, ' '));
    EXPECT_EQ(row(9), label(9));
}

TEST_F(ConsoleModelTest, InsertAndDeleteLineStayInsideTheScrollingRegion) {
    labelRows();
    feed("\x1b[5;10r");
    feed(at(6, 0) + "\x1b[L");
    EXPECT_EQ(row(6), std::string(kColumns, ' '));
    EXPECT_EQ(row(9), label(8));
    EXPECT_EQ(row(10), label(10));  // below the region: untouched
    feed("\x1b[2M");
    EXPECT_EQ(row(6), label(7));
    EXPECT_EQ(row(8), std::string(kColumns, ' '));
    EXPECT_EQ(row(9), std::string(kColumns, ' '));
    EXPECT_EQ(row(10), label(10));
    feed(at(15, 0) + "\x1b[L");  // outside the region: nothing
    EXPECT_EQ(row(15), label(15));
}

TEST_F(ConsoleModelTest, DeleteAndInsertCharacters) {
    feed(at(2, 0) + "abcdefghijkl" + at(2, 10) + "\x1b[P");
    EXPECT_EQ(row(2), padded("abcdefghijl"));
    feed(at(2, 2) + "\x1b[3@");
    EXPECT_EQ(row(2), padded("ab   cdefghijl"));
    feed(at(2, 1) + "\x1b[2X");
    EXPECT_EQ(row(2), padded("a    cdefghijl"));
    feed(at(3, 0) + std::string(kColumns, 'z') + at(3, 78) + "\x1b[5@");  // pushed off the edge
    EXPECT_EQ(row(3), std::string(78, 'z') + "  ");
    feed(at(3, 0) + "\x1b[999P");
    EXPECT_EQ(row(3), std::string(kColumns, ' '));
}

TEST_F(ConsoleModelTest, TheProgramsFrameInLineDrawing) {
    // What the program sends to draw a frame over rows 0 to 2.
    std::string frame = "\x1b<\x1b)0\x0e";
    frame += at(0, 0) + std::string(79, 'q') + at(2, 0) + std::string(79, 'q');
    frame += at(1, 0) + "x" + at(1, 79) + "x";
    frame += at(0, 0) + "l" + at(0, 79) + "k" + at(2, 79) + "j" + at(2, 0) + "m";
    frame += "\x0f";
    feed(frame);
    expectCursor(2, 1);  // just right of the bottom-left corner
    feed(at(1, 3) + "qlkx");  // after SI the same letters are text
    EXPECT_EQ(row(0), "l" + std::string(78, 'q') + "k");
    EXPECT_EQ(row(1), "x  qlkx" + std::string(72, ' ') + "x");
    EXPECT_EQ(row(2), "m" + std::string(78, 'q') + "j");
    for (int c = 0; c < kColumns; ++c) {
        EXPECT_TRUE(ConsoleModel::cell(0, c).attr & ConsoleModel::kLineDrawing);
        EXPECT_TRUE(ConsoleModel::cell(2, c).attr & ConsoleModel::kLineDrawing);
    }
    EXPECT_TRUE(ConsoleModel::cell(1, 0).attr & ConsoleModel::kLineDrawing);
    EXPECT_TRUE(ConsoleModel::cell(1, 79).attr & ConsoleModel::kLineDrawing);
    for (int c = 3; c < 7; ++c) EXPECT_FALSE(ConsoleModel::cell(1, c).attr & ConsoleModel::kLineDrawing);
    EXPECT_EQ(row(3), std::string(kColumns, ' '));  // the corner at (0,79) wrapped but wrote nothing
}

TEST_F(ConsoleModelTest, CharacterSetDesignations) {
    const struct {
        const char* seq;
        bool drawn;
    } cases[] = {
        {"\x1b(0q", true},           {"\x1b(0\x1b(Bq", false},   {"\x1b)0q", false},
        {"\x1b)0\x0eq", true},       {"\x1b)0\x0e\x0fq", false}, {"\x1b)0\x1b)B\x0eq", false},
        {"\x1b(0A", false},  // letters outside the drawing range stay letters
        {"\x1b(0_", true},  {"\x1b(0~", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seq);
        ConsoleModel::reset();
        feed(c.seq);
        EXPECT_EQ((ConsoleModel::cell(0, 0).attr & ConsoleModel::kLineDrawing) != 0, c.drawn);
        EXPECT_EQ(ConsoleModel::cursorCol(), 1);
    }
}

TEST_F(ConsoleModelTest, LineFeedScrollsAtTheLastRow) {
    labelRows();
    feed(at(22, 5) + "\n");
    EXPECT_EQ(row(0), label(0));  // not yet at the bottom
    expectCursor(23, 5);
    feed("\n");
    for (int r = 0; r < 23; ++r) EXPECT_EQ(row(r), label(r + 1)) << r;
    EXPECT_EQ(row(23), std::string(kColumns, ' '));
    expectCursor(23, 5);
    feed("\r\n\r\n");
    EXPECT_EQ(row(0), label(3));
}

TEST_F(ConsoleModelTest, LineFeedScrollsTheRegionOnly) {
    labelRows();
    feed("\x1b[5;10r");
    expectCursor(0, 0);  // setting the region homes the cursor
    feed(at(9, 0) + "\n");
    EXPECT_EQ(row(3), label(3));
    EXPECT_EQ(row(4), label(5));
    EXPECT_EQ(row(8), label(9));
    EXPECT_EQ(row(9), std::string(kColumns, ' '));
    EXPECT_EQ(row(10), label(10));
    expectCursor(9, 0);
    feed(at(23, 0) + "\n");  // below the region at the last row: no scroll
    EXPECT_EQ(row(23), label(23));
    EXPECT_EQ(row(0), label(0));
    feed(at(4, 0) + "\x1bM");  // reverse index at the region's top
    EXPECT_EQ(row(4), std::string(kColumns, ' '));
    EXPECT_EQ(row(5), label(5));
    feed("\x1b[r");  // back to the whole screen
    feed(at(23, 0) + "\n");
    EXPECT_EQ(row(0), label(1));
}

TEST_F(ConsoleModelTest, ScrollingRegionRefusesBadBounds) {
    labelRows();
    const char* bad[] = {"\x1b[10;5r", "\x1b[7;7r", "\x1b[30;40r"};
    for (const char* seq : bad) {
        feed(seq);
        feed(at(23, 0) + "\n");
    }
    // Each LF at row 23 scrolled the whole screen: the region never changed.
    EXPECT_EQ(row(0), label(3));
    feed("\x1b[20;99r" + at(23, 0) + "\n");  // bottom limited to the last row
    EXPECT_EQ(row(18), label(21));
    EXPECT_EQ(row(19), label(23));
    EXPECT_EQ(row(0), label(3));
}

TEST_F(ConsoleModelTest, OriginModePlacesTheCursorInsideTheRegion) {
    feed("\x1b[5;10r\x1b[?6h");
    expectCursor(4, 0);
    feed("\x1b[1;1H");
    expectCursor(4, 0);
    feed("\x1b[3;7H");
    expectCursor(6, 6);
    feed("\x1b[99;1H");
    expectCursor(9, 0);
    feed("\x1b[?6l");
    expectCursor(0, 0);
    feed("\x1b[3;7H");
    expectCursor(2, 6);
}

TEST_F(ConsoleModelTest, WrapWaitsForTheNextCharacter) {
    feed(at(5, 0) + std::string(79, 'a'));
    expectCursor(5, 79);
    feed("b");  // the 80th column: the cursor stays there with the wrap pending
    EXPECT_EQ(row(5), std::string(79, 'a') + "b");
    expectCursor(5, 79);
    feed("c");
    EXPECT_EQ(row(6), padded("c"));
    expectCursor(6, 1);

    // On the last row the 80th column is safe too; the 81st scrolls.
    labelRows();
    feed(at(23, 0) + std::string(80, 'z'));
    EXPECT_EQ(row(0), label(0));
    expectCursor(23, 79);
    feed("!");
    EXPECT_EQ(row(0), label(1));
    EXPECT_EQ(row(22), std::string(80, 'z'));
    EXPECT_EQ(row(23), padded("!"));

    // A move, CR, BS or LF ends the pending wrap; a change of look does not.
    struct Case {
        std::string after;
        int row;
        int col;
    };
    const Case cases[] = {
        {"\r", 10, 0}, {"\b", 10, 78}, {"\n", 11, 79}, {at(10, 79), 10, 79}, {"\x1b[C", 10, 79},
        {"\x1b[1m", 11, 1}, {"\x0e\x0f", 11, 1}, {"\x1b(B", 11, 1},
    };
    for (const Case& c : cases) {
        ConsoleModel::reset();
        feed(at(10, 0) + std::string(80, 'w') + c.after);
        // A printable after a pending wrap lands on the next row.
        if (c.row == 11 && c.col == 1) {
            feed("x");
            EXPECT_EQ(row(11), padded("x")) << c.after.substr(1);
        }
        if (c.col != 1) expectCursor(c.row, c.col);
    }
}

TEST_F(ConsoleModelTest, WithoutAutomaticWrapTheLastColumnIsOverwritten) {
    labelRows();
    feed("\x1b[?7l" + at(23, 70) + "0123456789ABCDE");
    EXPECT_EQ(row(23), padded("row 23") .substr(0, 70) + "012345678E");
    expectCursor(23, 79);
    EXPECT_EQ(row(0), label(0));
    feed("\x1b[?7h" + at(23, 79) + "xy");
    EXPECT_EQ(row(0), label(1));
}

TEST_F(ConsoleModelTest, ColoursAndErasedBackground) {
    feed("\x1b[31ma\x1b[97;44mb\x1b[38;5;200;48;5;17mc\x1b[38;2;1;2;3md\x1b[39;49me\x1b[105mf\x1b[0mg");
    const uint32_t fg[] = {2, 16, 201, ConsoleModel::kTrueColour | 0x010203, 0, 0, 0};
    const uint32_t bg[] = {0, 5, 18, 18, 0, 14, 0};
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(ConsoleModel::cell(0, c).fg, fg[c]) << c;
        EXPECT_EQ(ConsoleModel::cell(0, c).bg, bg[c]) << c;
    }
    // Erasing and scrolling fill with the background in use.
    feed("\x1b[42m\x1b[K");
    EXPECT_EQ(ConsoleModel::cell(0, 10).bg, 3u);
    EXPECT_EQ(ConsoleModel::cell(0, 10).ch, 32u);
    feed(at(23, 0) + "\n");
    EXPECT_EQ(ConsoleModel::cell(23, 5).bg, 3u);
    EXPECT_EQ(ConsoleModel::cell(22, 5).bg, 0u);
}

TEST_F(ConsoleModelTest, Utf8AndWideCharacters) {
    ConsoleModel::setUtf8(true);
    feed("caf\xc3\xa9 \xe4\xb8\xad|\xff|" + at(1, 79) + "\xe4\xb8\xad");
    const uint32_t expect[] = {'c', 'a', 'f', 0xE9, ' ', 0x4E2D, 32, '|', 0xFFFD, '|'};
    for (int c = 0; c < 10; ++c) EXPECT_EQ(ConsoleModel::cell(0, c).ch, expect[c]) << c;
    EXPECT_EQ(ConsoleModel::cell(0, 5).attr, ConsoleModel::kWide);
    EXPECT_EQ(ConsoleModel::cell(0, 6).attr, ConsoleModel::kWideTail);
    // A wide character at the last column goes to the next row whole.
    EXPECT_EQ(ConsoleModel::cell(1, 79).ch, 32u);
    EXPECT_EQ(ConsoleModel::cell(2, 0).ch, 0x4E2Du);
    expectCursor(2, 2);
    // Writing over either half blanks the other.
    feed(at(0, 6) + "x");
    EXPECT_EQ(ConsoleModel::cell(0, 5).ch, 32u);
    EXPECT_EQ(ConsoleModel::cell(0, 5).attr, 0);
    ConsoleModel::setUtf8(false);
}

TEST_F(ConsoleModelTest, GraphicRendition) {
    feed("\x1b[1;4ma\x1b[0mb\x1b[7mc\x1b[mD\x1b[5;1me\x1b[22mf\x1b[31;44mg\x1b[0;7mh");
    const uint8_t B = ConsoleModel::kBold, U = ConsoleModel::kUnderline, R = ConsoleModel::kReverse,
                  K = ConsoleModel::kBlink;
    const uint8_t expect[] = {B | U, 0, R, 0, K | B, K, K, R};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(ConsoleModel::cell(0, c).attr, expect[c]) << c;
    EXPECT_EQ(row(0), padded("abcDefgh"));
    feed("\x1b[2K");  // erased cells carry no attributes
    EXPECT_EQ(ConsoleModel::cell(0, 0).attr, 0);
    // Dim, italic, concealed, crossed out and their ends; 22 ends bold and dim.
    feed("\x1b[1;1H\x1b[0;2;3ma\x1b[8;9mb\x1b[23;28mc\x1b[1md\x1b[22me\x1b[29mf\x1b[21mg");
    const uint16_t more[] = {kDim | kItalic, kDim | kItalic | kConcealed | kCrossedOut, kDim | kCrossedOut,
                             kDim | kCrossedOut | B, kCrossedOut, 0, U};
    for (int c = 0; c < 7; ++c) EXPECT_EQ(ConsoleModel::cell(0, c).attr, more[c]) << c;
}

TEST_F(ConsoleModelTest, SaveRestoreAndIndexSequences) {
    feed(at(3, 4) + "\x1b[1m\x1b" "7" + at(10, 10) + "\x1b[0m\x1b" "8x");
    EXPECT_EQ(row(3).substr(4, 1), "x");
    EXPECT_EQ(ConsoleModel::cell(3, 4).attr, ConsoleModel::kBold);
    feed(at(7, 5) + "\x1b" "E");
    expectCursor(8, 0);
    feed(at(7, 5) + "\x1b" "D");
    expectCursor(8, 5);
    feed("\x1b" "M\x1b" "M");
    expectCursor(6, 5);
    feed("abc\x1b" "c");
    expectCursor(0, 0);
    EXPECT_EQ(row(6), std::string(kColumns, ' '));
}

TEST_F(ConsoleModelTest, UnknownSequencesAreConsumedWithoutEffect) {
    const char* sequences[] = {
        "\x1b[?25l",           "\x1b[12;34x",        "\x1b[>c",          "\x1b[5n",
        "\x1b[4h",             "\x1b[!p",            "\x1b#8",           "\x1b]0;a title\a",
        "\x1b]2;title\x1b\\",  "\x1bP1$r\x1b\\",     "\x1b=",            "\x1b>",
        "\x1b<",               "\x1b[1 q",           "\x1b[?1049h",      "\x1bZ",
    };
    for (const char* seq : sequences) {
        SCOPED_TRACE(testing::PrintToString(std::string(seq)));
        ConsoleModel::reset();
        feed(at(2, 3));
        feed(seq);
        feed("ok");
        EXPECT_EQ(row(2), padded("   ok"));
        for (int r = 0; r < kRows; ++r) {
            if (r != 2) {
                EXPECT_EQ(row(r), std::string(kColumns, ' ')) << r;
            }
        }
        EXPECT_EQ(ConsoleModel::bellCount(), 0u);
    }
}

TEST_F(ConsoleModelTest, ControlsInsideASequenceActAndCanAbandonIt) {
    feed(at(4, 4) + "\x1b[2\r;5H");  // CR acts, the sequence goes on
    expectCursor(1, 4);
    feed(at(4, 4) + "\x1b[3\x18" "AB");  // CAN ends it: the letters are text
    EXPECT_EQ(row(4).substr(4, 2), "AB");
    feed(at(6, 0) + "\x1b[3\x1b[2;2H");  // ESC starts a new one
    expectCursor(1, 1);
}

TEST_F(ConsoleModelTest, RowVersionsGrowOnlyForChangedRows) {
    unsigned long before[kRows];
    auto snapshot = [&] {
        for (int r = 0; r < kRows; ++r) before[r] = ConsoleModel::rowVersion(r);
    };
    snapshot();
    feed(at(7, 3));
    for (int r = 0; r < kRows; ++r) EXPECT_EQ(ConsoleModel::rowVersion(r), before[r]);
    feed("a");
    EXPECT_GT(ConsoleModel::rowVersion(7), before[7]);
    EXPECT_EQ(ConsoleModel::rowVersion(6), before[6]);
    EXPECT_EQ(ConsoleModel::rowVersion(8), before[8]);

    snapshot();
    feed("\x1b[5;10r" + at(9, 0) + "\n");
    for (int r = 0; r < kRows; ++r) {
        if (r >= 4 && r <= 9) {
            EXPECT_GT(ConsoleModel::rowVersion(r), before[r]) << r;
        } else {
            EXPECT_EQ(ConsoleModel::rowVersion(r), before[r]) << r;
        }
    }
    snapshot();
    ConsoleModel::reset();  // a renderer must redraw everything after a reset
    for (int r = 0; r < kRows; ++r) EXPECT_GT(ConsoleModel::rowVersion(r), before[r]);
    EXPECT_EQ(ConsoleModel::rowVersion(-1), 0u);
    EXPECT_EQ(ConsoleModel::rowVersion(kRows), 0u);
}

TEST_F(ConsoleModelTest, HighBytesAreCharacters) {
    feed(std::string("\x80\xb3\xff"));
    EXPECT_EQ(ConsoleModel::cell(0, 0).ch, 0x80);
    EXPECT_EQ(ConsoleModel::cell(0, 1).ch, 0xB3);
    EXPECT_EQ(ConsoleModel::cell(0, 2).ch, 0xFF);
    // DEL takes a cell in text, as the program's copy of the screen does,
    // and is ignored inside a sequence.
    feed("\x7f");
    EXPECT_EQ(ConsoleModel::cell(0, 3).ch, 0x7F);
    expectCursor(0, 4);
    feed("\x1b[\x7f" "2C");
    expectCursor(0, 6);
}

TEST_F(ConsoleModelTest, OutsideCellsReadAsBlank) {
    EXPECT_EQ(ConsoleModel::cell(-1, 0).ch, ' ');
    EXPECT_EQ(ConsoleModel::cell(0, kColumns).ch, ' ');
    EXPECT_EQ(ConsoleModel::cell(kRows, -5).ch, ' ');
}

// ---- hostile input ----

TEST_F(ConsoleModelTest, HugeParametersSaturate) {
    feed("\x1b[99999999999999999999999;99999999999999999999H");
    expectCursor(23, 79);
    feed("\x1b[99999999999999999999A");
    expectCursor(0, 79);
    feed("\x1b[99999999999999999999999999L\x1b[999999999999M\x1b[99999999P\x1b[99999999@");
    expectCursor(0, 0);
    feed("\x1b[4294967297;2147483648r\x1b[99999999999999X");
    expectCursor(0, 0);
}

TEST_F(ConsoleModelTest, ThousandsOfParametersAreBounded) {
    std::string seq = "\x1b[";
    for (int i = 0; i < 5000; ++i) seq += "7;";
    seq += "3;4H";
    feed(seq);
    expectCursor(6, 6);  // the first two parameters hold; the rest were dropped
    seq = "\x1b[";
    for (int i = 0; i < 5000; ++i) seq += "1;";
    feed(seq + "m" + "x");
    EXPECT_EQ(ConsoleModel::cell(6, 6).attr, ConsoleModel::kBold);
}

TEST_F(ConsoleModelTest, AnEndlessSequenceEndsWhenItsFinalComes) {
    feed(at(5, 5) + "\x1b[" + std::string(200000, '1'));
    expectCursor(5, 5);
    feed("D" "x");
    expectCursor(5, 1);
    EXPECT_EQ(row(5), padded("x"));
    feed("\x1b]" + std::string(200000, 'y') + "\a" + "z");  // an endless string likewise
    EXPECT_EQ(row(5), padded("xz"));
    EXPECT_EQ(ConsoleModel::bellCount(), 0u);
}

TEST_F(ConsoleModelTest, EveryByteInEveryStateKeepsTheCursorInside) {
    const std::string prefixes[] = {"",      "\x1b",  "\x1b[",  "\x1b[?", "\x1b[5;", "\x1b(",
                                    "\x1b)", "\x1b#", "\x1b]",  "\x1b[ ", "\x0e",    "\x1bP"};
    const std::string places[] = {at(0, 0), at(23, 79), at(23, 0), at(0, 79), at(12, 40)};
    for (const std::string& place : places)
        for (const std::string& prefix : prefixes)
            for (int b = 0; b < 256; ++b) {
                feed(place + prefix);
                ConsoleModel::put(static_cast<uint8_t>(b));
                ConsoleModel::put('x');
                expectCursorInside();
                feed("\x18\x0f\x1b[r\x1b[?6l\x1b[?7h");  // back to a known state
            }
}

TEST_F(ConsoleModelTest, RandomBytesNeverBreakTheModel) {
    std::mt19937 random(1985);
    // Bytes weighted towards the ones that start and shape sequences.
    const char interesting[] = "\x1b[;?0123456789HfABCDKJLMP@rmhlX\r\n\b\t\x0e\x0f()78DEMc]\a";
    for (int i = 0; i < 2000000; ++i) {
        uint32_t pick = random();
        uint8_t ch = (pick & 3) != 0 ? static_cast<uint8_t>(interesting[(pick >> 2) % (sizeof interesting - 1)])
                                     : static_cast<uint8_t>(pick >> 8);
        ConsoleModel::put(ch);
        if ((i & 1023) == 0) expectCursorInside();
    }
    expectCursorInside();
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const ConsoleModel::Cell& cell = ConsoleModel::cell(r, c);
            ASSERT_FALSE(cell.ch < 32 || cell.ch == 127) << r << "," << c;  // no control stored
        }
}

// Everything the model shows: every cell and the cursor.
std::string modelState() {
    std::string out;
    for (int r = 0; r < ConsoleModel::rows(); ++r)
        for (int c = 0; c < ConsoleModel::columns(); ++c) {
            const ConsoleModel::Cell& cell = ConsoleModel::cell(r, c);
            out += std::to_string(cell.ch) + "/" + std::to_string(cell.attr) + "/" + std::to_string(cell.fg) +
                   "/" + std::to_string(cell.bg) + " ";
        }
    return out + "cursor " + std::to_string(ConsoleModel::cursorRow()) + "," +
           std::to_string(ConsoleModel::cursorCol());
}

// A run given at once leaves the model as the same bytes given one by one,
// whatever the run holds and wherever it is cut: text up to and over the
// last column, UTF-8 whole and broken, wide characters over wide ones,
// sequences, the line-drawing set.
TEST_F(ConsoleModelTest, ARunWritesWhatItsBytesPutOneByOneWrite) {
    const char* pieces[] = {"abcdefghij", "\xc3\xa9", "\xe4\xb8\xad", "\xe4\xb8", "\xff", "\xf0\x9f\x98\x80",
                            "e\xcc\x81", "\r\n", "\x1b[31m", "\x1b[0m", "\x1b[5;77H", "\x1b[2D", "\x0e",
                            "\x0f", "\x1b)0", "\x1b(0", "\x1b(B", "\x1b[?7l", "\x1b[?7h", "\x7f", "\x1b[1P",
                            "\x1b[1@", "\b", "\t", "\x1b]0;t\a", "\x1b[3\b1m", "\x1b[2\x18", "\x1b[?5\r;7l",
                            "\x1b[\xc3\xa9"};
    for (bool utf8 : {false, true}) {
        for (unsigned seed = 1; seed <= 60; ++seed) {
            std::mt19937 random(seed);
            std::string bytes;
            for (int i = 0; i < 300; ++i) bytes += pieces[random() % (sizeof pieces / sizeof pieces[0])];
            std::string states[2];
            for (int way = 0; way < 2; ++way) {
                ConsoleModel::reset();
                ConsoleModel::setUtf8(utf8);
                if (way == 0) {
                    feed(bytes);
                } else {
                    for (size_t at = 0; at < bytes.size();) {
                        size_t n = 1 + random() % (seed % 2 == 0 ? 5 : 200);
                        if (n > bytes.size() - at) n = bytes.size() - at;
                        ConsoleModel::write(reinterpret_cast<const uint8_t*>(bytes.data()) + at, static_cast<int>(n));
                        at += n;
                    }
                }
                states[way] = modelState();
            }
            ASSERT_EQ(states[0], states[1]) << "utf8 " << utf8 << ", seed " << seed;
        }
    }
    ConsoleModel::setUtf8(false);
}

}  // namespace
