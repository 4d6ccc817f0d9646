// ASCII text send and receive against a simulated remote, in virtual time.
#include "capture/text_transfer.h"

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "capture/capture.h"
#include "capture_fixture.h"
#include "core/settings.h"
#include "machine/comm_port.h"
#include "platform/console_model.h"
#include "platform/dos.h"

namespace {

constexpr char kEsc = 27;
constexpr char kXoff = 19;
constexpr char kXon = 17;

// Ticks of the 60 Hz clock (16 ms each) until a wait of units times 10 ms
// has run out.
int TicksFor(int units) { return (units * 10 + 15) / 16; }

// A wait for an echo on the simulated line: the look for a character already
// waiting takes no time, then the quiet time runs from 0.
int EchoWaitTicks(int units) { return TicksFor(units); }

// A remote at the far end of the simulated line: it sees every byte the
// program writes and answers with what reply() gives, each part after its
// own delay in ticks.
struct Remote {
    using Reply = std::vector<std::pair<int, std::string>>;
    std::function<Reply(uint8_t ch, size_t index)> reply;
    std::string seen;
    std::vector<uint64_t> seenAt;
    std::multimap<uint64_t, std::string> due;
    size_t base = 0;

    void attach() {
        base = Sim::lineWritten().size();
        Sim::setPeer([this] { poll(); });
    }
    void poll() {
        const std::string& written = Sim::lineWritten();
        while (base + seen.size() < written.size()) {
            auto ch = static_cast<uint8_t>(written[base + seen.size()]);
            size_t index = seen.size();
            seen += static_cast<char>(ch);
            seenAt.push_back(Sim::ticks());
            if (reply) {
                for (auto& [delay, bytes] : reply(ch, index))
                    due.emplace(Sim::ticks() + static_cast<uint64_t>(delay), bytes);
            }
        }
        while (!due.empty() && due.begin()->first <= Sim::ticks()) {
            Sim::lineSend(due.begin()->second);
            due.erase(due.begin());
        }
    }
    // Ticks at which the bytes equal to ch were written.
    std::vector<uint64_t> ticksOf(char ch) const {
        std::vector<uint64_t> at;
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i] == ch) at.push_back(seenAt[i]);
        return at;
    }
};

Remote::Reply Echo(uint8_t ch, size_t) { return {{0, std::string(1, static_cast<char>(ch))}}; }

// What happens between two sends: the silent echo waits (units of 10 ms)
// and whether a key was read (a look costs no time, with or without a key).
struct Gap {
    std::vector<int> waits;
    bool key = false;
};

// The gaps between consecutive sends, less the silent echo waits that the
// pacing rules give for each, leave the fixed cost of one character (the
// looks at the line and the keyboard): the same for every gap.
void ExpectGaps(const std::vector<uint64_t>& at, const std::vector<Gap>& gaps) {
    ASSERT_EQ(at.size(), gaps.size() + 1);
    long fixed = -1;
    for (size_t i = 0; i < gaps.size(); ++i) {
        long waited = 0;
        for (int units : gaps[i].waits) waited += EchoWaitTicks(units);
        long rest = static_cast<long>(at[i + 1] - at[i]) - waited;
        if (fixed < 0) fixed = rest;
        EXPECT_EQ(rest, fixed) << "gap " << i << " of " << (at[i + 1] - at[i]) << " ticks";
    }
    EXPECT_GE(fixed, 0);
    EXPECT_LE(fixed, 4);
}

class TextTransferTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        Settings.transferMode = 4;
        Sim::lineTake();
    }
    void send(const std::string& file, const std::string& typed = "send.txt") {
        WriteFile("SEND.TXT", file);
        remote.attach();
        Type("\x1b" "t" + typed + "\r");
    }
    void expectSendReport(const char* outcome) {
        // Column 0 holds the frame.
        std::string text = std::string(outcome).substr(1) + " ";
        EXPECT_EQ(ScreenAt(1, 1, text), text);
        EXPECT_EQ(ScreenAt(2, 1, "  Text File: SEND.TXT "), "  Text File: SEND.TXT ");
        EXPECT_EQ(Sim::screenRow(3), "m" + std::string(78, 'q') + "j");
    }
    Remote remote;
};

