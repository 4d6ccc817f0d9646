// Scripts on the simulated platform, in virtual time: send and expect
// against a scripted remote, the expect timeout, errors told with the
// script's name and line, settings, the safe libraries, the session without
// a screen, and the command key stopping a script.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "core/settings.h"
#include "platform/sim/sim.h"
#include "script/script.h"
#include "support/program.h"

namespace {

// Rounds milliseconds up to whole ticks of 16 ms: 2500 gives 2515 / 16 = 157 ticks, which last
// 2512 ms, and 0 stays 0. A wait counted this way does not end before its time.
constexpr uint64_t TicksFor(uint64_t ms) { return (ms + 15) / 16; }

// Each test gets a new fixture on a reset simulation. Run() gives a script text to the interpreter
// and leaves its message in error; Answer() installs a peer that keeps its state in got and due
// between calls, while the script is running.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        Sim::setTickLimit(2000000);
        StartProgram();
    }

    // The chunk is named t.lua, so that is the name the expected error texts begin with. The
    // buffer is emptied first, so a message left by an earlier run in the same test cannot pass
    // for this one's.
    Script::Ending Run(const std::string& text) {
        error[0] = '\0';
        return Script::runText(text.data(), static_cast<int>(text.size()), "t.lua", error, sizeof error);
    }

    // A remote that answers each line it gets, after a delay.
    void Answer(const std::string& line, const std::string& reply, uint64_t delay = 30) {
        // The peer is called long after Answer() has returned, so line, reply and delay are
        // captured by value; got and due are reached through this.
        Sim::setPeer([=, this] {
            // A line may come in pieces over several calls, so the bytes are gathered before they
            // are searched.
            got += Sim::lineTake();
            size_t at = got.find(line);
            // A due of 0 means that no reply is pending. While one is, a further match stays in
            // got and is taken up after the reply has gone.
            if (at != std::string::npos && due == 0) {
                due = Sim::ticks() + delay;
                // Drops the match and what came before it; left in place, the same line would be
                // answered again and again.
                got.erase(0, at + line.size());
            }
            if (due != 0 && Sim::ticks() >= due) {
                Sim::lineSend(reply);
                due = 0;
            }
        });
    }

    char error[Script::kErrorSize] = "";
    std::string got;
    uint64_t due = 0;
};

TEST_F(ScriptTest, SendAndExpectAgainstTheRemote) {
    Answer("login\r", "\r\nWelcome, user 42\r\n$ ");
    // expect returns the whole match first and then the capture, as the string '42'. The reply
    // goes out in one send, so the prompt behind the match must be found with no time to wait.
    ASSERT_EQ(Run("send('login\\r')\n"
                  "local m, n = expect('user (%d+)')\n"
                  "if m ~= 'user 42' or n ~= '42' then error('got ' .. tostring(m)) end\n"
                  "-- what a match used is gone; what follows it is still there\n"
                  "if expect('user', 0) then error('matched twice') end\n"
                  "if not expect('%$ $', 0) then error('the prompt is lost') end\n"),
              Script::kEnded)
        << error;
    EXPECT_NE(Sim::screenText().find("Welcome, user 42"), std::string::npos) << "the session is on the screen";
}

