#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "machine/tick_clock.h"
#include "platform/console_model.h"
#include "platform/sim/sim.h"
#include "support/program.h"
#include "screen/screen.h"
#include "screen/terminal.h"

namespace {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        StartProgram();
        Sim::consoleClear();
    }
};

TEST_F(ScreenTest, ConsoleSequences) {
    struct Case {
        void (*draw)();
        std::string bytes;
    };
    const Case cases[] = {
        {[] { Screen::moveTo(0, 0); }, "\x1b[1;1f"},
        {[] { Screen::moveTo(23, 79); }, "\x1b[24;80f"},
        {[] { Screen::eraseToEnd(); }, "\x1b[0K"},
        {[] { Screen::insertLine(); }, "\x1b[1L"},
        {[] { Screen::deleteLine(); }, "\x1b[1M"},
        {[] { Screen::graphicsOn(); }, "\x1b<\x1b)0\x0e"},
        {[] { Screen::graphicsOff(); }, "\x0f"},
    };
    for (const Case& c : cases) {
        Sim::consoleClear();
        c.draw();
        EXPECT_EQ(Sim::consoleWritten(), c.bytes);
    }
}

TEST_F(ScreenTest, FrameGeometry) {
    ConsoleModel::reset();
    Screen::drawFrame(0, 0, 2, 79);
    EXPECT_EQ(Sim::screenRow(0), "l" + std::string(78, 'q') + "k");
    EXPECT_EQ(Sim::screenRow(1), "x" + std::string(78, ' ') + "x");
    EXPECT_EQ(Sim::screenRow(2), "m" + std::string(78, 'q') + "j");
    EXPECT_EQ(Sim::screenRow(3), std::string(80, ' '));
    for (int c : {0, 40, 79}) EXPECT_TRUE(ConsoleModel::cell(0, c).attr & ConsoleModel::kLineDrawing);
    // Left just right of the bottom-left corner, shifted back to text.
    EXPECT_EQ(ConsoleModel::cursorRow(), 2);
    EXPECT_EQ(ConsoleModel::cursorCol(), 1);
    EXPECT_EQ(Sim::consoleWritten().back(), '\x0f');
}

TEST_F(ScreenTest, SmallFrameAndSides) {
    ConsoleModel::reset();
    Screen::drawFrame(5, 10, 8, 20);
    Screen::drawSides(9, 10, 20);
    EXPECT_EQ(Sim::screenRow(5).substr(10, 11), "l" + std::string(9, 'q') + "k");
    for (int r : {6, 7, 9}) EXPECT_EQ(Sim::screenRow(r).substr(10, 11), "x" + std::string(9, ' ') + "x") << r;
    EXPECT_EQ(Sim::screenRow(8).substr(10, 11), "m" + std::string(9, 'q') + "j");
}

TEST_F(ScreenTest, MessageIsFramedAndCutAt76) {
    ConsoleModel::reset();
    std::string text;
    for (int i = 0; i < 100; ++i) text += static_cast<char>('A' + i % 26);
    MessageLine::age.store(1234);
    MessageLine::show("%s", text.c_str());
    EXPECT_TRUE(MessageLine::shown);
    EXPECT_EQ(MessageLine::age.load(), 0);
    EXPECT_EQ(Sim::screenRow(0), "l" + std::string(78, 'q') + "k");
    EXPECT_EQ(Sim::screenRow(1), "x  " + text.substr(0, 76) + "x");
    EXPECT_EQ(Sim::screenRow(2), "m" + std::string(78, 'q') + "j");
}