// ---- the primitives ----

struct QuietCase {
    int units;
    int32_t quietAtEnd;  // the quiet time when the wait gives up
};

const QuietCase kQuietCases[] = {{1, 16}, {2, 32}, {8, 80}, {10, 112}, {20, 208}, {25, 256}};

TEST_F(TextTransferTest, WaitEchoGivesUpWhenTheQuietTimeReachesTheLimit) {
    for (const QuietCase& q : kQuietCases) {
        SCOPED_TRACE(q.units);
        EXPECT_EQ(WaitEcho(q.units), -1);
        EXPECT_EQ(CommPort::quietTime, q.quietAtEnd);
    }
}

TEST_F(TextTransferTest, WaitEchoReturnsAnEchoThatComesInTime) {
    // Due one tick before a 100 ms wait runs out (at 112 ms), and one tick after.
    char echo = 'e';
    int32_t dueAt = 96;
    Sim::setTickHook([&] {
        if (CommPort::quietTime == dueAt && echo) {
            Sim::lineSend(static_cast<uint8_t>(echo));
            echo = 0;
        }
    });
    EXPECT_EQ(WaitEcho(10), 'e');
    echo = 'l';
    dueAt = 128;
    EXPECT_EQ(WaitEcho(10), -1);
    Sim::advance(1);  // the late echo comes and waits for the next look
    EXPECT_EQ(WaitEcho(0), 'l');
    Sim::setTickHook(nullptr);
    // Characters already waiting come back even from a wait of no time.
    Sim::lineSend("xy");
    EXPECT_EQ(WaitEcho(0), 'x');
    EXPECT_EQ(WaitEcho(0), 'y');
}

TEST_F(TextTransferTest, WaitAfterXoffSkipsXoffAndEndsAtTheCommandKey) {
    Sim::lineSend(std::string{kXoff, kXoff, 'x'});
    EXPECT_EQ(WaitAfterXoff(), 'x');

    uint64_t start = Sim::ticks();
    Sim::pushKeyAt(start + 30, 'a');
    Sim::pushKeyAt(start + 60, kEsc);
    EXPECT_EQ(WaitAfterXoff(), kEsc);
    EXPECT_GE(Sim::ticks(), start + 60);
    EXPECT_FALSE(Sim::keysPending());
}

struct ByteCase {
    const char* what;
    std::string file;
    uint16_t parity;
    std::vector<int> bytes;  // what successive reads give
};

const ByteCase kByteCases[] = {
    {"plain text, then 0 at the end", "ab", 0, {'a', 'b', 0, 0}},
    {"SUB ends the text", std::string("a\x1a" "b", 3), 0, {'a', 0}},
    {"NUL is passed over", std::string("a\0\0b", 4), 0, {'a', 'b', 0}},
    {"NUL at the end", std::string("a\0", 2), 0, {'a', 0}},
    {"a byte that is NUL once parity clears bit 7 is passed over", "a\x80" "b", 2, {'a', 'b', 0}},
    {"bit 7 kept without parity", "\xe1", 0, {0xe1, 0}},
    {"bit 7 cleared with parity", "\xe1", 2, {'a', 0}},
};

TEST_F(TextTransferTest, ReadTextByte) {
    for (const ByteCase& t : kByteCases) {
        SCOPED_TRACE(t.what);
        Settings.parity = t.parity;
        WriteFile("T.TXT", t.file);
        int file = Dos::open("T.TXT", Dos::kRead);
        ASSERT_GE(file, 0);
        for (int expected : t.bytes) EXPECT_EQ(ReadTextByte(file), expected);
        Dos::close(file);
    }
}

// ---- sending ----

struct SendCase {
    const char* what;
    std::string file;
    uint16_t linefeeds;
    uint16_t halfDuplex;
    uint16_t parity;
    std::string sent;
};
void PrintTo(const SendCase& c, std::ostream* os) { *os << c.what; }