TEST_F(ScriptTest, ExpectGivesNilAfterItsTime) {
    struct Case {
        const char* call;
        uint64_t ms;
    };
    // With no time given the limit is ten seconds; a fraction is allowed, and 0 looks without
    // waiting.
    const Case cases[] = {{"expect('never')", 10000}, {"expect('never', 2.5)", 2500}, {"expect('never', 0)", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The clock runs on from case to case, so each one is measured from its own start.
        uint64_t start = Sim::ticks();
        ASSERT_EQ(Run(std::string("if ") + c.call + " ~= nil then error('matched') end"), Script::kEnded) << error;
        EXPECT_GE(Sim::ticks() - start, TicksFor(c.ms));
        // One tick of grace: the 2.5 second case may take 157 or 158 ticks.
        EXPECT_LE(Sim::ticks() - start, TicksFor(c.ms) + 1);
    }
    uint64_t start = Sim::ticks();
    ASSERT_EQ(Run("wait(3)"), Script::kEnded);
    // wait is held to the exact count, 3015 / 16 = 188 ticks.
    EXPECT_EQ(Sim::ticks() - start, TicksFor(3000));
}

TEST_F(ScriptTest, ErrorsAreToldWithTheScriptAndItsLine) {
    struct Case {
        const char* text;
        const char* told;
    };
    const Case cases[] = {
        {"send('x')\nsend(\n", "t.lua:3: unexpected symbol near <eof>"},
        {"local a\n\na.b = 1\n", "t.lua:3: attempt to index a nil value (local 'a')"},
        {"error('stop here')", "t.lua:1: stop here"},
        {"\nexpect('[')", "t.lua:2: malformed pattern (missing ']')"},
        {"set{baud = 'fast'}", "t.lua:1: set: baud 'fast': not a rate from 50 to 4000000"},
        {"set{nothing = 1}", "t.lua:1: set: no setting 'nothing'"},
        {"set{capture = 'x'}", "t.lua:1: set: no setting 'capture'"},
        {"transfer('push', 'xmodem', 'a')", "t.lua:1: transfer: 'push' is not \"send\" or \"receive\""},
        {"transfer('send', 'fast', 'a')",
         "t.lua:1: transfer: mode 'fast': not solvar, modem7, xmodem, ymodem, zmodem, ascii or kermit"},
        {"transfer('send', 'kermit')", "t.lua:1: transfer: no file to send"},
        {"transfer('send', 'ascii', 'a', 'b')", "t.lua:1: transfer: ascii sends one file"},
        {"transfer('receive', 'ascii', 'a')", "t.lua:1: transfer: ascii text is read with expect() or capture()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Run(c.text), Script::kFailed);
        EXPECT_STREQ(error, c.told);
    }
    // Some refused calls name kermit, which set stores as 5, so a mode written before the
    // arguments are checked would show here.
    EXPECT_EQ(Settings.transferMode, 1) << "a refused transfer leaves the mode";
}

TEST_F(ScriptTest, SetGoesToTheSettingsAndTheLine) {
    ASSERT_EQ(Run("set{baud = 57600, framing = '7E1', mode = 'kermit', parity = 'even'}"), Script::kEnded) << error;
    Sim::LineFraming f = Sim::lineFraming();
    EXPECT_EQ(f.rate, 57600u);
    EXPECT_EQ(f.dataBits, 7);
    EXPECT_EQ(Settings.transferMode, 5);
    EXPECT_EQ(Settings.parity, 2);
    // Empties the line, so that the next take holds nothing but the sent letter.
    Sim::lineTake();
    ASSERT_EQ(Run("send('A')"), Script::kEnded);
    EXPECT_EQ(Sim::lineTake(), "A") << "'A' has two bits set: even parity leaves it";
    ASSERT_EQ(Run("send('C')"), Script::kEnded);
    // 'C' is 0x43 with three bits set, so even parity adds the top bit and 0xC3 goes out. The
    // parity set by the first script still holds in the later runs.
    EXPECT_EQ(Sim::lineTake(), std::string(1, static_cast<char>('C' | 0x80)));
    ASSERT_EQ(Run("send('a')"), Script::kEnded);
    EXPECT_EQ(Sim::lineTake(), std::string(1, static_cast<char>('a' | 0x80)));
}

TEST_F(ScriptTest, OnlyTheSafeLibrariesAreThere) {
    // A false assert raises an error and the run would end as kFailed. ESC followed by "Lua" opens
    // a precompiled chunk; load must refuse it by returning nil and a reason, not by raising.
    ASSERT_EQ(Run("assert(io == nil and dofile == nil and loadfile == nil and require == nil)\n"
                  "assert(os.execute == nil and os.getenv == nil and os.remove == nil and os.exit == nil)\n"
                  "assert(type(os.time()) == 'number' and type(os.clock()) == 'number')\n"
                  "assert(string.dump == nil and string.format('%d', 7) == '7')\n"
                  "assert(load('return 1 + 1')() == 2)\n"
                  "local f, why = load(string.char(27) .. 'Lua')\n"
                  "assert(f == nil and why:find('binary chunk'))\n"
                  "assert(math.max(1, 2) == 2 and table.concat({1, 2}) == '12' and utf8.char(65) == 'A')\n"),
              Script::kEnded)
        << error;
}

TEST_F(ScriptTest, WithoutAScreenWhatArrivesIsTextOnStandardOutput) {
    Sim::setScreen(false);
    // Colours, bell, title and character set sequences must vanish, and CR LF must become one
    // newline. The literal is split after \x07 because the d of "done" would be read as another
    // hex digit.
    Sim::lineSend("\x1b[1;31mred\x1b[0m text\r\nnext\x07 line\r\n\x1b]0;title\x07" "done\x1b(B\r\n");
    ASSERT_EQ(Run("if not expect('done') then error('no done') end\nlog('logged', 3)"), Script::kEnded)
        << error;
    EXPECT_EQ(Sim::output(), "red text\nnext line\ndone\n");
    // log parts its arguments with a tab and goes to standard error, apart from the session's
    // text.
    EXPECT_EQ(Sim::errors(), "logged\t3\n");
}

TEST_F(ScriptTest, TheCommandKeyStopsTheScript) {
    // The x comes while expect is waiting and must reach the remote; the ESC, 27, comes 100 ticks
    // later, far inside the 3750 ticks of expect's 60 seconds.
    Sim::pushKeyAt(Sim::ticks() + 100, 'x');
    Sim::pushKeyAt(Sim::ticks() + 200, 27);
    uint64_t start = Sim::ticks();
    EXPECT_EQ(Run("expect('never', 60)\nerror('not stopped')"), Script::kStopped);
    EXPECT_LE(Sim::ticks() - start, 202u);
    EXPECT_EQ(Sim::lineWritten(), "x") << "other keys go to the line";
    EXPECT_EQ(Sim::screenRow(1).substr(3, 33), "Script stopped: the line is yours");
    // Also in a loop of Lua's own, which takes no time on the simulated clock.
    int looks = 0;
    // A key set for a later tick would not come due in such a loop, so the hook counts the looks
    // and presses ESC at the third.
    Sim::setLookHook([&looks] {
        if (++looks == 3) Sim::pushKey(27);
    });
    EXPECT_EQ(Run("while true do end"), Script::kStopped);
    // The hook refers to the local looks, so it is removed before that goes out of scope.
    Sim::setLookHook(nullptr);
}

TEST_F(ScriptTest, AnAsciiSendGoesAsTheFileIs) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // script opens it.
    std::ofstream(Sim::driveDirectory('C') + "/config.txt") << "setenv a 1\nboot\n";
    // A missing file must make transfer return false; if it raised an error, the run would not end
    // as kEnded.
    ASSERT_EQ(Run("if not transfer('send', 'ascii', 'config.txt') then error('not sent') end\n"
                  "if transfer('send', 'ascii', 'none.txt') then error('a missing file sent') end\n"),
              Script::kEnded)
        << error;
    // As the t command sends it: each line ended by CR, as typed.
    EXPECT_EQ(Sim::lineWritten(), "setenv a 1\rboot\r");
    EXPECT_EQ(Settings.transferMode, 1) << "the mode in force is kept";
}

// What the remote answers while a text send owns the line is kept for
// expect and, without a screen, written out.
TEST_F(ScriptTest, WhatArrivesDuringATextSendIsKept) {
    Sim::setScreen(false);
    std::ofstream(Sim::driveDirectory('C') + "/env.txt") << "setenv a 1\nboot\n";
    // Plays a board that echoes a line and prompts again. It takes one line a call and leaves the
    // rest in got for the next.
    Sim::setPeer([this] {
        got += Sim::lineTake();
        size_t at = got.find('\r');
        if (at == std::string::npos) return;
        std::string line = got.substr(0, at);
        got.erase(0, at + 1);
        Sim::lineSend(line + "\r\n" + (line == "boot" ? "Booting\r\n" : "") + "=> ");
    });
    // The time of 0 shows that the answer was kept while the send was going on, not received
    // afterwards.
    ASSERT_EQ(Run("if not transfer('send', 'ascii', 'env.txt') then error('not sent') end\n"
                  "if not expect('Booting\\r\\n=> ', 0) then error('the answer is lost') end\n"),
              Script::kEnded)
        << error;
    EXPECT_EQ(Sim::output(), "setenv a 1\n=> boot\nBooting\n=> ");
}

// What arrived before a transfer is behind it: the prompt typed before it
// does not answer an expect for the prompt after it, which follows.
TEST_F(ScriptTest, AnExpectAfterATransferSeesWhatFollowsIt) {
    std::ofstream(Sim::driveDirectory('C') + "/config.txt") << "boot\n";
    // "$ " at once for go; the board's prompt a while after the last line.
    Sim::setPeer([this] {
        got += Sim::lineTake();
        // An empty reply marks the line whose answer is put off through due; the other is answered
        // at once.
        for (auto [line, reply] : {std::pair{"go\r", "$ "}, std::pair{"boot\r", ""}}) {
            size_t at = got.find(line);
            if (at == std::string::npos) continue;
            got.erase(0, at + strlen(line));
            if (reply[0] != '\0') Sim::lineSend(reply);
            else due = Sim::ticks() + 60;
        }
        if (due != 0 && Sim::ticks() >= due) {
            Sim::lineSend("\r\nBooting\r\n=> ");
            due = 0;
        }
    });
    // wait(1) lets the "$ " arrive before the transfer begins. The late prompt comes 60 ticks, 960
    // ms, after the board sees boot, which fits in the second the last expect allows.
    ASSERT_EQ(Run("send('go\\r')\n"
                  "wait(1)\n"
                  "if not transfer('send', 'ascii', 'config.txt') then error('not sent') end\n"
                  "if expect('%$ ', 0) then error('the prompt before the transfer') end\n"
                  "if not expect('Booting\\r\\n=> ', 1) then error('the prompt after it is lost') end\n"),
              Script::kEnded)
        << error;
}

TEST_F(ScriptTest, AScriptFileIsReadByItsPath) {
    Sim::setHostFile("/home/me/boot.lua", "set{mode = 'zmodem'}\n");
    EXPECT_EQ(Script::run("/home/me/boot.lua", error, sizeof error), Script::kEnded) << error;
    EXPECT_EQ(Settings.transferMode, 7);
    // A file that cannot be opened fails like a faulty script, but its message has no line number.
    EXPECT_EQ(Script::run("/home/me/none.lua", error, sizeof error), Script::kFailed);
    EXPECT_STREQ(error, "/home/me/none.lua: No such file or directory");
    Sim::setHostFile("/home/me/bad.lua", "\n\nx = = 1\n");
    EXPECT_EQ(Script::run("/home/me/bad.lua", error, sizeof error), Script::kFailed);
    EXPECT_STREQ(error, "/home/me/bad.lua:3: unexpected symbol near '='");
}

}  // namespace
