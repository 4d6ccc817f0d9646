// The prompt primitives: the line editor, AskLine's words, yes/no, the
// continue wait and the listing pause, driven by scripted keys.
#include <cstring>
#include <string>

#include "command_test_support.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "ui/prompts.h"
#include "ui/transfer_window.h"

using commands_test::CommandTest;
using commands_test::ScreenAt;

namespace {

struct EditCase {
    const char* name;
    std::string templateText;
    std::string keys;
    std::string buffer;  // the line when it ended
    std::string echo;    // everything written to the console
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kRubout = "\b \b";

class EditLineTest : public CommandTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditLineTest, KeysGiveBufferAndEcho) {
    const EditCase& c = GetParam();
    char buffer[kAnswerLength + 1] = {};
    strncpy(buffer, c.templateText.c_str(), kAnswerLength);
    Sim::pushKeys(c.keys);
    EditLine(buffer);
    EXPECT_EQ(std::string(buffer), c.buffer);
    EXPECT_EQ(Sim::consoleWritten(), c.echo);
    EXPECT_FALSE(Sim::keysPending());
}

const EditCase kEditCases[] = {
    {"Typed", "", "abc\r", "abc", "abc"},
    {"EnterDropsTemplate", "old.txt", "\r", "", ""},
    {"LineFeedEnds", "", "ab\n", "ab", "ab"},
    {"CommandKeyEndsLikeEnter", "", "ab\x1b", "ab", "ab"},
    {"CtrlRRetypesTemplate", "old.txt", "\x12\r", "old.txt", "old.txt"},
    {"CtrlRThenMore", "old", "\x12.x\r", "old.x", "old.x"},
    {"CtrlRAtEmptyTemplate", "", "\x12\r", "", ""},
    {"CtrlDCopiesOne", "hello", "\x04\x04\r", "he", "he"},
    {"TypingCutsTemplate", "hello", "\x04\x04X\x12\r", "heX", "heX"},
    {"BackspaceThenCtrlD", "", "abc\b\b\x04\r", "ab", "abc" + kRubout + kRubout + "b"},
    {"BackspaceThenCtrlR", "", "abc\b\b\x12\r", "abc", "abc" + kRubout + kRubout + "bc"},
    {"EraseOneKeys", "", "abcd\x13\x7f\r", "ab", "abcd" + kRubout + kRubout},
    {"BackspaceAtStartSilent", "old", "\b\r", "", ""},
    {"CtrlUErasesLine", "", "ab\x15" "cd\r", "cd", "ab" + kRubout + kRubout + "cd"},
    {"CtrlCErasesLine", "", "ab\x03\r", "", "ab" + kRubout + kRubout},
    {"CtrlXErasesLine", "", "a\x18\x12\r", "a", "a" + kRubout + "a"},
    {"CtrlYErasesLine", "", "xy\x19z\r", "z", "xy" + kRubout + kRubout + "z"},
    {"TabIsBlank", "", "a\tb\r", "a b", "a b"},
    {"ControlKeyBeeps", "", "a\x01\x1c" "b\r", "ab", "a\a\ab"},
    {"HighByteBeeps", "", "a\xe9\r", "a", "a\a"},
    // From column 0 the room ends before the last column.
    {"SeventyEightCharacters", "", std::string(78, 'x') + "\r", std::string(78, 'x'),
     std::string(78, 'x')},
};

INSTANTIATE_TEST_SUITE_P(Scripts, EditLineTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An answer longer than the room after its prompt scrolls within its row:
// the frame is never written over, the end being edited stays in view, and
// erasing brings back what scrolled out on the left.
struct LongCase {
    const char* name;
    std::string templateText;
    std::string keys;
    std::string buffer;  // the line when it ended
    std::string shown;   // the answer's room on row 1 when it ended, blanks cut
    unsigned long bells;
};

void PrintTo(const LongCase& c, std::ostream* os) { *os << c.name; }

std::string Digits(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += static_cast<char>('0' + i % 10);
    return text;
}

const char kLongPrompt[] = "Text file to send: ";
constexpr int kAnswerColumn = 3 + 19;
constexpr int kRoom = 79 - kAnswerColumn;  // 57 cells, up to the frame

const LongCase kLongCases[] = {
    {"FitsTheRoom", "", Digits(56) + "\r", Digits(56), Digits(56), 0},
    // The 57th character would put the cursor on the frame: the line moves
    // on by half the room, and fills it again from there.
    {"OneMoreScrolls", "", Digits(57) + "\r", Digits(57), Digits(57).substr(57 - 28), 0},
    {"EightyOneCharacters", "", Digits(81) + "\r", Digits(80), Digits(80).substr(57 - 28), 1},
    {"CtrlRStopsAtEighty", Digits(80), "\x12" "z\r", Digits(80), Digits(80).substr(57 - 28), 1},
    {"CtrlXErasesAScrolledLine", "", Digits(70) + "\x18" "ok\r", "ok", "ok", 0},
    {"ErasingBringsTheStartBack", "", Digits(60) + std::string(50, '\b') + "\r", Digits(10),
     Digits(10), 0},
    {"ErasingToTheLeftEdgeScrollsBack", "", Digits(60) + std::string(29, '\b') + "\r",
     Digits(31), Digits(31), 0},
};

class LongAnswer : public CommandTest, public ::testing::WithParamInterface<LongCase> {};

TEST_P(LongAnswer, ScrollsWithinItsRow) {
    const LongCase& c = GetParam();
    Screen::drawFrame(0, 0, 2, 79);
    Screen::moveTo(1, 3);
    Console::print(kLongPrompt);
    char buffer[kAnswerLength + 1] = {};
    strncpy(buffer, c.templateText.c_str(), kAnswerLength);
    Sim::pushKeys(c.keys);
    EditLine(buffer);
    EXPECT_EQ(std::string(buffer), c.buffer);
    EXPECT_EQ(Bells(), c.bells);
    std::string room = ScreenAt(1, kAnswerColumn, kRoom);
    EXPECT_EQ(room, c.shown + std::string(kRoom - c.shown.size(), ' '));
    EXPECT_EQ(ScreenAt(1, 3, 19), kLongPrompt);
    // The frame is whole: its right side on row 1, its bottom row below.
    EXPECT_TRUE(ConsoleModel::cell(1, 79).attr & ConsoleModel::kLineDrawing);
    EXPECT_EQ(Sim::screenRow(1)[79], 'x');
    EXPECT_EQ(Sim::screenRow(2), "m" + std::string(78, 'q') + "j");
    EXPECT_EQ(ConsoleModel::cursorRow(), 1);
    EXPECT_EQ(ConsoleModel::cursorCol(), kAnswerColumn + static_cast<int>(c.shown.size()));
}

INSTANTIATE_TEST_SUITE_P(Scripts, LongAnswer, ::testing::ValuesIn(kLongCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, EditLineBeepsOnExtendedKey) {
    char buffer[kAnswerLength + 1] = {};
    Sim::pushKey('a');
    Sim::pushExtended(59);  // F1
    Sim::pushKeys("b\r");
    EditLine(buffer);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(Sim::consoleWritten(), "a\ab");
}

TEST_F(CommandTest, EditLineWaitsInVirtualTimeForLateKeys) {
    char buffer[kAnswerLength + 1] = {};
    uint64_t start = Sim::ticks();
    Sim::pushKeyAt(start + 300, 'q');
    Sim::pushKeyAt(start + 600, '\r');
    EditLine(buffer);
    EXPECT_STREQ(buffer, "q");
    EXPECT_GE(Sim::ticks(), start + 600);
}

struct AskCase {
    const char* name;
    std::string templateText;
    std::string keys;
    int words;
    std::string answer;
};

void PrintTo(const AskCase& c, std::ostream* os) {
    *os << c.name;
}

class AskLineTest : public CommandTest, public ::testing::WithParamInterface<AskCase> {};

TEST_P(AskLineTest, NormalisesTheWords) {
    const AskCase& c = GetParam();
    strcpy(AnswerLine, c.templateText.c_str());
    Sim::pushKeys(c.keys);
    EXPECT_EQ(AskLine("Files: ", AnswerLine), c.words);
    EXPECT_EQ(std::string(AnswerLine), c.answer);
    EXPECT_EQ(Sim::consoleWritten().rfind("Files: ", 0), 0u);
}

const AskCase kAskCases[] = {
    {"SeparatorsCollapse", "", "  a.txt,, b.txt + c \r", 3, "a.txt b.txt c"},
    {"OneWord", "", "name.dat\r", 1, "name.dat"},
    {"EnterEmptiesTemplate", "prev.txt", "\r", 0, ""},
    {"OnlySeparators", "", " ,+\t \r", 0, ""},
    {"RecallPrevious", "x.dat y.dat", "\x12\r", 2, "x.dat y.dat"},
    {"PlusJoined", "", "a+b\r", 2, "a b"},
};

INSTANTIATE_TEST_SUITE_P(Answers, AskLineTest, ::testing::ValuesIn(kAskCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WordSeparator, BlankTabCommaPlusOnly) {
    for (int ch = 0; ch < 256; ++ch) {
        bool expected = ch == ' ' || ch == '\t' || ch == ',' || ch == '+';
        EXPECT_EQ(IsWordSeparator(ch) != 0, expected) << ch;
    }
}

struct YesNoCase {
    const char* name;
    std::string keys;
    int result;
    std::string echoed;
    unsigned long bells;
};

void PrintTo(const YesNoCase& c, std::ostream* os) {
    *os << c.name;
}

class AskYesNoTest : public CommandTest, public ::testing::WithParamInterface<YesNoCase> {};

TEST_P(AskYesNoTest, AcceptsOnlyYAndN) {
    const YesNoCase& c = GetParam();
    strcpy(TransferWindow::lastStatus, "Receiving");
    Sim::pushKeys(c.keys);
    EXPECT_EQ(AskYesNo("Keep trying?"), c.result);
    EXPECT_EQ(Bells(), c.bells);
    EXPECT_FALSE(Sim::keysPending());
    EXPECT_EQ(ScreenAt(1, 36, 22), "Keep trying? [y,n] " + c.echoed + "  ");
    EXPECT_STREQ(TransferWindow::lastStatus, "");
}

const YesNoCase kYesNoCases[] = {
    {"LowerY", "y", 1, "y", 0},
    {"UpperY", "Y", 1, "Y", 0},
    {"LowerN", "n", 0, "n", 0},
    {"UpperN", "N", 0, "N", 0},
    {"EscapeAndEnterBeep", "\x1b\rq y", 1, "y", 4},
};

INSTANTIATE_TEST_SUITE_P(Keys, AskYesNoTest, ::testing::ValuesIn(kYesNoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, AskYesNoClearsRowOneFromColumn36AndKeepsTheFrame) {
    Screen::drawFrame(0, 0, 2, 79);
    Screen::moveTo(1, 3);
    Console::print(std::string(70, 'z').c_str());
    Sim::pushKey('n');
    AskYesNo("Sure?");
    EXPECT_EQ(ScreenAt(1, 3, 33), std::string(33, 'z'));
    EXPECT_EQ(Sim::screenRow(1).substr(36), "Sure? [y,n] n" + std::string(30, ' ') + "x");
    EXPECT_EQ(ConsoleModel::cell(1, 0).ch, 'x');
}

TEST_F(CommandTest, AskYesNoLeavesArrivingBytesInThePort) {
    Sim::lineSend("remote");
    Sim::pushKeyAt(Sim::ticks() + 20, 'y');
    AskYesNo("Go?");
    // The bytes were never drained: the port still holds all six.
    EXPECT_EQ(CommPort::available(), 1);
    for (char expected : std::string("remote")) EXPECT_EQ(CommPort::readByte(), expected);
}

TEST_F(CommandTest, WaitKeyDrainsThePortWhileItWaits) {
    Sim::lineSend("abc");
    Sim::pushKeyAt(Sim::ticks() + 20, 'k');
    EXPECT_EQ(WaitKey(), 'k');
    EXPECT_EQ(CommPort::available(), 0);
    std::string ring;
    while (ReceiveRing::ready()) ring += static_cast<char>(ReceiveRing::take());
    EXPECT_EQ(ring, "abc");
}

TEST_F(CommandTest, WaitKeyGivesExtendedKeysAsCodePlus128) {
    Sim::pushExtended(72);
    Sim::pushKey(255);
    EXPECT_EQ(WaitKey(), 72 + 128);
    EXPECT_EQ(WaitKey(), 255);
}

TEST_F(CommandTest, WaitContinueIgnoresAllButTheCancelKeySilently) {
    Sim::pushKeys("abc\r q\x1b" "z");
    WaitContinue();
    EXPECT_EQ(Bells(), 0u);
    EXPECT_TRUE(Sim::keysPending());  // the z after the cancel key stays
    EXPECT_NE(Sim::consoleWritten().find("Type ESCape to continue: "), std::string::npos);
    EXPECT_EQ(ScreenAt(1, 3, 27), std::string(27, ' '));
}

TEST_F(CommandTest, WaitContinueUsesThePatchedCancelKey) {
    Settings.cancelKey = 3;
    Sim::pushKeys("\x1b\x1b\x03");
    WaitContinue();
    EXPECT_FALSE(Sim::keysPending());
    EXPECT_EQ(Bells(), 0u);
}

struct PauseCase {
    const char* name;
    std::string keys;
    int result;
    bool paused;       // "*Pause*" was shown
    bool keyLeft;      // a key of the script is still waiting afterwards
};

void PrintTo(const PauseCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckPauseTest : public CommandTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(CheckPauseTest, Keys) {
    const PauseCase& c = GetParam();
    Sim::pushKeys(c.keys);
    EXPECT_EQ(CheckPause(), c.result);
    EXPECT_EQ(Sim::consoleWritten().find("*Pause*") != std::string::npos, c.paused);
    EXPECT_EQ(Sim::keysPending(), c.keyLeft);
    if (c.paused) {
        EXPECT_EQ(ScreenAt(1, 3, 7), "       ");
    }
    EXPECT_EQ(Bells(), 0u);
}

const PauseCase kPauseCases[] = {
    {"NoKey", "", 0, false, false},
    {"CancelStops", "\x1b", 1, false, false},
    {"OtherKeyDropped", "a", 0, false, false},
    {"OnlyOneKeyTaken", "aa", 0, false, true},
    {"BlankPausesAnyKeyResumes", " x", 0, true, false},
    {"BlankPausesCancelStops", " \x1b", 1, true, false},
    {"CtrlSPauses", "\x13r", 0, true, false},
    {"SecondCtrlSKeepsPause", "\x13\x13\x13q", 0, true, false},
    {"CtrlSThenCancel", "\x13\x13\x1b", 1, true, false},
};

INSTANTIATE_TEST_SUITE_P(Keys, CheckPauseTest, ::testing::ValuesIn(kPauseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, CheckPauseWaitsAtThePauseInVirtualTime) {
    uint64_t start = Sim::ticks();
    Sim::pushKey(' ');
    Sim::pushKeyAt(start + 1000, 'g');
    EXPECT_EQ(CheckPause(), 0);
    EXPECT_GE(Sim::ticks(), start + 1000);
}

}  // namespace
