// Dialing a Hayes modem and hanging it up, against a modem simulated on the
// far end of the line, in virtual time.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "commands/command_prompt.h"
#include "core/settings.h"
#include "directory/dialer.h"
#include "directory/phone_directory.h"
#include "platform/sim/sim.h"
#include "support/program.h"

namespace {

// The fake modem's own pace, in ticks.
constexpr uint64_t kTicksPerSecond = 60;
// The program's clock adds 16 ms a tick.
constexpr uint64_t TicksFor(uint64_t ms) { return (ms + 15) / 16; }

// A modem: commands end with CR; ATZ and AT answer OK, ATDT answers what
// the number is set to (in order, one answer per dial; an empty answer is
// silence), after a second of "dialing".  Once connected it drops the call
// on DTR only when followsDtr; +++ after a quiet second gives OK, ATH0 hangs up.
struct FakeModem {
    std::map<std::string, std::vector<std::string>> answers;
    std::vector<std::string> commands;  // as received, without the CR
    std::vector<uint64_t> dialTicks;
    std::string pending;
    std::string answerText;
    uint64_t answerAt = 0;
    bool online = false;
    bool dialing = false;
    bool followsDtr = true;
    size_t controlSeen = 0;
    uint64_t lastByteTick = 0;

    void say(const std::string& text, uint64_t delay = 0) {
        answerText = "\r\n" + text + "\r\n";
        answerAt = Sim::ticks() + delay;
    }

    void command(const std::string& c) {
        if (c.empty()) {
            // A CR while dialing stops the dial; an empty line else is nothing.
            if (!dialing) return;
            commands.push_back("<CR>");
            dialing = false;
            answerText.clear();
            say("NO CARRIER");
            return;
        }
        commands.push_back(c);
        if (c.rfind("ATDT", 0) == 0) {
            dialTicks.push_back(Sim::ticks());
            std::vector<std::string>& list = answers[c.substr(4)];
            std::string a = list.empty() ? "NO CARRIER" : list.front();
            if (!list.empty() && list.size() > 1) list.erase(list.begin());
            dialing = true;
            if (!a.empty()) say(a, kTicksPerSecond);
            if (a.rfind("CONNECT", 0) == 0) online = true;
        } else if (c == "ATH0") {
            online = false;
            say("OK");
        } else if (c.rfind("AT", 0) == 0) {
            say("OK");
        }
    }

    void step() {
        const std::vector<uint8_t>& dtr = Sim::modemControlWrites();
        for (; controlSeen < dtr.size(); ++controlSeen)
            if (dtr[controlSeen] == 4 && online && followsDtr) {
                online = false;
                say("NO CARRIER");
            }
        for (char ch : Sim::lineTake()) {
            if (ch == '+' && Sim::ticks() - lastByteTick >= kTicksPerSecond && pending.empty()) {
                pending = "+";
            } else if (ch == '\r') {
                if (pending != "+++") command(pending);
                pending.clear();
            } else {
                pending += ch;
            }
            lastByteTick = Sim::ticks();
        }
        if (pending == "+++" && Sim::ticks() - lastByteTick >= kTicksPerSecond) {
            commands.push_back("+++");
            pending.clear();
            say("OK");
        }
        if (!answerText.empty() && Sim::ticks() >= answerAt) {
            dialing = false;
            Sim::lineSend(answerText);
            answerText.clear();
        }
    }
};

class DialerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        Sim::setTickLimit(2000000);
        StartProgram();
        Sim::setPeer([this] { modem.step(); });
        const std::string text =
            "[bbs]\nline = /dev/ttyS0\nnumber = 5551\nredial = 2\n"
            "[quiet]\nline = /dev/ttyS0\nnumber = 5559\ndial-wait = 30\ninit = AT&F\n";
        ASSERT_EQ(PhoneDirectory::parse(text.data(), text.size(), "dir"), 0);
    }

    int Dial(const char* name) { return Dialer::dial(PhoneDirectory::entries[PhoneDirectory::find(name)]); }

    std::string MessageRow() { return Sim::screenRow(1).substr(3, 60); }

    FakeModem modem;
};

TEST_F(DialerTest, ConnectShowsTheModemsWords) {
    modem.answers["5551"] = {"CONNECT 9600"};
    EXPECT_EQ(Dial("bbs"), 1);
    EXPECT_TRUE(Dialer::dialed);
    EXPECT_EQ(modem.commands, (std::vector<std::string>{"ATZ", "ATDT5551"}));
    EXPECT_EQ(MessageRow().substr(0, 13), "CONNECT 9600 ");
}

// A script in CI has no screen: the modem's words go to standard error.
TEST_F(DialerTest, WithoutAScreenTheWordsGoToStandardError) {
    Sim::setScreen(false);
    modem.answers["5551"] = {"BUSY", "CONNECT 19200"};
    EXPECT_EQ(Dial("bbs"), 1);
    EXPECT_EQ(Sim::errors(),
              "bbs: ATZ\nOK\nDialing bbs: ATDT5551\nBUSY\nBUSY - dialing again in 5 s (1 of 2)\n"
              "Dialing bbs: ATDT5551\nCONNECT 19200\n");
}