const SendCase kSendCases[] = {
    {"an empty line goes out as a blank and CR", "ab\r\n\r\ncd\r\n", 0, 0, 0, "ab\r \rcd\r"},
    {"line feeds go out when they are on", "ab\r\n\r\ncd\r\n", 1, 0, 0, "ab\r\n \r\ncd\r\n"},
    {"half duplex: only leading empty lines get the blank", "\r\nab\r\n\r\n", 0, 1, 0,
     " \rab\r\r"},
    {"a tab counts as text", "\t\r\n", 0, 0, 0, "\t\r"},
    {"CR with bit 7 is a line end", "\x8dx\x8d", 0, 0, 0, " \x8dx\x8d"},
    {"SUB ends the send", "ab\x1a" "cd", 0, 0, 0, "ab"},
    {"NUL is passed over", std::string("ab\0cd\r\n", 7), 0, 0, 0, "abcd\r"},
    // Linux text: an LF without a CR before it is the line end.
    {"an LF-only file goes out as lines", "ab\n\ncd\n", 0, 0, 0, "ab\r \rcd\r"},
    {"an LF-only file with line feeds on arrives as a DOS file does", "ab\n\ncd\n", 1, 0, 0,
     "ab\r\n \r\ncd\r\n"},
    {"mixed line ends", "a\r\nb\nc\r\r\n", 0, 0, 0, "a\rb\rc\r \r"},
    {"a last line without its line end", "ab\ncd", 0, 0, 0, "ab\rcd"},
    {"an LF after a CR with bit 7 is that line end's", "x\x8d\ny\n", 0, 0, 0, "x\x8dy\r"},
    {"even parity on every byte, bit 7 of the file dropped", "AC\xc1\r\n", 0, 0, 2,
     "A\xc3" "A\x8d"},
};

class SendBytes : public TextTransferTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendBytes, WhatGoesOut) {
    const SendCase& t = GetParam();
    SCOPED_TRACE(t.what);
    Settings.linefeeds = t.linefeeds;
    Settings.halfDuplex = t.halfDuplex;
    Settings.parity = t.parity;
    unsigned long bells = ConsoleModel::bellCount();
    send(t.file);
    EXPECT_EQ(remote.seen, t.sent);
    expectSendReport("   Complete");
    EXPECT_EQ(ConsoleModel::bellCount(), bells + 1);
}

INSTANTIATE_TEST_SUITE_P(Table, SendBytes, ::testing::ValuesIn(kSendCases), NameOf<SendCase>);

TEST_F(TextTransferTest, HalfDuplexShowsEveryCharacterAndWaitsForNothing) {
    Settings.halfDuplex = 1;
    send("abcdef\r\n");
    EXPECT_EQ(remote.seen, "abcdef\r");
    EXPECT_EQ(BufferRowText(Settings.statusRow), "abcdef");
    std::vector<uint64_t> at = remote.seenAt;
    ExpectGaps(at, {{}, {}, {}, {}, {}, {}});
    // Nothing waited: each character costs only the looks at line and keys.
    EXPECT_LT(at.back() - at.front(), 6u * 5u);
}

// A line that goes away ends the send at once, reported as aborted.
TEST_F(TextTransferTest, ALineThatGoesAwayAbortsTheSend) {
    remote.reply = [](uint8_t ch, size_t) -> Remote::Reply {
        if (ch == 'c') Sim::setLineGone("exec:cat ended with exit status 0", false);
        return {};
    };
    send(std::string(2000, 'x').insert(0, "abc"));
    EXPECT_EQ(remote.seen, "abc");
    expectSendReport("   Aborted");
}

