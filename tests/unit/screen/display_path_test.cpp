// The four terminal types and Monitor's renderings through Terminal::show.
#include <gtest/gtest.h>

#include <string>

#include "capture/capture.h"
#include "core/settings.h"
#include "platform/console_model.h"
#include "platform/platform.h"
#include "platform/unicode.h"
#include "platform/sim/sim.h"
#include "support/program.h"
#include "screen/screen.h"
#include "screen/terminal.h"

namespace {

class DisplayPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        StartProgram();
        TakeBannerAway();
    }
};

TEST_F(DisplayPathTest, RenderingsByType) {
    struct Case {
        uint16_t type;
        std::string bytes;
        std::string row23;  // ScreenBuffer text of the status row
        int col;
    };
    const Case cases[] = {
        {3, "\x1b[A", "<27>[A", 6},
        {3, "\x9b", "<~27>", 5},
        {3, "\xe9", "~i", 2},
        {3, "\t", "<09>", 4},
        {3, std::string(1, '\0'), "<00>", 4},
        {3, "\x8d", "<~13>", 5},
        {3, "\x7f\xff", "\x7f~\x7f", 3},
        {3, "ab\rX", "Xb", 1},
        {3, "\x01\x1f", "<01><31>", 8},
        {1, "a\x0e" "b\x05" "c\x7f", "abc\x7f", 4},
        {1, "a\x1b[5;5Hb", "a[5;5Hb", 7},
        {0, "a\x1b[5;5Hb", "a[5;5Hb", 7},
        {7, "a\x1b[5;5Hb", "a[5;5Hb", 7},
        {0, "x\x18y", "xy", 2},
        {2, "x\x18y", "xy", 2},
        {2, "a\x1b[5;5Hb", "a", 1},  // VT102 moves the cursor instead
        {0, "a\tb", "a       b", 9},
        {7, "a\bc", "c", 1},
    };
    for (const Case& c : cases) {
        Settings.terminalType = c.type;
        ScreenBuffer::reset();
        ShowReceived(c.bytes);
        EXPECT_EQ(BufferRowText(23), c.row23) << "type " << c.type << " " << c.row23;
        if (c.type != 2) {
            EXPECT_EQ(ScreenBuffer::col, c.col) << "type " << c.type << " " << c.row23;
        }
    }
}

TEST_F(DisplayPathTest, MonitorLineFeedMovesTheCursor) {
    Settings.terminalType = 3;
    ScreenBuffer::reset();
    ShowReceived("a\nb");
    EXPECT_EQ(BufferRowText(22), "a");
    EXPECT_EQ(BufferRowText(23), " b");
}

TEST_F(DisplayPathTest, ControlBytesReachingTheConsole) {
    struct Case {
        uint16_t type;
        uint8_t byte;
        bool reaches;
    };
    const Case cases[] = {
        // VT102 carries out SO itself, per cell, and shows ENQ as nothing.
        {0, 14, true},  {1, 14, false}, {2, 14, false}, {1, 5, false}, {0, 5, true}, {2, 5, false},
        {1, 27, true},  {0, 27, true},  {2, 27, false}, {1, 24, true}, {2, 24, false},
        {7, 14, true},  {3, 14, false}, {0, 0, false},  {1, 0, false},
    };
    for (const Case& c : cases) {
        Settings.terminalType = c.type;
        ScreenBuffer::reset();
        Terminal::state = 0;
        Sim::consoleClear();
        Terminal::show(c.byte);
        bool reached = Sim::consoleWritten().find(static_cast<char>(c.byte)) != std::string::npos;
        EXPECT_EQ(reached, c.reaches) << "type " << c.type << " byte " << int(c.byte);
        // Control bytes are never stored in the copy.
        EXPECT_EQ(ScreenBuffer::rowCells(23)[0].ch, c.type == 3 ? static_cast<uint32_t>('<') : 0u);
        Settings.terminalType = 0;
        Terminal::state = 0;
        Terminal::show(15);  // back to the normal character set on the console
    }
}

TEST_F(DisplayPathTest, FilterStillRingsTheBell) {
    Settings.terminalType = 1;
    unsigned long bells = ConsoleModel::bellCount();
    ShowReceived("\a");
    EXPECT_EQ(ConsoleModel::bellCount(), bells + 1);
}

TEST_F(DisplayPathTest, CaptureGetsTheRenderedCharacters) {
    Settings.terminalType = 3;
    Capturing = true;
    CaptureBuffer::fill = 0;
    ShowReceived("\x01" "A\x9b");
    Capturing = false;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(CaptureBuffer::data), CaptureBuffer::fill), "<01>A<~27>");
}

TEST_F(DisplayPathTest, CaptureOffCapturesNothing) {
    Capturing = false;
    CaptureBuffer::fill = 0;
    ShowReceived("hello");
    EXPECT_EQ(CaptureBuffer::fill, 0u);
}

TEST_F(DisplayPathTest, ChangingTypeKeepsTheParserState) {
    Settings.terminalType = 2;
    ScreenBuffer::reset();
    ShowReceived("\x1b[5;");
    Settings.terminalType = 0;
    ShowReceived("9H");
    EXPECT_EQ(ScreenBuffer::row, 4);
    EXPECT_EQ(ScreenBuffer::col, 8);
}

