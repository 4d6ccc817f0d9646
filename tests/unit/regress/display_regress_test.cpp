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
        ExpectConsoleShowsBuffer("type " + std::to_string(c.type));
    }
}

}  // namespace