// A remote that never echoes: two waits per character at charMax; the digit
// keys change charMax, which takes hold once the next character is handled.
TEST_F(TextTransferTest, SilentRemoteCostsTwoWaitsPerCharacterAndDigitsSetTheBound) {
    remote.reply = [](uint8_t ch, size_t) -> Remote::Reply {
        if (ch == 'c') Sim::pushKey('3');
        if (ch == 'f') Sim::pushKey('0');
        return {};
    };
    send("abcdefgh");
    EXPECT_EQ(remote.seen, "abcdefgh");
    // a to d wait 100 and 110 ms; 3 is read after c, so d still waits 100
    // and 110 ms and the wait is then 30 ms; 0 is read after f, whose wait
    // was already bounded, and the wait grows by 10 ms again from g.
    ExpectGaps(remote.seenAt, {{{10, 11}}, {{10, 11}}, {{10, 11}, true}, {{10, 11}}, {{3, 4}},
                               {{3, 4}, true}, {{3, 4}}});
    expectSendReport("   Complete");
}

// A remote that never echoes line ends: each line end waits 10 ms longer, up
// to 250 ms, and lengthens the character wait too, which the next ordinary
// character brings back to charMax.
TEST_F(TextTransferTest, SilentLineEndsLengthenTheWaitsUpToTheirBounds) {
    send("\r\r\r\r\r\r\r\rxyz");
    EXPECT_EQ(remote.seen, " \r \r \r \r \r \r \r \rxyz");
    std::vector<uint64_t> at = remote.ticksOf('\r');
    for (uint64_t t : remote.ticksOf('x')) at.push_back(t);
    for (uint64_t t : remote.ticksOf('y')) at.push_back(t);
    for (uint64_t t : remote.ticksOf('z')) at.push_back(t);
    ExpectGaps(at, {{{20}}, {{21}}, {{22}}, {{23}}, {{24}}, {{25}}, {{25}}, {{25}}, {{18, 19}},
                    {{10, 11}}});
}

// A remote that answers a line end with a line of its own: every character
// of it shortens the line-end wait, down to 20 ms; the silent line ends after
// it then wait 30 and 40 ms.
TEST_F(TextTransferTest, BusyLineEndsShortenTheWaitDownToItsBound) {
    remote.reply = [](uint8_t ch, size_t index) -> Remote::Reply {
        if (ch == '\r' && index == 1) return {{0, std::string(30, 'x') + "\r\n"}};
        return {};
    };
    send("\r\r\r\r");
    EXPECT_EQ(remote.seen, " \r \r \r \r");
    std::vector<uint64_t> at = remote.ticksOf('\r');
    std::vector<uint64_t> silent(at.begin() + 1, at.end());
    ExpectGaps(silent, {{{3}}, {{4}}});
    EXPECT_EQ(BufferRowText(Settings.statusRow - 1), std::string(30, 'x'));
}

struct EchoCase {
    const char* what;
    int echoed;     // characters the remote echoes at once before it goes silent
    int firstWait;  // the character wait when it does
};
void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.what; }

const EchoCase kEchoCases[] = {
    {"silent from the start", 0, 10},
    {"three echoes first", 3, 7},
    {"nine echoes reach 10 ms", 9, 1},
    {"more echoes stay at 10 ms", 14, 1},
};

class EchoShortens : public TextTransferTest, public ::testing::WithParamInterface<EchoCase> {};

// Every echo in time takes 10 ms off the next wait, down to 10 ms; the waits
// of a silent remote then grow by 10 ms a character up to charMax.
TEST_P(EchoShortens, ThenSilenceLengthens) {
    const EchoCase& t = GetParam();
    remote.reply = [&t](uint8_t ch, size_t index) -> Remote::Reply {
        if (static_cast<int>(index) < t.echoed) return Echo(ch, index);
        return {};
    };
    std::string file;
    for (int i = 0; i < t.echoed + 12; ++i) file += static_cast<char>('a' + i % 26);
    send(file);
    EXPECT_EQ(remote.seen, file);
    std::vector<uint64_t> silent(remote.seenAt.begin() + t.echoed, remote.seenAt.end());
    std::vector<Gap> waits;
    int wait = t.firstWait;
    for (size_t i = 0; i + 1 < silent.size(); ++i) {
        waits.push_back({{wait, wait + 1}});
        wait = std::min(wait + 1, 10);
    }
    ExpectGaps(silent, waits);
    EXPECT_EQ(BufferRowText(Settings.statusRow), file.substr(0, static_cast<size_t>(t.echoed)));
}