// In UTF-8, U+0080-U+009F are C1 controls, never characters: the VT102
// type acts on them as a VT220 does on their 7-bit forms, the plain types
// drop them, and none reaches the copy or the console as a cell.
TEST_F(DisplayPathTest, C1ControlsInUtf8) {
    struct Case {
        uint16_t type;
        std::string bytes;
        std::string row22;
        std::string row23;
        int col;
    };
    const Case cases[] = {
        {2, "A\xc2\x9b" "2JB", "", " B", 2},                         // CSI: the screen cleared
        {2, "A\xc2\x9d" "0;TITLE\x07" "C", "", "AC", 2},             // OSC ended by BEL
        {2, "A\xc2\x9d" "2;T\xc3\xa9\xc2\x9c" "C", "", "AC", 2},   // OSC ended by the C1 ST
        {2, "A\xc2\x90q\x1b\\C", "", "AC", 2},                      // DCS
        {2, "x\xc2\x85y", "x", "y", 1},                             // NEL
        {2, "x\xc2\x84y", "x", " y", 2},                            // IND
        {2, "\xc2\xa0\xc3\xa9", "", "\xc2\xa0\xc3\xa9", 2},         // U+00A0 and up are characters
        {0, "A\xc2\x9b" "2JB", "", "A2JB", 4},
        {1, "A\xc2\x9d" "0;T\x07" "C", "", "A0;TC", 5},
    };
    for (const Case& c : cases) {
        Sim::setCharacterSet(Platform::kUtf8);
        Settings.terminalType = c.type;
        ScreenBuffer::reset();
        ConsoleModel::reset();
        ShowReceived(c.bytes);
        EXPECT_EQ(BufferRowText(22), c.row22) << c.bytes;
        EXPECT_EQ(BufferRowText(23), c.row23) << c.bytes;
        EXPECT_EQ(ScreenBuffer::col, c.col) << c.bytes;
        for (int r = 0; r < 24; ++r) {
            for (int col = 0; col < 80; ++col) {
                const uint32_t ch = ConsoleModel::cell(r, col).ch;
                EXPECT_FALSE(ch >= 0x80 && ch < 0xA0) << c.bytes << ": console cell " << r << "," << col;
                const uint32_t copy = ScreenBuffer::rowCells(r)[col].ch;
                EXPECT_FALSE(copy >= 0x80 && copy < 0xA0) << c.bytes << ": copy cell " << r << "," << col;
            }
        }
    }
    Sim::setCharacterSet(Platform::kLatin1);
}

// OSC 0 and 2 from the remote set the window title: printable characters
// only, cut to 120, whatever ends the string; OSC 1 (the icon), an abandoned
// string and titles turned off set none.
TEST_F(DisplayPathTest, TheRemotesTitleReachesTheConsolePrintableOnly) {
    struct Case {
        int set;
        bool pass;
        std::string bytes;
        std::string title;  // "-" none set
    };
    const std::string longTitle(130, 't');
    const Case cases[] = {
        {Platform::kUtf8, true, "\x1b]0;my title\x07", "my title"},
        {Platform::kUtf8, true, "\x1b]2;ST\x1b\\", "ST"},
        {Platform::kUtf8, true, "\x1b]2;C1 ST\xc2\x9c", "C1 ST"},
        {Platform::kUtf8, true, "\xc2\x9d" "2;by C1\x07", "by C1"},
        {Platform::kUtf8, true, "\x1b]2;a\x01\x08\x7f\xc2\x9b" "b\xe2\x9c\x93\x07", "ab\xe2\x9c\x93"},
        {Platform::kLatin1, true, "\x1b]2;caf\xe9\x85!\x07", "caf\xe9!"},
        {Platform::kUtf8, true, "\x1b]2;" + longTitle + "\x07", std::string(120, 't')},
        {Platform::kUtf8, true, "\x1b]1;icon\x07", "-"},
        {Platform::kUtf8, true, "\x1b]2;gone\x18", "-"},
        {Platform::kUtf8, false, "\x1b]2;not passed\x07", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Sim::setCharacterSet(c.set);
        Terminal::passTitles = c.pass;
        ScreenBuffer::reset();
        const unsigned long before = ConsoleModel::titleVersion();
        ShowReceived(c.bytes);
        ShowReceived("x");  // what follows is text again
        EXPECT_EQ(BufferRowText(23).back(), 'x');
        if (c.title == "-") {
            EXPECT_EQ(ConsoleModel::titleVersion(), before);
            continue;
        }
        ASSERT_EQ(ConsoleModel::titleVersion(), before + 1);
        int length = 0;
        const uint32_t* title = ConsoleModel::title(&length);
        std::string shown;
        for (int i = 0; i < length; ++i) {
            char bytes[4];
            if (c.set == Platform::kUtf8) shown.append(bytes, Utf8::encode(title[i], bytes));
            else shown += static_cast<char>(title[i]);
        }
        EXPECT_EQ(shown, c.title);
    }
    Terminal::passTitles = true;
    Sim::setCharacterSet(Platform::kLatin1);
}

}  // namespace