TEST_F(ScreenTest, MessageExpiresAt8000) {
    ShowReceived("\x1b[1;1Hremote top row\x1b[6;1Hrow five");
    MessageLine::show("Screen Cleared");
    // A report stands at least 3 s, whatever its age.
    Sim::advance(3000 / 16 + 1);
    MessageLine::age.store(7999);
    MessageLine::expire();
    EXPECT_TRUE(MessageLine::shown);
    EXPECT_NE(Sim::screenRow(1).find("Screen Cleared"), std::string::npos);
    MessageLine::age.store(8000);
    MessageLine::expire();
    EXPECT_FALSE(MessageLine::shown);
    EXPECT_EQ(Sim::screenRow(0), BufferRowPadded(0));
    EXPECT_EQ(Sim::screenRow(1), std::string(80, ' '));
    EXPECT_EQ(Sim::screenRow(5), BufferRowPadded(5));
    // The console cursor is back on the terminal cursor.
    EXPECT_EQ(ConsoleModel::cursorRow(), ScreenBuffer::row);
    EXPECT_EQ(ConsoleModel::cursorCol(), ScreenBuffer::col);
}

TEST_F(ScreenTest, RepaintWritesTheWholeStatusRowWithoutScrolling) {
    ShowReceived("\x1b[24;1H");
    ScreenBuffer::Cell* cells = ScreenBuffer::rowCells(23);
    for (int c = 0; c < 80; ++c) cells[c] = ScreenBuffer::Cell{static_cast<uint32_t>('0' + c % 10), 0, 0, 0};
    for (int c = 0; c < 80; ++c) ScreenBuffer::rowCells(22)[c] = ScreenBuffer::Cell{'w', 0, 0, 0};
    ConsoleModel::reset();
    Sim::consoleClear();
    ScreenBuffer::repaint(22, 23);
    EXPECT_EQ(Sim::screenRow(22), std::string(80, 'w'));
    // The console waits with the wrap, so the bottom-right cell is safe.
    EXPECT_EQ(Sim::screenRow(23), BufferRowText(23));
    // No erase was needed on the full status row and nothing scrolled.
    EXPECT_EQ(Sim::screenRow(21), std::string(80, ' '));
}

TEST_F(ScreenTest, RepaintErasesShortAndUnwrittenLines) {
    ConsoleModel::reset();
    Screen::moveTo(3, 0);
    for (int i = 0; i < 160; ++i) ConsoleModel::put('#');
    ASSERT_EQ(Sim::screenRow(4), std::string(80, '#'));
    ScreenBuffer::rowCells(3)[0] = ScreenBuffer::Cell{'a', 0, 0, 0};
    ScreenBuffer::rowCells(3)[1] = ScreenBuffer::Cell{0, 0, 0, 0};
    ScreenBuffer::rowCells(4)[1] = ScreenBuffer::Cell{'z', 0, 0, 0};
    ScreenBuffer::markNeverWritten(4);
    ScreenBuffer::repaint(3, 4);
    EXPECT_EQ(Sim::screenRow(3), "a" + std::string(79, ' '));
    EXPECT_EQ(Sim::screenRow(4), std::string(80, ' '));
}

TEST_F(ScreenTest, LineTableSizes) {
    EXPECT_EQ(ScreenBuffer::lines, 500);
    EXPECT_EQ(ScreenBuffer::hidden, 476);
}

TEST_F(ScreenTest, ScrollUpThenInsertLineBringsTheLineBack) {
    ShowReceived("\x1b[1;1Hfirst line\x1b[2;1Hsecond");
    // A full-screen scroll up: the top row joins the hidden lines.
    ShowReceived("\x1b[24;1H\n");
    EXPECT_EQ(BufferRowText(0), "second");
    // Insert line at row 0: the most recent hidden line comes back.
    ShowReceived("\x1b[1;1H\x1b[L");
    EXPECT_EQ(BufferRowText(0), "first line");
    EXPECT_EQ(BufferRowText(1), "second");
}

TEST_F(ScreenTest, TextWrittenIntoALineBroughtBackIsRepainted) {
    // Insert line at row 0 brings back a hidden line that was never written.
    ShowReceived("\x1b[1;1H\x1b[L");
    EXPECT_FALSE(ScreenBuffer::rowWritten(0));
    ShowReceived("\x1b[1;5Habc");
    EXPECT_EQ(BufferRowText(0), "    abc");
    ConsoleModel::reset();
    ScreenBuffer::repaint(0, 0);
    EXPECT_EQ(Sim::screenRow(0).substr(0, 8), "    abc ");
}

