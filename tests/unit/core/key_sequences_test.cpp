// Extended keys typed in the terminal loop, to the bytes on the line, by
// terminal type and the remote's cursor-key mode.
#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "core/terminal_loop.h"
#include "platform/keys.h"
#include "platform/sim/sim.h"
#include "screen/screen.h"
#include "screen/terminal.h"
#include "support/program.h"

namespace {

using namespace Keys;

class KeySequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        StartProgram();
        Sim::lineTake();
    }
    static std::string typed(uint8_t scan) {
        Sim::pushExtended(scan);
        RunUntilQuiet();
        return Sim::lineTake();
    }
};

TEST_F(KeySequenceTest, EachKeyInEachCursorModeAndTerminalType) {
    struct Case {
        uint8_t scan;
        const char* vt;           // VT102, cursor keys in normal mode
        const char* application;  // VT102 after ESC [ ? 1 h
    };
    const Case cases[] = {
        {kScanUp, "\x1b[A", "\x1bOA"},         {kScanDown, "\x1b[B", "\x1bOB"},
        {kScanRight, "\x1b[C", "\x1bOC"},      {kScanLeft, "\x1b[D", "\x1bOD"},
        {kScanHome, "\x1b[1~", "\x1b[1~"},     {kScanEnd, "\x1b[4~", "\x1b[4~"},
        {kScanInsert, "\x1b[2~", "\x1b[2~"},   {kScanDelete, "\x1b[3~", "\x1b[3~"},
        {kScanPageUp, "\x1b[5~", "\x1b[5~"},   {kScanPageDown, "\x1b[6~", "\x1b[6~"},
        {kScanF1, "\x1bOP", "\x1bOP"},         {kScanF1 + 3, "\x1bOS", "\x1bOS"},
        {kScanF1 + 4, "\x1b[15~", "\x1b[15~"}, {kScanF1 + 5, "\x1b[17~", "\x1b[17~"},
        {kScanF10, "\x1b[21~", "\x1b[21~"},    {kScanF11, "\x1b[23~", "\x1b[23~"},
        {kScanF12, "\x1b[24~", "\x1b[24~"},
        {kScanCtrlRight, "\x1b[1;5C", "\x1b[1;5C"}, {kScanCtrlLeft, "\x1b[1;5D", "\x1b[1;5D"},
        {kScanCtrlUp, "\x1b[1;5A", "\x1b[1;5A"},    {kScanShiftUp, "\x1b[1;2A", "\x1b[1;2A"},
        {kScanShiftLeft, "\x1b[1;2D", "\x1b[1;2D"}, {kScanAltDown, "\x1b[1;3B", "\x1b[1;3B"},
        {kScanCtrlHome, "\x1b[1;5H", "\x1b[1;5H"},  {kScanCtrlPageDown, "\x1b[6;5~", "\x1b[6;5~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.scan));
        Settings.terminalType = 2;
        Terminal::reset();
        EXPECT_EQ(typed(c.scan), c.vt);
        ShowReceived("\x1b[?1h");
        EXPECT_EQ(typed(c.scan), c.application);
        ShowReceived("\x1b[?1l");
        EXPECT_EQ(typed(c.scan), c.vt);
        // None, Filter and Monitor keep the PC's code + 128.
        for (uint16_t type : {0, 1, 3}) {
            Settings.terminalType = type;
            EXPECT_EQ(typed(c.scan), std::string(1, static_cast<char>(c.scan | 0x80))) << type;
        }
    }
}

// The keypad sends its characters, or ESC O and a letter once the remote
// put it in application mode (ESC =) in a VT type; at a prompt its digits
// are digits.
TEST_F(KeySequenceTest, TheKeypadInEachMode) {
    struct Case {
        uint8_t ch;
        const char* application;
    };
    const Case cases[] = {{'0', "\x1bOp"}, {'5', "\x1bOu"}, {'9', "\x1bOy"}, {'-', "\x1bOm"},
                          {'.', "\x1bOn"}, {'\r', "\x1bOM"}, {'+', "\x1bOk"}, {'/', "\x1bOo"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ch));
        for (uint16_t type : {0, 1, 2, 3}) {
            Settings.terminalType = type;
            for (const char* mode : {"\x1b>", "\x1b="}) {
                ShowReceived(mode);
                Sim::pushKeypad(c.ch);
                RunUntilQuiet();
                bool application = type == 2 && mode[1] == '=';
                EXPECT_EQ(Sim::lineTake(), application ? std::string(c.application)
                                                       : std::string(1, static_cast<char>(c.ch)))
                    << type << " " << mode + 1;
            }
        }
    }
    // A keypad digit at the baud prompt is a digit.
    Settings.terminalType = 2;
    ShowReceived("\x1b=");
    Sim::pushKeys("\x1b" "b");
    for (char c : std::string("1200")) Sim::pushKeypad(c);
    Sim::pushKeys("\r");
    RunUntilQuiet();
    EXPECT_EQ(Settings.baud, 1200);
    EXPECT_EQ(Sim::lineTake(), "");
}

TEST_F(KeySequenceTest, CtrlSpaceAndTheEscapePrefix) {
    Settings.terminalType = 2;
    EXPECT_EQ(typed(kScanCtrlSpace), std::string(1, '\0'));
    Settings.terminalType = 0;
    EXPECT_EQ(typed(kScanCtrlSpace), "\x83");
    // Alt+b as the decoder delivers it: ESC goes to the line, in every type,
    // and the prompt does not open.
    for (uint16_t type : {0, 1, 2, 3}) {
        Settings.terminalType = type;
        Sim::pushExtended(kScanEscapePrefix);
        Sim::pushKeys("b");
        RunUntilQuiet();
        EXPECT_EQ(Sim::lineTake(), "\x1b" "b") << type;
    }
    EXPECT_EQ(Sim::screenText().find("Command"), std::string::npos);
}

// Parity, half duplex and line feeds apply to each byte of a sequence as to
// a typed key; the echo shows what the remote would see.
TEST_F(KeySequenceTest, SequencesGoOutAsTypedBytes) {
    Settings.terminalType = 2;
    Settings.parity = 4;  // mark
    EXPECT_EQ(typed(kScanUp), "\x9b\xdb\xc1");
    Settings.parity = 0;
    Settings.halfDuplex = 1;
    ShowReceived("\x1b[5;5H");
    EXPECT_EQ(typed(kScanUp), "\x1b[A");
    EXPECT_EQ(ScreenBuffer::row, 3);
}

// In a prompt the keys keep their PC codes: an arrow beeps at the answer
// line and is not sent.
TEST_F(KeySequenceTest, PromptsGetThePcCodes) {
    Sim::consoleClear();
    Sim::pushKeys("\x1b" "b");
    Sim::pushExtended(kScanUp);
    Sim::pushKeys("\r");
    RunUntilQuiet();
    EXPECT_EQ(Sim::lineTake(), "");
    EXPECT_NE(Sim::consoleWritten().find('\a'), std::string::npos);
}

}  // namespace
