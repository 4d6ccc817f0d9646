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
    Sim::setTerminalName("vt220");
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

// The keys follow the terminfo entry of the TERM the remote was given:
// xterm's Home and End go by the cursor-key mode, the Linux console's F1 to
// F5 are ESC [ [ A to E; the rest, and the modified keys, are alike.
TEST_F(KeySequenceTest, KeysFollowTheTerm) {
    struct Case {
        const char* term;
        uint8_t scan;
        const char* normal;
        const char* application;
    };
    const Case cases[] = {
        {"xterm-256color", kScanHome, "\x1b[H", "\x1bOH"},
        {"xterm-256color", kScanEnd, "\x1b[F", "\x1bOF"},
        {"xterm", kScanUp, "\x1b[A", "\x1bOA"},
        {"xterm-256color", kScanPageUp, "\x1b[5~", "\x1b[5~"},
        {"xterm-256color", kScanPageDown, "\x1b[6~", "\x1b[6~"},
        {"xterm-256color", kScanInsert, "\x1b[2~", "\x1b[2~"},
        {"xterm-256color", kScanDelete, "\x1b[3~", "\x1b[3~"},
        {"xterm-256color", kScanF1, "\x1bOP", "\x1bOP"},
        {"xterm-256color", kScanF1 + 4, "\x1b[15~", "\x1b[15~"},
        {"xterm-256color", kScanF12, "\x1b[24~", "\x1b[24~"},
        {"linux", kScanHome, "\x1b[1~", "\x1b[1~"},
        {"linux", kScanEnd, "\x1b[4~", "\x1b[4~"},
        {"linux", kScanF1, "\x1b[[A", "\x1b[[A"},
        {"linux", kScanF1 + 4, "\x1b[[E", "\x1b[[E"},
        {"linux", kScanF1 + 5, "\x1b[17~", "\x1b[17~"},
        {"screen", kScanHome, "\x1b[1~", "\x1b[1~"},
        {"screen", kScanF1 + 4, "\x1b[15~", "\x1b[15~"},
        // Shift, Ctrl and Alt with the function keys, as xterm sends them.
        {"xterm-256color", kScanShiftF1, "\x1b[1;2P", "\x1b[1;2P"},
        {"xterm-256color", kScanCtrlF1 + 3, "\x1b[1;5S", "\x1b[1;5S"},
        {"xterm-256color", kScanShiftF1 + 4, "\x1b[15;2~", "\x1b[15;2~"},
        {"xterm-256color", kScanCtrlF1 + 9, "\x1b[21;5~", "\x1b[21;5~"},
        {"xterm-256color", kScanAltF1 + 1, "\x1b[1;3Q", "\x1b[1;3Q"},
        {"xterm-256color", kScanShiftF11, "\x1b[23;2~", "\x1b[23;2~"},
        {"xterm-256color", kScanCtrlF12, "\x1b[24;5~", "\x1b[24;5~"},
        {"xterm-256color", kScanAltF12, "\x1b[24;3~", "\x1b[24;3~"},
        {"linux", kScanShiftF1 + 5, "\x1b[17;2~", "\x1b[17;2~"},
    };
    Settings.terminalType = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + std::to_string(c.scan));
        Sim::setTerminalName(c.term);
        Terminal::reset();
        EXPECT_EQ(typed(c.scan), c.normal);
        ShowReceived("\x1b[?1h");
        EXPECT_EQ(typed(c.scan), c.application);
    }
    Sim::setTerminalName("xterm-256color");
}

// In VT52 mode the arrows and PF1 to PF4 are ESC and a letter, whatever the
// cursor-key mode, and the keypad in application mode ESC ? and its letter;
// ESC < gives the ANSI keys back.
TEST_F(KeySequenceTest, Vt52Keys) {
    Settings.terminalType = 2;
    Terminal::reset();
    ShowReceived("\x1b[?1h\x1b[?2l");
    EXPECT_TRUE(Terminal::vt52);
    const std::pair<uint8_t, const char*> keys[] = {{kScanUp, "\x1b" "A"}, {kScanDown, "\x1b" "B"},
                                                    {kScanRight, "\x1b" "C"}, {kScanLeft, "\x1b" "D"},
                                                    {kScanF1, "\x1bP"}, {kScanF1 + 3, "\x1bS"}};
    for (const auto& [scan, bytes] : keys) EXPECT_EQ(typed(scan), bytes) << static_cast<int>(scan);
    ShowReceived("\x1b=");
    Sim::pushKeypad('\r');
    Sim::pushKeypad('7');
    RunUntilQuiet();
    EXPECT_EQ(Sim::lineTake(), "\x1b?M\x1b?w");
    ShowReceived("\x1b<");
    EXPECT_FALSE(Terminal::vt52);
    EXPECT_EQ(typed(kScanUp), "\x1bOA");
    Sim::pushKeypad('\r');
    RunUntilQuiet();
    EXPECT_EQ(Sim::lineTake(), "\x1bOM");
}

// Return and the keypad's Enter in numeric mode send CR, or CR LF while
// the remote has new line mode set.
TEST_F(KeySequenceTest, ReturnInNewLineMode) {
    Settings.terminalType = 2;
    Terminal::reset();
    struct Case {
        const char* modes;
        bool keypad;
        const char* sent;
    };
    const Case cases[] = {{"", false, "\r"}, {"", true, "\r"}, {"\x1b[20h", false, "\r\n"},
                          {"\x1b[20h", true, "\r\n"}, {"\x1b[20h\x1b[20l", false, "\r"}};
    for (const Case& c : cases) {
        Terminal::reset();
        ShowReceived(c.modes);
        if (c.keypad) Sim::pushKeypad('\r');
        else Sim::pushKeys("\r");
        RunUntilQuiet();
        EXPECT_EQ(Sim::lineTake(), c.sent) << c.modes << (c.keypad ? " keypad" : "");
    }
}

}  // namespace