INSTANTIATE_TEST_SUITE_P(Table, EchoShortens, ::testing::ValuesIn(kEchoCases), NameOf<EchoCase>);

// A remote that echoes 160 ms late: the first wait gives up, the second one
// takes the echo, which is shown before the next character goes out; the
// wait stays at its bound, as the silent characters after it show.
TEST_F(TextTransferTest, LateEchoIsTakenByTheSecondWait) {
    static constexpr int kLate = 10;
    remote.reply = [](uint8_t ch, size_t index) -> Remote::Reply {
        if (index < 6) return {{kLate, std::string(1, static_cast<char>(ch))}};
        return {};
    };
    send("abcdefghi");
    EXPECT_EQ(remote.seen, "abcdefghi");
    EXPECT_EQ(BufferRowText(Settings.statusRow), "abcdef");
    // The next character goes out in the tick its echo came.
    for (size_t i = 1; i < 7; ++i)
        EXPECT_EQ(remote.seenAt[i], remote.seenAt[i - 1] + kLate) << "character " << i;
    std::vector<uint64_t> silent(remote.seenAt.begin() + 6, remote.seenAt.end());
    ExpectGaps(silent, {{{10, 11}}, {{10, 11}}});
}

// A remote that answers a tab with eight blanks, two ticks apart: all of
// them are shown, and the next character waits until they have ended.
TEST_F(TextTransferTest, TabEchoedAsBlanksIsTakenWhole) {
    std::vector<uint64_t> blanksDue;
    remote.reply = [](uint8_t ch, size_t index) -> Remote::Reply {
        if (ch != '\t') return Echo(ch, index);
        Remote::Reply blanks;
        for (int i = 1; i <= 8; ++i) blanks.push_back({2 * i, " "});
        return blanks;
    };
    send("a\tb");
    EXPECT_EQ(remote.seen, "a\tb");
    EXPECT_EQ(BufferRowText(Settings.statusRow), "a        b");
    uint64_t tabAt = remote.ticksOf('\t')[0];
    uint64_t bAt = remote.ticksOf('b')[0];
    // The last blank is due 16 ticks after the tab; then a wait of 90 ms.
    EXPECT_GE(bAt, tabAt + 16 + EchoWaitTicks(9));
    EXPECT_LE(bAt, tabAt + 16 + EchoWaitTicks(9) + 6);
}

// XOFF instead of an echo holds the sender until the remote goes on; the XOFF
// itself is not shown (Monitor would show it as <19>).
TEST_F(TextTransferTest, XoffHoldsTheSenderUntilTheRemoteGoesOn) {
    Settings.terminalType = 3;
    remote.reply = [](uint8_t ch, size_t index) -> Remote::Reply {
        if (ch == 'b') return {{0, std::string(1, kXoff)}, {200, "b"}};
        if (ch == '\r') return {{0, std::string(1, kXoff)}, {150, "\r\n"}};
        return Echo(ch, index);
    };
    send("ab\rc");
    EXPECT_EQ(remote.seen, "ab\rc");
    uint64_t bAt = remote.ticksOf('b')[0];
    uint64_t crAt = remote.ticksOf('\r')[0];
    uint64_t cAt = remote.ticksOf('c')[0];
    EXPECT_GE(crAt, bAt + 200);
    EXPECT_GE(cAt, crAt + 150);
    EXPECT_EQ(BufferRowText(Settings.statusRow - 1), "ab");
    EXPECT_EQ(BufferRowText(Settings.statusRow), "c");
    expectSendReport("   Complete");
}

