// Inputs the display fuzz target found: after them a full repaint must make
// the console show exactly the ScreenBuffer, with both cursors together.
#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "platform/console_model.h"
#include "platform/sim/sim.h"
#include "screen/screen.h"
#include "support/program.h"

namespace {

// Every row after a full repaint, the last cell of the status row aside,
// and the cursor.
void ExpectConsoleShowsBuffer(const std::string& what) {
    ScreenBuffer::repaint(0, Settings.statusRow);
    for (int r = 0; r <= Settings.statusRow; ++r) {
        std::string shown = Sim::screenRow(r);
        std::string copy = BufferRowPadded(r);
        if (r == Settings.statusRow) {
            shown.pop_back();
            copy.pop_back();
        }
        EXPECT_EQ(shown, copy) << what << ", row " << r;
    }
    EXPECT_EQ(ConsoleModel::cursorRow(), ScreenBuffer::row) << what;
    EXPECT_EQ(ConsoleModel::cursorCol(), ScreenBuffer::col) << what;
}

// With None and Filter the remote's sequences reach the console: a
// scrolling region or origin mode set there must not move the program's
// own drawing.
TEST(DisplayRegress, RemoteConsoleModesDoNotMoveTheRepaint) {
    const std::string origin = "\x1b[2rh\x1b[?6h";
    // A region ending at row 20, then text and form feeds.
    const std::string region =
        "\tl\x1b[;20r[`\t\t\t;1inele;\t;1ine;e;\t;1inele;\f\n\f";
    for (const std::string& bytes : {origin, region}) {
        for (uint16_t type : {0, 1, 7}) {
            Sim::reset();
            StartProgram();
            Settings.terminalType = type;
            ScreenBuffer::reset();
            ShowReceived(bytes);
            ExpectConsoleShowsBuffer("type " + std::to_string(type) + ", " +
                                     (bytes == origin ? "origin mode" : "region"));
        }
    }
}

TEST(DisplayRegress, DelIsACharacterOnTheConsoleAsInTheBuffer) {
    struct Case {
        uint16_t type;
        std::string bytes;
    };
    // DEL is written at the cursor like any byte from 32 up (Monitor turns
    // 0xFF into "~" and DEL); the console has to show a cell for it too.
    const Case cases[] = {
        {3, "\xbf\xff\x07"},
        {3, "\xff\x07" "2"},
        {0, "a\x7f" "b"},
        {2, "a\x7f" "b"},
    };
    for (const Case& c : cases) {
        Sim::reset();
        StartProgram();
        Settings.terminalType = c.type;
        ScreenBuffer::reset();
        ShowReceived(c.bytes);
        ScreenBuffer::repaint(0, Settings.statusRow);
        std::string shown = Sim::screenRow(Settings.statusRow);
        std::string copy = BufferRowPadded(Settings.statusRow);
        shown.pop_back();
        copy.pop_back();
        EXPECT_EQ(shown, copy) << "type " << c.type;
        EXPECT_EQ(ConsoleModel::cursorCol(), ScreenBuffer::col) << "type " << c.type;
    }
}

}  // namespace
