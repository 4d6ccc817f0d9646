// Shared set-up for the command menu tests: the program brought up on the
// simulated platform, a remote screen to cover, and views of what is shown.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "platform/console_model.h"
#include "platform/sim/sim.h"
#include "screen/screen.h"
#include "screen/terminal.h"
#include "support/program.h"

namespace commands_test {

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        // A script that runs out of keys would wait for ever; fail fast instead.
        Sim::setTickLimit(200000);
        StartProgram();
        Sim::consoleClear();
        bellsAtStart = ConsoleModel::bellCount();
    }

    unsigned long Bells() const { return ConsoleModel::bellCount() - bellsAtStart; }

    unsigned long bellsAtStart = 0;
};

// What the console shows from column col of a row, count characters.
inline std::string ScreenAt(int row, int col, size_t count) {
    return Sim::screenRow(row).substr(col, count);
}

// The remote writes a distinct line on every row, as a host would, and
// leaves its cursor at row 11, column 19.
inline void FillRemoteScreen() {
    ShowReceived("\x1b[H\x1b[2J");
    for (int row = 0; row < Settings.rows; ++row) {
        std::string line = "remote row " + std::to_string(row) + " ";
        line += std::string(40 + row, static_cast<char>('a' + row % 26));
        ShowReceived(line);
        if (row < Settings.rows - 1) ShowReceived("\r\n");
    }
    ShowReceived("\x1b[12;20H");
}

// Rows first..last of the console hold exactly the copy of the remote screen.
inline ::testing::AssertionResult ScreenMatchesBuffer(int first, int last) {
    for (int row = first; row <= last; ++row) {
        std::string shown = Sim::screenRow(row);
        std::string copy = BufferRowPadded(row);
        // The bottom-right cell is never repainted.
        if (row == Settings.statusRow) {
            shown.pop_back();
            copy.pop_back();
        }
        if (shown != copy) {
            return ::testing::AssertionFailure() << "row " << row << " shows\n[" << shown
                                                 << "]\nexpected\n[" << copy << "]";
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace commands_test