TEST_F(ScreenTest, ScrollsRotateOnlyTheirRegion) {
    for (int r = 0; r < 24; ++r) {
        char text[16];
        snprintf(text, sizeof text, "\x1b[%d;1Hrow%d", r + 1, r);
        ShowReceived(text);
    }
    ScreenBuffer::scrollUp(5, 10, 0);
    EXPECT_EQ(BufferRowText(4), "row4");
    EXPECT_EQ(BufferRowText(5), "row6");
    EXPECT_EQ(BufferRowText(9), "row10");
    EXPECT_EQ(BufferRowText(10), "");
    EXPECT_EQ(BufferRowText(11), "row11");
    ScreenBuffer::scrollDown(5, 10);
    EXPECT_EQ(BufferRowText(5), "");
    EXPECT_EQ(BufferRowText(6), "row6");
    EXPECT_EQ(BufferRowText(10), "row10");
    EXPECT_EQ(BufferRowText(11), "row11");
}

TEST_F(ScreenTest, DeleteCharTable) {
    struct Case {
        std::string row;
        int col;
        std::string after;
    };
    const Case cases[] = {
        {"abcdefghijkl", 10, "abcdefghijl"},
        {"abcdefghijkl", 0, "bcdefghijkl"},
        {"abc", 5, "abc"},
        {std::string(80, 'x'), 79, std::string(79, 'x')},
        {std::string(79, 'y') + "z", 0, std::string(78, 'y') + "z"},
    };
    for (const Case& c : cases) {
        ScreenBuffer::Cell* cells = ScreenBuffer::rowCells(7);
        for (int i = 0; i < 80; ++i)
            cells[i] = ScreenBuffer::Cell{i < static_cast<int>(c.row.size()) ? static_cast<uint8_t>(c.row[i]) : 0u, 0, 0, 0};
        ScreenBuffer::deleteChar(7, c.col);
        EXPECT_EQ(BufferRowText(7), c.after) << c.row << " " << c.col;
        EXPECT_EQ(cells[79].ch, 0u);
    }
}

TEST_F(ScreenTest, PadToCursorMakesJumpedOverCellsBlank) {
    ShowReceived("\x1b[3;11HX");
    ConsoleModel::reset();
    ScreenBuffer::repaint(2, 2);
    EXPECT_EQ(BufferRowText(2), std::string(10, ' ') + "X");
    EXPECT_EQ(Sim::screenRow(2), std::string(10, ' ') + "X" + std::string(69, ' '));
    // The walk stops at the first character.
    ShowReceived("\x1b[3;20HY");
    EXPECT_EQ(BufferRowText(2), std::string(10, ' ') + "X" + std::string(8, ' ') + "Y");
}

TEST_F(ScreenTest, ClearResetsCursorAndRegion) {
    ShowReceived("\x1b[6;11r\x1b[3;3Hxyz");
    ScreenBuffer::clear();
    EXPECT_EQ(ScreenBuffer::row, 23);
    EXPECT_EQ(ScreenBuffer::col, 0);
    EXPECT_EQ(Terminal::scrollTop, 0);
    EXPECT_EQ(Terminal::scrollBottom, 23);
    for (int r = 0; r < 24; ++r) EXPECT_EQ(BufferRowText(r), "") << r;
}

TEST_F(ScreenTest, OpenWindowBlanksFramesAndRepaintsBelow) {
    ShowReceived("\x1b[1;1Hcovered\x1b[10;1Hbelow the window");
    Screen::openWindow(0, 6);
    EXPECT_EQ(Sim::screenRow(0), "l" + std::string(78, 'q') + "k");
    EXPECT_EQ(Sim::screenRow(3), "x" + std::string(78, ' ') + "x");
    EXPECT_EQ(Sim::screenRow(6), "m" + std::string(78, 'q') + "j");
    EXPECT_EQ(Sim::screenRow(9), BufferRowPadded(9));
    Screen::scrollWindow(1, 5);
    EXPECT_EQ(Sim::screenRow(5), "x" + std::string(78, ' ') + "x");
    EXPECT_EQ(Sim::screenRow(6), "m" + std::string(78, 'q') + "j");
}

}  // namespace
