// The settings commands: the one-key loops, the baud question, the value
// texts, the command-key display and the stored baud codes.
#include <cstring>
#include <string>

#include "command_test_support.h"
#include "commands/settings_commands.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "ui/prompts.h"

using commands_test::CommandTest;
using commands_test::ScreenAt;

namespace {

uint16_t* Field(char name) {
    switch (name) {
        case 'p': return &Settings.parity;
        case 'n': return &Settings.transferMode;
        case 'c': return &Settings.useCrc;
        case 'l': return &Settings.linefeeds;
        case 'd': return &Settings.halfDuplex;
        default: return &Settings.terminalType;
    }
}

struct OneKeyCase {
    const char* name;
    void (*command)();
    char field;        // see Field
    uint16_t before;
    std::string keys;  // the leaving key last; anything after it must stay unread
    uint16_t after;
    unsigned long bells;
    std::string finalText;  // row 1 from column 3 once the loop has left
};

void PrintTo(const OneKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class OneKeyTest : public CommandTest, public ::testing::WithParamInterface<OneKeyCase> {};

TEST_P(OneKeyTest, KeysGiveValueBellsAndFinalText) {
    const OneKeyCase& c = GetParam();
    *Field(c.field) = c.before;
    Sim::pushKeys(c.keys + "!");
    c.command();
    EXPECT_EQ(*Field(c.field), c.after);
    EXPECT_EQ(Bells(), c.bells);
    // The leaving key ends the loop; the key after it is still waiting.
    ASSERT_TRUE(Sim::keysPending());
    EXPECT_EQ(Console::readKey(), '!');
    EXPECT_EQ(ScreenAt(1, 3, 76), c.finalText + std::string(76 - c.finalText.size(), ' '));
    EXPECT_EQ(ConsoleModel::cell(1, 79).ch, 'x');
}

const OneKeyCase kOneKeyCases[] = {
    // transfer mode: c toggles the check, letters pick the mode, ESC (command key) leaves
    {"ModeSolvar", SetTransferMode, 'n', 3, "s\r", 1, 0, "SOLVAR - CRC   "},
    {"ModeModem7Upper", SetTransferMode, 'n', 1, "M\r", 2, 0, "MODEM7 - CRC   "},
    {"ModeXmodem", SetTransferMode, 'n', 1, "x\x1b", 3, 0, "XMODEM - CRC   "},
    {"ModeAscii", SetTransferMode, 'n', 1, "a\r", 4, 0, "ASCII          "},
    {"ModeKermit", SetTransferMode, 'n', 1, "k\r", 5, 0, "KERMIT         "},
    {"ModeTBeeps", SetTransferMode, 'n', 3, "t\r", 3, 1, "XMODEM - CRC   "},
    {"ModeBlankSilent", SetTransferMode, 'n', 3, "  \r", 3, 0, "XMODEM - CRC   "},
    {"ModeLastChoiceStays", SetTransferMode, 'n', 1, "kxa\x1b", 4, 0, "ASCII          "},
    {"CrcToggles", SetTransferMode, 'c', 1, "c\r", 0, 0, "SOLVAR - CHKSUM"},
    {"CrcTwiceRestores", SetTransferMode, 'c', 1, "cC\r", 1, 0, "SOLVAR - CRC   "},
    {"ModeControlKeyBeeps", SetTransferMode, 'n', 1, "\x18k\r", 5, 1, "KERMIT         "},
    {"ModeYmodem", SetTransferMode, 'n', 3, "Y\r", 6, 0, "YMODEM - CRC   "},
    {"ModeZmodem", SetTransferMode, 'n', 3, "z\x1b", 7, 0, "ZMODEM - CRC-32"},
    // parity: blank beeps, ESC (cancel key) leaves
    {"ParityEven", SetParity, 'p', 0, "e\r", 2, 0, "Even Parity"},
    {"ParityOddThenEsc", SetParity, 'p', 0, "o\x1b", 1, 0, "Odd Parity "},
    {"ParityZeroUpper", SetParity, 'p', 0, "Z\r", 3, 0, "Zero Parity"},
    {"ParityMark", SetParity, 'p', 2, "m\r", 4, 0, "Mark Parity"},
    {"ParityNone", SetParity, 'p', 4, "n\r", 0, 0, "No Parity  "},
    {"ParityBlankBeeps", SetParity, 'p', 0, " \r", 0, 1, "No Parity  "},
    {"ParityOtherBeeps", SetParity, 'p', 0, "qx\r", 0, 2, "No Parity  "},
    // line feeds
    {"LinefeedsEnable", SetLinefeeds, 'l', 0, "e\r", 1, 0, "Linefeeds  Enabled"},
    {"LinefeedsDisableEsc", SetLinefeeds, 'l', 1, "D\x1b", 0, 0, "Linefeeds Disabled"},
    {"LinefeedsBlankSilent", SetLinefeeds, 'l', 0, " \r", 0, 0, "Linefeeds Disabled"},
    {"LinefeedsOtherBeeps", SetLinefeeds, 'l', 0, "y\r", 0, 1, "Linefeeds Disabled"},
    // duplex
    {"DuplexHalf", SetDuplex, 'd', 0, "h\r", 1, 0, "Half Duplex"},
    {"DuplexFullEsc", SetDuplex, 'd', 1, "f\x1b", 0, 0, "Full Duplex"},
    {"DuplexBlankSilent", SetDuplex, 'd', 0, " h \r", 1, 0, "Half Duplex"},
    {"DuplexOtherBeeps", SetDuplex, 'd', 0, "1\r", 0, 1, "Full Duplex"},
    // terminal type
    {"TerminalMonitor", SetTerminalType, 't', 2, "m\r", 3, 0, "Terminal Type is Monitor"},
    {"TerminalNone", SetTerminalType, 't', 2, "N\x1b", 0, 0, "Terminal Type is None   "},
    {"TerminalFilter", SetTerminalType, 't', 2, "f\r", 1, 0, "Terminal Type is Filter "},
    {"TerminalVt102", SetTerminalType, 't', 0, "v\r", 2, 0, "Terminal Type is VT102  "},
    {"TerminalBlankSilent", SetTerminalType, 't', 2, " \r", 2, 0, "Terminal Type is VT102  "},
    {"TerminalOtherBeeps", SetTerminalType, 't', 2, "x\r", 2, 1, "Terminal Type is VT102  "},
};

INSTANTIATE_TEST_SUITE_P(Loops, OneKeyTest, ::testing::ValuesIn(kOneKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, LeavingRedrawsTheSideBordersAsLineDrawing) {
    Screen::moveTo(1, 0);
    Console::print(std::string(80, '#').c_str());
    Sim::pushKey('\r');
    SetDuplex();
    for (int col : {0, 79}) {
        EXPECT_EQ(ConsoleModel::cell(1, col).ch, 'x') << col;
        EXPECT_TRUE(ConsoleModel::cell(1, col).attr & ConsoleModel::kLineDrawing) << col;
    }
}

TEST_F(CommandTest, TransferModeShowsEachNewValueAtOnce) {
    Settings.transferMode = 1;
    Settings.useCrc = 1;
    Sim::pushKeys("cck\r");
    SetTransferMode();
    const std::string choices = ":  A)scii S)olvar M)odem7 X)modem K)ermit  C)hksum/CRC : ";
    const std::string& out = Sim::consoleWritten();
    size_t p1 = out.find("SOLVAR - CRC   " + choices);
    size_t p2 = out.find("SOLVAR - CHKSUM" + choices, p1);
    size_t p3 = out.find("SOLVAR - CRC   " + choices, p2);
    size_t p4 = out.find("KERMIT         " + choices, p3);
    EXPECT_NE(p1, std::string::npos);
    EXPECT_NE(p2, std::string::npos);
    EXPECT_NE(p3, std::string::npos);
    EXPECT_NE(p4, std::string::npos);
    EXPECT_EQ(Settings.useCrc, 1);
}

// 1 flips the 1K block choice; it shows with the CRC check only.
TEST_F(CommandTest, TransferModeOneFlipsLongBlocks) {
    Settings.transferMode = 3;
    Settings.useCrc = 1;
    Settings.use1K = 0;
    Sim::pushKeys("1c\r");
    SetTransferMode();
    const std::string& out = Sim::consoleWritten();
    const size_t on = out.find("XMODEM - CRC 1K");
    EXPECT_NE(on, std::string::npos);
    EXPECT_NE(out.find("XMODEM - CHKSUM", on), std::string::npos);
    EXPECT_EQ(Settings.use1K, 1);
    EXPECT_EQ(Settings.useCrc, 0);
}

// g flips YMODEM-g receives; the value names it in YMODEM only, and the
// other modes show as before.
TEST_F(CommandTest, TransferModeGFlipsYmodemStreaming) {
    Settings.transferMode = 6;
    Settings.useCrc = 1;
    Settings.use1K = 0;
    Settings.ymodemStreaming = 0;
    Sim::pushKeys("g1x\r");
    SetTransferMode();
    const std::string& out = Sim::consoleWritten();
    const size_t on = out.find("YMODEM - G     ");
    EXPECT_NE(on, std::string::npos);
    const size_t both = out.find("YMODEM - G 1K  ", on);
    EXPECT_NE(both, std::string::npos);
    EXPECT_NE(out.find("XMODEM - CRC 1K", both), std::string::npos);
    EXPECT_EQ(Settings.ymodemStreaming, 1);
    Settings.ymodemStreaming = 0;
    Settings.use1K = 0;
}

// Which key leaves depends on the command: the command key for the mode, line
// feeds and duplex, the cancel key for parity and terminal type.
struct LeaveCase {
    const char* name;
    void (*command)();
    bool leavesOnCommandKey;
};

void PrintTo(const LeaveCase& c, std::ostream* os) {
    *os << c.name;
}

class LeaveKeyTest : public CommandTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveKeyTest, CommandKeyOrCancelKey) {
    const LeaveCase& c = GetParam();
    Settings.commandKey = 1;  // Ctrl-A
    Settings.cancelKey = 27;
    Sim::pushKeys(c.leavesOnCommandKey ? "\x1b\x01" : "\x01\x1b");
    c.command();
    EXPECT_EQ(Bells(), 1u);
    EXPECT_FALSE(Sim::keysPending());
}

const LeaveCase kLeaveCases[] = {
    {"TransferMode", SetTransferMode, true}, {"Linefeeds", SetLinefeeds, true},
    {"Duplex", SetDuplex, true},             {"Parity", SetParity, false},
    {"TerminalType", SetTerminalType, false},
};

INSTANTIATE_TEST_SUITE_P(Keys, LeaveKeyTest, ::testing::ValuesIn(kLeaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, LeaveKeyIsComparedAfterFolding) {
    Settings.cancelKey = 'Q';
    Sim::pushKeys("Q\r");  // folded to q, which is not the cancel key
    SetParity();
    EXPECT_EQ(Bells(), 1u);
}

TEST_F(CommandTest, OneKeyCommandsThatSetTheShownFlagThemselves) {
    struct {
        void (*command)();
        bool setsShown;
    } cases[] = {{SetTransferMode, true}, {SetParity, true},    {SetTerminalType, true},
                 {SetLinefeeds, false},   {SetDuplex, false},   {SetBaud, true}};
    for (const auto& c : cases) {
        MessageLine::shown = false;
        Sim::pushKey('\r');
        c.command();
        EXPECT_EQ(MessageLine::shown, c.setsShown);
    }
}

struct BaudCase {
    const char* name;
    uint32_t before;
    std::string keys;
    uint32_t after;
    int speedCode;  // -1: no speed request made by the command
    unsigned long bells;
};

void PrintTo(const BaudCase& c, std::ostream* os) {
    *os << c.name;
}

class SetBaudTest : public CommandTest, public ::testing::WithParamInterface<BaudCase> {};

TEST_P(SetBaudTest, Answers) {
    const BaudCase& c = GetParam();
    Settings.baud = c.before;
    int requestsBefore = Sim::lineParameterRequests();
    Sim::pushKeys(c.keys);
    SetBaud();
    EXPECT_EQ(Settings.baud, c.after);
    EXPECT_EQ(Bells(), c.bells);
    EXPECT_FALSE(Sim::keysPending());
    if (c.speedCode < 0) {
        EXPECT_EQ(Sim::lineParameterRequests(), requestsBefore);
    } else {
        EXPECT_EQ(Sim::speedCode(), c.speedCode);
        EXPECT_EQ(Sim::lineFraming().rate, c.after);
    }
    char expected[16];
    snprintf(expected, sizeof expected, "%-11s", (std::to_string(c.after) + " baud").c_str());
    EXPECT_EQ(ScreenAt(1, 3, 76), expected + std::string(65, ' '));
}

const BaudCase kBaudCases[] = {
    {"Listed2400", 1200, "2400\r", 2400, 12, 0},
    {"Unlisted19200", 1200, "19200\r", 19200, 17, 0},
    {"AboveHighestBeepsAndAsksAgain", 1200, "4000001\r\r", 1200, -1, 1},
    {"HugeNumberThenKnown", 1200, "99999999999\r300\r", 300, 7, 1},
    {"RateOutsideTheTable", 1200, "1234\r", 1234, 255, 0},
    {"Rate115200", 1200, "115200\r", 115200, 255, 0},
    {"Rate921600", 9600, "921600\r", 921600, 255, 0},
    {"Lowest", 9600, "50\r", 50, 255, 0},
    {"BelowLowestBeeps", 9600, "49\r\r", 9600, -1, 1},
    {"EnterLeavesRate", 9600, "\r", 9600, -1, 0},
    {"NonDigitLeavesRate", 2400, "fast\r", 2400, -1, 0},
    {"LeadingDigitsOnly", 1200, "4800bps\r", 4800, 14, 0},
    {"NoSixteenBitWrap", 1200, "65836\r", 65836, 255, 0},
    {"StoredCodeShownAs1200", 1, "\r", 1200, -1, 0},
};

INSTANTIATE_TEST_SUITE_P(Answers, SetBaudTest, ::testing::ValuesIn(kBaudCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, BaudQuestionShowsRateAndTakesPreviousAnswerAsTemplate) {
    strcpy(AnswerLine, "9600");
    Sim::pushKeys("\x12\r");
    SetBaud();
    EXPECT_EQ(Settings.baud, 9600);
    EXPECT_NE(Sim::consoleWritten().find("1200 baud  50 to 4000000, CR] 9600"),
              std::string::npos);
}

// A rate the port's driver cannot take beeps like an unknown one and leaves
// the line as it was.
TEST_F(CommandTest, RateTheDriverRefusesBeepsAndKeepsTheLine) {
    Sim::setRateLimit(115200);
    Settings.baud = 9600;
    Sim::pushKeys("115200\r");
    SetBaud();
    ASSERT_EQ(Settings.baud, 115200u);
    Sim::pushKeys("230400\r\r");
    SetBaud();
    EXPECT_EQ(Settings.baud, 115200u);
    EXPECT_EQ(Bells(), 1u);
    EXPECT_EQ(Sim::lineFraming().rate, 115200u);
}

TEST(NormaliseBaud, StoredCodesAndRates) {
    const struct {
        uint32_t in, out;
    } cases[] = {{0, 300},        {1, 1200},         {2, 9600},        {3, 115200},
                 {8, 921600},     {16, 4000000},     {17, 250000},     {45, 45},
                 {50, 50},        {300, 300},        {19200, 19200},   {65535, 65535},
                 {115200, 115200}, {4000000, 4000000}};
    for (const auto& c : cases) EXPECT_EQ(NormaliseBaud(c.in), c.out) << c.in;
}

struct ShowCase {
    const char* name;
    void (*show)();
    void (*arrange)();
    std::string text;
};

void PrintTo(const ShowCase& c, std::ostream* os) {
    *os << c.name;
}

class ShowTest : public CommandTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowTest, WritesItsText) {
    const ShowCase& c = GetParam();
    c.arrange();
    c.show();
    EXPECT_EQ(Sim::consoleWritten(), c.text);
}

#define SET(body) [] { body; }
const ShowCase kShowCases[] = {
    {"ParityNone", ShowParity, SET(Settings.parity = 0), "No Parity  "},
    {"ParityOdd", ShowParity, SET(Settings.parity = 1), "Odd Parity "},
    {"ParityEven", ShowParity, SET(Settings.parity = 2), "Even Parity"},
    {"ParityZero", ShowParity, SET(Settings.parity = 3), "Zero Parity"},
    {"ParityMark", ShowParity, SET(Settings.parity = 4), "Mark Parity"},
    {"ParityBad", ShowParity, SET(Settings.parity = 7), ""},
    {"ModeSolvarCrc", ShowTransferMode, SET(Settings.transferMode = 1; Settings.useCrc = 1),
     "SOLVAR - CRC   "},
    {"ModeModem7Chksum", ShowTransferMode, SET(Settings.transferMode = 2; Settings.useCrc = 0),
     "MODEM7 - CHKSUM"},
    {"ModeXmodem", ShowTransferMode, SET(Settings.transferMode = 3; Settings.useCrc = 1),
     "XMODEM - CRC   "},
    {"ModeAscii", ShowTransferMode, SET(Settings.transferMode = 4; Settings.useCrc = 1),
     "ASCII          "},
    {"ModeKermit", ShowTransferMode, SET(Settings.transferMode = 5; Settings.useCrc = 0),
     "KERMIT         "},
    {"ModeZmodemCrc32", ShowTransferMode, SET(Settings.transferMode = 7; Settings.useCrc = 1),
     "ZMODEM - CRC-32"},
    {"ModeZmodemCrc16", ShowTransferMode, SET(Settings.transferMode = 7; Settings.useCrc = 0),
     "ZMODEM - CRC-16"},
    {"ModeBad", ShowTransferMode, SET(Settings.transferMode = 0; Settings.useCrc = 0),
     "OVIK Bug: Bad file mode - CHKSUM"},
    {"LinefeedsOn", ShowLinefeeds, SET(Settings.linefeeds = 1), "Linefeeds  Enabled"},
    {"LinefeedsOff", ShowLinefeeds, SET(Settings.linefeeds = 0), "Linefeeds Disabled"},
    {"DuplexHalf", ShowDuplex, SET(Settings.halfDuplex = 1), "Half Duplex"},
    {"DuplexFull", ShowDuplex, SET(Settings.halfDuplex = 0), "Full Duplex"},
    {"TerminalNone", ShowTerminalType, SET(Settings.terminalType = 0), "Terminal Type is None   "},
    {"TerminalFilter", ShowTerminalType, SET(Settings.terminalType = 1),
     "Terminal Type is Filter "},
    {"TerminalVt102", ShowTerminalType, SET(Settings.terminalType = 2),
     "Terminal Type is VT102  "},
    {"TerminalMonitor", ShowTerminalType, SET(Settings.terminalType = 3),
     "Terminal Type is Monitor"},
    {"TerminalBad", ShowTerminalType, SET(Settings.terminalType = 9), "Terminal Type is "},
    {"Baud1200", ShowBaud, SET(Settings.baud = 1200), "1200 baud  "},
    {"Baud19200", ShowBaud, SET(Settings.baud = 19200), "19200 baud "},
    {"BaudCode2", ShowBaud, SET(Settings.baud = 2), "9600 baud  "},
    {"Baud110", ShowBaud, SET(Settings.baud = 110), "110 baud   "},
};
#undef SET

INSTANTIATE_TEST_SUITE_P(Texts, ShowTest, ::testing::ValuesIn(kShowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, ShowingABadParityResetsItToNone) {
    Settings.parity = 5;
    ShowParity();
    EXPECT_EQ(Settings.parity, 0);
}

TEST_F(CommandTest, ShowingAStoredBaudCodeStoresTheRate) {
    Settings.baud = 0;
    ShowBaud();
    EXPECT_EQ(Settings.baud, 300);
}

TEST_F(CommandTest, ShowCommandKeyTexts) {
    const struct {
        uint8_t key;
        const char* text;
    } cases[] = {
        {27, "Command Key is ^[, ESC "}, {126, "Command Key is 0x7e    "},
        {1, "Command Key is ^A, soh "},  {13, "Command Key is ^M, CR  "},
        {31, "Command Key is ^_, us  "}, {0, "Command Key is ^@, 0x00"},
        {'A', "Command Key is 0x41    "}, {200, "Command Key is 0xc8    "},
    };
    for (const auto& c : cases) {
        Sim::consoleClear();
        ShowCommandKey(c.key);
        EXPECT_EQ(Sim::consoleWritten(), c.text) << int(c.key);
    }
}

TEST(ControlKeyNames, OneRecordPerControlCodeAndAnEndRecord) {
    for (int code = 1; code <= 31; ++code) {
        EXPECT_EQ(ControlKeyNames[code - 1].code, code);
        EXPECT_GT(strlen(ControlKeyNames[code - 1].name), 1u);
        EXPECT_LE(strlen(ControlKeyNames[code - 1].name), 10u);
    }
    EXPECT_EQ(ControlKeyNames[31].code, 0);
    EXPECT_STREQ(ControlKeyNames[31].name, "");
}

}  // namespace