struct Outcome {
    std::vector<std::string> answers;
    int connected;
    size_t dials;
    const char* told;
};

// BUSY and NO CARRIER dial again, as many times as the entry says; the
// other results end it at once.
TEST_F(DialerTest, ResultsAndRedials) {
    const Outcome cases[] = {
        {{"BUSY", "NO CARRIER", "CONNECT 2400"}, 1, 3, "CONNECT 2400"},
        {{"BUSY", "BUSY", "BUSY"}, 0, 3, "bbs: no connection after BUSY"},
        {{"NO DIALTONE"}, 0, 1, "bbs: NO DIALTONE"},
        {{"NO ANSWER"}, 0, 1, "bbs: NO ANSWER"},
        {{"ERROR"}, 0, 1, "bbs: ERROR"},
        // A modem giving numbers (ATV0): 7 BUSY, 3 NO CARRIER, 10 CONNECT 2400.
        {{"7", "3", "10"}, 1, 3, "10"},
        {{"6"}, 0, 1, "bbs: 6"},
    };
    for (const Outcome& c : cases) {
        SCOPED_TRACE(c.answers[0]);
        modem = FakeModem{};
        modem.answers["5551"] = c.answers;
        EXPECT_EQ(Dial("bbs"), c.connected);
        EXPECT_EQ(Dialer::dialed, c.connected == 1);
        ASSERT_EQ(modem.dialTicks.size(), c.dials);
        for (size_t i = 1; i < c.dials; ++i) {
            // A second for the modem's answer, then the pause before the next dial.
            uint64_t gap = modem.dialTicks[i] - modem.dialTicks[i - 1];
            EXPECT_GE(gap, kTicksPerSecond + TicksFor(Dialer::kRedialPause * 1000));
            EXPECT_LE(gap, kTicksPerSecond + TicksFor(Dialer::kRedialPause * 1000) + 2);
        }
        EXPECT_EQ(MessageRow().substr(0, strlen(c.told)), c.told);
    }
}

TEST_F(DialerTest, ASilentModemIsGivenTheEntrysWaitThenStopped) {
    modem.answers["5559"] = {""};
    EXPECT_EQ(Dial("quiet"), 0);
    uint64_t waited = Sim::ticks() - modem.dialTicks.at(0);
    EXPECT_GE(waited, TicksFor(30000));
    EXPECT_LE(waited, TicksFor(30000) + 2);
    EXPECT_EQ(modem.commands.at(0), "AT&F");
    EXPECT_EQ(modem.commands.at(1), "ATDT5559");
    EXPECT_EQ(modem.commands.back(), "<CR>") << "a CR stops the dialing";
    EXPECT_EQ(MessageRow().substr(0, 42), "quiet: no answer from the modem to the dia");
}

TEST_F(DialerTest, TheCancelKeyEndsTheDialAtOnce) {
    modem.answers["5551"] = {""};
    Sim::pushKeyAt(Sim::ticks() + 5 * kTicksPerSecond, 27);
    EXPECT_EQ(Dial("bbs"), 0);
    EXPECT_LE(Sim::ticks() - modem.dialTicks.at(0), 5 * kTicksPerSecond + 2) << "at the key";
    EXPECT_EQ(modem.commands.back(), "<CR>") << "a CR stops the dialing";
    EXPECT_EQ(MessageRow().substr(0, 20), "Dialing bbs cancelle");
    // And during the pause before a redial.
    modem = FakeModem{};
    modem.answers["5551"] = {"BUSY", "CONNECT"};
    Sim::pushKeyAt(Sim::ticks() + 3 * kTicksPerSecond, 27);
    EXPECT_EQ(Dial("bbs"), 0);
    EXPECT_EQ(modem.dialTicks.size(), 1u);
}

TEST_F(DialerTest, AModemThatDoesNotAnswerTheInitIsNotDialed) {
    modem.answers["5551"] = {"CONNECT"};
    Sim::setPeer([] { Sim::lineTake(); });
    EXPECT_EQ(Dial("bbs"), 0);
    EXPECT_EQ(MessageRow().substr(0, 27), "No OK from the modem to ATZ");
}

// X on a dialed line: DTR down; a modem that ignores it is escaped and hung up.
TEST_F(DialerTest, HangingUpAModemThatIgnoresDtr) {
    for (bool followsDtr : {true, false}) {
        SCOPED_TRACE(followsDtr);
        modem = FakeModem{};
        modem.followsDtr = followsDtr;
        modem.controlSeen = Sim::modemControlWrites().size();
        modem.answers["5551"] = {"CONNECT 9600"};
        ASSERT_EQ(Dial("bbs"), 1);
        ASSERT_EQ(DispatchCommand('x'), 1);
        EXPECT_FALSE(Dialer::dialed);
        EXPECT_FALSE(modem.online);
        if (followsDtr) {
            EXPECT_EQ(modem.commands.back(), "ATDT5551");
        } else {
            EXPECT_EQ(modem.commands.size(), 4u);
            EXPECT_EQ(modem.commands[2], "+++");
            EXPECT_EQ(modem.commands[3], "ATH0");
        }
    }
}

}  // namespace