TEST_F(TextTransferTest, CommandKeyEndsTheXoffHoldAndIsShown) {
    Settings.terminalType = 3;
    remote.reply = [](uint8_t ch, size_t index) -> Remote::Reply {
        if (ch == 'b') {
            Sim::pushKeyAt(Sim::ticks() + 100, kEsc);
            return {{0, std::string(1, kXoff)}};
        }
        return Echo(ch, index);
    };
    send("abc");
    EXPECT_EQ(remote.seen, "abc");
    EXPECT_GE(remote.ticksOf('c')[0], remote.ticksOf('b')[0] + 100);
    EXPECT_EQ(BufferRowText(Settings.statusRow), "a<27>c");
}

struct StopCase {
    const char* what;
    char answer;
    const char* sent;
    const char* outcome;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.what; }

const StopCase kStopCases[] = {
    {"yes stops after the next byte is read", 'y', "abc", "   Aborted"},
    {"no goes on", 'n', "abcdefgh", "   Complete"},
};

class StopSending : public TextTransferTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopSending, CommandKeyAsksWhetherToStop) {
    const StopCase& t = GetParam();
    remote.reply = [&t](uint8_t ch, size_t index) -> Remote::Reply {
        if (ch == 'c') {
            Sim::pushKey(kEsc);
            Sim::pushKey(t.answer);
        }
        return Echo(ch, index);
    };
    Sim::consoleClear();
    send("abcdefgh");
    EXPECT_EQ(remote.seen, t.sent);
    const std::string& console = Sim::consoleWritten();
    EXPECT_NE(console.find("   File: SEND.TXT"), std::string::npos);
    EXPECT_NE(console.find("Stop sending text? [y,n] "), std::string::npos);
    expectSendReport(t.outcome);
}

INSTANTIATE_TEST_SUITE_P(Table, StopSending, ::testing::ValuesIn(kStopCases), NameOf<StopCase>);

// A remote that streams without a pause (its own output, blanks, line
// ends) still lets the command key through within a look (100 ms), and
// the send ends within a second of the answer.
TEST_F(TextTransferTest, TheCommandKeyIsAnsweredWhateverTheLineStreams) {
    struct Case {
        const char* what;
        std::string piece;  // sent every tick
    };
    const Case cases[] = {
        {"text", std::string(40, 'x')},
        {"blanks after a tab", std::string(40, ' ')},
        {"line ends", std::string(20, '\r') + std::string(20, '\n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sim::consoleClear();
        remote.reply = [](uint8_t, size_t) -> Remote::Reply { return {}; };
        const uint64_t pressed = Sim::ticks() + 10;
        uint64_t asked = 0;
        uint64_t ended = 0;
        Sim::setTickHook([&] {
            if (ended == 0) Sim::lineSend(c.piece);
            if (asked == 0 && Sim::consoleWritten().find("Stop sending text?") != std::string::npos)
                asked = Sim::ticks();
            if (ended == 0 && ScreenAt(1, 1, "  Aborted") == "  Aborted") ended = Sim::ticks();
        });
        Sim::pushKeyAt(pressed, kEsc);
        Sim::pushKeyAt(pressed, 'y');
        send("a\tb\rc" + std::string(20000, 'd') + "\r");
        const uint64_t returned = Sim::ticks();
        Sim::setTickHook(nullptr);
        ASSERT_NE(Sim::consoleWritten().find("Stop sending text?"), std::string::npos) << "never asked";
        // Asked and answered within the tick of the key, at the latest.
        if (asked == 0) asked = returned;
        if (ended == 0) ended = returned;
        EXPECT_GE(asked, pressed);
        EXPECT_LE(asked, pressed + 7) << "asked " << asked - pressed << " ticks after the key";
        EXPECT_LE(ended, asked + 63);
        expectSendReport("   Aborted");
    }
}

TEST_F(TextTransferTest, MissingFileToSend) {
    remote.attach();
    Type("\x1b" "tnofile.txt\r");
    EXPECT_EQ(ScreenAt(1, 3, "Can't find NOFILE.TXT "), "Can't find NOFILE.TXT ");
    EXPECT_EQ(remote.seen, "");
}

// A place that cannot be a text file is refused with the reason.
TEST_F(TextTransferTest, ARefusedNameSaysWhy) {
    remote.attach();
    const struct {
        const char* keys;
        const char* report;
    } cases[] = {
        {"\x1b" "t/etc/hostname\r", "Can't find /ETC/HOSTNAME: outside the drives "},
        {"\x1b" "r/tmp/text.txt\r", "Can't create file /TMP/TEXT.TXT: outside the drives "},
    };
    for (const auto& c : cases) {
        Type(c.keys);
        EXPECT_EQ(ScreenAt(1, 3, c.report), c.report) << c.keys;
    }
    EXPECT_EQ(remote.seen, "");
}

TEST_F(TextTransferTest, EmptyAnswersDoNothing) {
    remote.attach();
    Sim::consoleClear();
    Type("\x1b" "t\r");
    Type("\x1b" "r\r");
    EXPECT_EQ(remote.seen, "");
    const std::string& console = Sim::consoleWritten();
    for (const char* report : {"Text File", "File:", "Can't"})
        EXPECT_EQ(console.find(report), std::string::npos) << report;
    EXPECT_FALSE(FileExists("SEND.TXT"));
}

// ---- receiving ----

class ReceiveTest : public TextTransferTest {
protected:
    void SetUp() override {
        TextTransferTest::SetUp();
        start = Sim::ticks();
        Sim::setTickHook([this] {
            auto due = arrivals.find(Sim::ticks() - start);
            if (due != arrivals.end()) Sim::lineSend(due->second);
        });
    }
    // The command typed; the keys and arrivals given after it follow.
    void startReceive(const std::string& typed = "recv.txt") {
        remote.attach();
        Sim::pushKeys("\x1b" "r" + typed + "\r");
    }
    // Bytes from the remote, the given number of ticks after the start (by
    // then the receive runs).
    void arrive(uint64_t tick, const std::string& bytes) { arrivals[tick] = bytes; }
    void keyAt(uint64_t tick, char key) { Sim::pushKeyAt(start + tick, key); }
    void stopAt(uint64_t tick, char answer = 'y') {
        keyAt(tick, kEsc);
        keyAt(tick + 1, answer);
    }
    uint64_t start = 0;
    std::map<uint64_t, std::string> arrivals;
    void expectReceiveReport(const char* outcome, const char* kept = "") {
        std::string text = std::string(outcome).substr(1) + " ";
        EXPECT_EQ(ScreenAt(1, 1, text), text);
        std::string file = std::string("  File: RECV.TXT") +
                           (kept[0] ? ", old file kept as " : "") + kept + " ";
        EXPECT_EQ(ScreenAt(2, 1, file), file);
        EXPECT_EQ(Sim::screenRow(3), "m" + std::string(78, 'q') + "j");
    }
};

std::string AllBytes(size_t n) {
    std::string bytes;
    for (size_t i = 0; i < n; ++i) bytes += static_cast<char>(i % 256);
    return bytes;
}

std::string FlowBytes(const std::string& written) {
    std::string flow;
    for (char ch : written)
        if (ch == kXoff || ch == kXon) flow += ch;
    return flow;
}

// Every 512 characters: XOFF, the block written, XON.
TEST_F(ReceiveTest, BlocksAreWrittenBetweenXoffAndXon) {
    std::vector<size_t> fileAtFlow;
    remote.reply = [&](uint8_t ch, size_t) -> Remote::Reply {
        if (ch == kXoff || ch == kXon) fileAtFlow.push_back(FileText("RECV.TXT").size());
        return {};
    };
    std::string data = AllBytes(1300);
    WriteFile("RECV.TXT", "old text");
    startReceive();
    arrive(20, data);
    stopAt(6000);
    RunUntilQuiet();
    EXPECT_EQ(FlowBytes(remote.seen), std::string({kXoff, kXon, kXoff, kXon}));
    EXPECT_EQ(fileAtFlow, (std::vector<size_t>{0, 512, 512, 1024}));
    EXPECT_EQ(FileText("RECV.TXT"), data);
    EXPECT_EQ(FileText("RECV.TXT.~1~"), "old text");
    expectReceiveReport("   Stopped saving text", "RECV.TXT.~1~");
}

TEST_F(ReceiveTest, AnsweringNoGoesOnSaving) {
    startReceive();
    arrive(20, "first ");
    stopAt(50, 'n');
    arrive(100, "second");
    stopAt(200, 'y');
    RunUntilQuiet();
    EXPECT_EQ(FileText("RECV.TXT"), "first second");
    expectReceiveReport("   Stopped saving text");
}

TEST_F(ReceiveTest, DiskFullEndsTheReceive) {
    Sim::setDiskRoom(100);
    std::string data = AllBytes(600);
    startReceive();
    arrive(20, data);
    while (Sim::keysPending()) RunPasses(1);
    EXPECT_EQ(FileText("RECV.TXT"), data.substr(0, 100));
    expectReceiveReport("   Disk full, text lost");
    // The block filled at the second character of a burst of five; the
    // receive ended with that burst (515 characters), the pass of the
    // terminal loop that ran the command showed five more, and the rest
    // waits in the ring.
    std::string rest;
    while (ReceiveRing::ready()) rest += static_cast<char>(ReceiveRing::take());
    EXPECT_EQ(rest, data.substr(520));
}

TEST_F(ReceiveTest, TypedKeysGoOutAsInTheTerminal) {
    Settings.halfDuplex = 1;
    Settings.linefeeds = 1;
    Settings.parity = 2;
    startReceive();
    keyAt(10, 'C');
    keyAt(20, '\r');
    stopAt(50);
    RunUntilQuiet();
    EXPECT_EQ(remote.seen, "\xc3\x8d\n");
    EXPECT_EQ(FileText("RECV.TXT"), "");
    EXPECT_EQ(BufferRowText(Settings.statusRow - 1), "C");
}

TEST_F(ReceiveTest, SavesAlongsideConversationCapture) {
    Type("\x1b" "clog.txt\r");
    ASSERT_TRUE(Capturing);
    startReceive();
    arrive(20, "both files\r\n");
    stopAt(100);
    RunUntilQuiet();
    Type("\x1b" "s");
    EXPECT_EQ(FileText("RECV.TXT"), "both files\r\n");
    EXPECT_EQ(FileText("LOG.TXT"), "both files\r\n");
}

// The report is a message like any other: it goes when the message line
// ages out, and the terminal screen comes back.
TEST_F(ReceiveTest, ReportAgesOutLikeAMessage) {
    startReceive();
    arrive(20, "hello");
    stopAt(100);
    RunUntilQuiet();
    expectReceiveReport("   Stopped saving text");
    uint64_t end = Sim::ticks();
    while (Sim::ticks() < end + 8000 / 16 + 10) RunPasses(1);
    EXPECT_EQ(ScreenAt(1, 1, "  Stopped"), "         ");
    EXPECT_EQ(Sim::screenRow(Settings.statusRow).substr(0, 5), "hello");
}

// An ending signal during the receive: the bytes not yet written as a
// block reach the file all the same.
TEST_F(ReceiveTest, EndingSignalWritesTheWaitingBlock) {
    std::string data = AllBytes(700);
    Sim::setTickHook([&] {
        uint64_t t = Sim::ticks() - start;
        if (t == 20) Sim::lineSend(data);
        if (t == 400) Platform::exitProgram(128 + 1);
    });
    startReceive();
    EXPECT_EQ(Sim::runUntilExit([] { RunUntilQuiet(); }), 128 + 1);
    EXPECT_EQ(FileText("RECV.TXT"), data);
}

TEST_F(ReceiveTest, FileThatCannotBeCreated) {
    startReceive("nodir\\x.txt");
    RunUntilQuiet();
    EXPECT_EQ(ScreenAt(1, 3, "Can't create file NODIR\\X.TXT "),
              "Can't create file NODIR\\X.TXT ");
}

}  // namespace
