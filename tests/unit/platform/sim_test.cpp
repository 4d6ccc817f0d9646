// The simulated platform: virtual time, the tick vector, keys, the line, the
// console, memory and exit.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console_model.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "platform/sim/sim.h"

namespace {

// Shared by the handler, the tick hook and the peer, so the order of the entries shows the order
// in which they ran within a tick.
std::vector<std::string> Log;
int HandlerCalls = 0;
// The vector as it was before the test took it. It must be set before countingHandler is
// installed, because the handler calls it without a check.
Platform::InterruptHandler Previous = nullptr;

void countingHandler() {
    ++HandlerCalls;
    Log.push_back("tick");
    Previous();  // chains, as the program's handler does
}

// Wraps the three-byte request to the serial driver: byte 0 is the function, byte 1 comes back as
// the status, and byte 2 carries the character in either direction. After a read, the character is
// in block[2].
struct Driver {
    uint8_t block[3] = {};
    int status(uint8_t function, uint8_t ch = 0) {
        block[0] = function;
        block[1] = 0;
        block[2] = ch;
        EXPECT_EQ(Platform::deviceControl(Platform::kAuxHandle, block, 3), 3);
        return block[1];
    }
};

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each fixture test starts from here, and nothing is undone afterwards. The tests declared
        // with plain TEST don't get this call, so they reset for themselves.
        Sim::reset();
        Log.clear();
        HandlerCalls = 0;
    }
};

TEST_F(SimTest, EachIdleIsOneTickInOrderHandlerKeysHookPeer) {
    EXPECT_EQ(Sim::ticks(), 0u);
    Previous = Platform::getVector(Platform::kTickVector);
    ASSERT_NE(Previous, nullptr);
    Platform::setVector(Platform::kTickVector, countingHandler);
    // The key makes no log entry of its own. The read after the tick shows that it arrived.
    Sim::pushKeyAt(1, 'k');
    Sim::setTickHook([] { Log.push_back("hook"); });
    Sim::setPeer([] { Log.push_back("peer"); });
    Platform::idle();
    EXPECT_EQ(Sim::ticks(), 1u);
    EXPECT_EQ(Log, (std::vector<std::string>{"tick", "hook", "peer"}));
    EXPECT_EQ(Platform::directConsoleInput(), 'k');  // delivered during that tick
    Sim::advance(59);
    EXPECT_EQ(Sim::ticks(), 60u);
    // One tick from idle() and 59 from advance(), so both run the installed handler.
    EXPECT_EQ(HandlerCalls, 60);
    Platform::setVector(Platform::kTickVector, Previous);
    Sim::advance(5);
    EXPECT_EQ(HandlerCalls, 60);
    EXPECT_EQ(Platform::getVector(Platform::kTickVector), Previous);
}

TEST_F(SimTest, ResetGivesAFreshStart) {
    std::string first = Sim::driveDirectory('C');
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(std::filesystem::is_directory(first));
    int h = Dos::create("left.txt");
    // DOS keeps handles 0 to 4 for the standard devices, so the first file opened gets 5 or more.
    ASSERT_GE(h, 5);
    Sim::advance(10);
    Sim::pushKey('a');
    Sim::lineSend("xyz");
    Platform::consolePut('Q');
    Sim::mapDrive('D', first);
    Sim::setDiskRoom(0);
    Sim::reset();
    std::string second = Sim::driveDirectory('C');
    EXPECT_NE(second, first);
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::is_empty(second));
    EXPECT_EQ(Sim::driveDirectory('D'), "");
    EXPECT_EQ(Sim::ticks(), 0u);
    EXPECT_FALSE(Sim::keysPending());
    EXPECT_EQ(Sim::consoleWritten(), "");
    EXPECT_EQ(Sim::screenRow(0), std::string(80, ' '));
    EXPECT_EQ(Sim::speedCode(), -1);
    // 640 * 1024 bytes.
    EXPECT_EQ(Platform::freeMemory(), 655360u);
    EXPECT_TRUE(Platform::getBreakCheck());
    Driver d;
    EXPECT_EQ(d.status(Platform::kReadCharacter), 0);  // the line's queue was emptied
    h = Dos::create("new.txt");
    ASSERT_GE(h, 5);
    EXPECT_EQ(Dos::write(h, "abc", 3), 3);  // the disk room is unlimited again
}

TEST_F(SimTest, KeysTypedNowAndLater) {
    Sim::pushKeys("ab");
    Sim::pushKeyAt(10, 'y');
    Sim::pushKeyAt(5, 'x');
    // An extended key takes two reads: a 0 first, then its code, here 59.
    Sim::pushExtended(59);
    EXPECT_TRUE(Sim::keysPending());
    EXPECT_EQ(Platform::directConsoleInput(), 'a');
    EXPECT_EQ(Platform::directConsoleInput(), 'b');
    EXPECT_EQ(Platform::directConsoleInput(), 0);
    EXPECT_EQ(Platform::directConsoleInput(), 59);
    EXPECT_EQ(Sim::ticks(), 0u);  // a key that is there costs no time
    std::vector<std::pair<uint64_t, int>> got;
    // Keys scheduled for a later tick count as pending too, so the loop goes on while nothing can
    // be read yet. It idles five times to reach 'x', then five more to reach 'y', though 'y' was
    // pushed first.
    while (Sim::keysPending()) {
        int k = Platform::directConsoleInput();
        // The test is >= 0 because 0 is a real result, the first half of an extended key. Only a
        // negative value means no key.
        if (k >= 0) got.emplace_back(Sim::ticks(), k);
        else Platform::idle();
        ASSERT_LT(Sim::ticks(), 100u);
    }
    // A look that finds nothing costs no time; each idle step is one tick.
    EXPECT_EQ(got, (std::vector<std::pair<uint64_t, int>>{{5, 'x'}, {10, 'y'}}));
    EXPECT_EQ(Platform::directConsoleInput(), -1);
    EXPECT_EQ(Sim::ticks(), 10u);
    // 0x1FF is cut to its low eight bits, 0xFF, which is read as 255 and so can't be confused with
    // the -1 for no key.
    Sim::pushKey(0x1FF);  // a key is a byte
    EXPECT_EQ(Platform::directConsoleInput(), 0xFF);
}

TEST_F(SimTest, KeysScheduledForTheSameTickKeepTheirOrder) {
    // The five letters share tick 3 and come out as pushed. The '>' is pushed last but is due at
    // tick 2, so it is read first.
    for (char c : std::string("hello")) Sim::pushKeyAt(3, c);
    Sim::pushKeyAt(2, '>');
    Sim::advance(3);
    std::string got;
    for (int k; (k = Platform::directConsoleInput()) >= 0;) got += static_cast<char>(k);
    EXPECT_EQ(got, ">hello");
}

TEST_F(SimTest, LineParametersAreAcceptedOrRefused) {
    uint8_t block[21] = {};
    block[9] = 17;
    block[10] = 17;
    EXPECT_EQ(Platform::deviceControl(Platform::kAuxHandle, block, 21), 21);
    EXPECT_EQ(block[1], 255);
    EXPECT_EQ(Sim::speedCode(), 17);
    Sim::setLineAccepted(false);
    // Cleared because the block still holds the 255 from the accepted request, which would hide a
    // refusal.
    block[1] = 0;
    block[9] = 9;
    Platform::deviceControl(Platform::kAuxHandle, block, 21);
    EXPECT_NE(block[1], 255);
    // A refused request is still recorded and counted. The code comes from block[9], as block[10]
    // still holds 17.
    EXPECT_EQ(Sim::speedCode(), 9);
    EXPECT_EQ(Sim::lineParameterRequests(), 2);
    EXPECT_EQ(Platform::deviceControl(1, block, 21), -1);  // not the serial driver
    EXPECT_EQ(Sim::lineParameterRequests(), 2);
}

TEST_F(SimTest, ReadingTheLine) {
    Driver d;
    Sim::lineSend("A");
    // Sent as a single byte, since a C string would end at the zero.
    Sim::lineSend(static_cast<uint8_t>(0));
    Sim::lineSend(std::string("\xff", 1));
    std::vector<int> got;
    for (int i = 0; i < 3; ++i) {
        // The status tells whether a character came, so the values 0 and 255 in block[2] are
        // ordinary data.
        ASSERT_EQ(d.status(Platform::kReadCharacter), 255);
        got.push_back(d.block[2]);
    }
    EXPECT_EQ(got, (std::vector<int>{'A', 0, 255}));
    EXPECT_EQ(Sim::ticks(), 0u);
    EXPECT_EQ(d.status(Platform::kReadCharacter), 0);  // nothing, at once
    EXPECT_EQ(Sim::ticks(), 0u);
}

// A loop that looks and never idles would hang a test: it is stopped.
TEST(SimDeathTest, ALoopThatNeverIdlesIsStopped) {
    Sim::reset();
    // The statement runs in a child process, so its endless loop leaves the parent's clock at 0
    // for the tick count below.
    EXPECT_DEATH(
        {
            for (;;) Platform::directConsoleInput();
        },
        "must call the idle step");
    // Looks with idle steps between them go on as long as they like.
    for (int i = 0; i < 3; ++i) {
        for (int look = 0; look < 4000000; ++look) Platform::directConsoleInput();
        Platform::idle();
    }
    EXPECT_EQ(Sim::ticks(), 3u);
}

TEST_F(SimTest, WritingTheLineAndTheTransmitterStatus) {
    Driver d;
    EXPECT_NE(d.status(Platform::kTransmitterStatus), 0);
    // The count is used up by status requests, not by time: the next two answer busy and the third
    // is ready again.
    Sim::setTransmitterBusy(2);
    EXPECT_EQ(d.status(Platform::kTransmitterStatus), 0);
    EXPECT_EQ(d.status(Platform::kTransmitterStatus), 0);
    EXPECT_NE(d.status(Platform::kTransmitterStatus), 0);
    EXPECT_EQ(Sim::ticks(), 0u);  // a busy answer comes at once
    d.status(Platform::kWriteCharacter, 'h');
    d.status(Platform::kWriteCharacter, 0);
    d.status(Platform::kWriteCharacter, 0xFE);
    // The length is given because the text has a zero byte in the middle. lineWritten() only
    // looks, while lineTake() also empties the record.
    EXPECT_EQ(Sim::lineWritten(), std::string("h\0\xfe", 3));
    EXPECT_EQ(Sim::lineTake(), std::string("h\0\xfe", 3));
    EXPECT_EQ(Sim::lineWritten(), "");
}

TEST_F(SimTest, APeerAnswersWhatTheProgramWrites) {
    Driver d;
    // An echoing remote that answers each byte with its upper-case form.
    Sim::setPeer([] {
        // The peer runs as part of the write itself, which is why the answer can be read with the
        // clock still at 0. Taking the bytes ensures that each is answered once.
        std::string sent = Sim::lineTake();
        for (char c : sent) Sim::lineSend(static_cast<uint8_t>(toupper(static_cast<unsigned char>(c))));
    });
    std::string back;
    for (char c : std::string("echo")) {
        d.status(Platform::kWriteCharacter, static_cast<uint8_t>(c));
        ASSERT_EQ(d.status(Platform::kReadCharacter), 255);
        back += static_cast<char>(d.block[2]);
    }
    EXPECT_EQ(back, "ECHO");
    EXPECT_EQ(Sim::ticks(), 0u);

    // A peer that speaks on its own at a given tick.
    Sim::setPeer([] {
        if (Sim::ticks() == 30) Sim::lineSend("!");
    });
    int status = 0;
    while ((status = d.status(Platform::kReadCharacter)) != 255) {
        Platform::idle();
        ASSERT_LT(Sim::ticks(), 100u);
    }
    EXPECT_EQ(d.block[2], '!');
    EXPECT_EQ(Sim::ticks(), 30u);
}

TEST_F(SimTest, ModemControlAndBreakAreRecorded) {
    Platform::outPort(2, 4);
    Platform::outPort(5, 1);  // not wired
    Platform::outPort(2, 0);
    EXPECT_EQ(Sim::modemControlWrites(), (std::vector<uint8_t>{4, 0}));
    EXPECT_FALSE(Sim::breakOn());
    Platform::setBreak(true);
    EXPECT_TRUE(Sim::breakOn());
    Platform::setBreak(true);
    Platform::setBreak(false);
    Platform::setBreak(true);
    Platform::setBreak(false);
    EXPECT_FALSE(Sim::breakOn());
    // Setting break when it is already on adds nothing: on, on, off, on, off makes two.
    EXPECT_EQ(Sim::breakCount(), 2);
}

TEST_F(SimTest, ConsoleOutputReachesTheModelAndIsRecorded) {
    std::string out = "\x1b[3;5fHi\a";
    for (unsigned char c : out) Platform::consolePut(c);
    EXPECT_EQ(Sim::consoleWritten(), out);
    // The sequence counts from 1, so row 3, column 5 is row index 2 after four blanks: 4 + 2 + 74
    // = 80. The bell takes no cell.
    EXPECT_EQ(Sim::screenRow(2), "    Hi" + std::string(74, ' '));
    EXPECT_EQ(ConsoleModel::bellCount(), 1u);
    Sim::consoleClear();
    EXPECT_EQ(Sim::consoleWritten(), "");
    EXPECT_EQ(Sim::screenRow(2).substr(4, 2), "Hi");  // the model stays
    std::string text = Sim::screenText();
    // 24 rows of 80 characters, with one separator between rows and none after the last. Row index
    // 2 therefore starts at 2 * 81 = 162.
    EXPECT_EQ(text.size(), 24u * 81u - 1u);
    EXPECT_EQ(text.substr(2 * 81, 80), Sim::screenRow(2));
}

TEST_F(SimTest, MemoryAndBreakChecking) {
    Sim::setFreeMemory(1000);
    EXPECT_EQ(Platform::freeMemory(), 1000u);
    EXPECT_EQ(Platform::allocate(1001), nullptr);
    // The refused request for 1001 bytes took nothing, so all 1000 can still be had.
    uint8_t* block = Platform::allocate(1000);
    ASSERT_NE(block, nullptr);
    block[0] = 1;
    block[999] = 2;
    EXPECT_EQ(Platform::freeMemory(), 0u);
    EXPECT_TRUE(Sim::breakCheck());
    Platform::setBreakCheck(false);
    EXPECT_FALSE(Sim::breakCheck());
    EXPECT_FALSE(Platform::getBreakCheck());
}

TEST_F(SimTest, ExitComesBackToRunUntilExit) {
    int after = 0;
    EXPECT_EQ(Sim::runUntilExit([&] {
                  Platform::exitProgram(1);
                  after = 1;
              }),
              1);
    EXPECT_EQ(after, 0);
    // A program that returns without exiting gives -1000, which can't be mistaken for the exit
    // codes used here.
    EXPECT_EQ(Sim::runUntilExit([] {}), -1000);
    int inner = -1;
    EXPECT_EQ(Sim::runUntilExit([&] {
                  // An exit goes back to the innermost runUntilExit(), so 7 ends only the inner
                  // run and the outer one carries on to its own exit with 0.
                  inner = Sim::runUntilExit([] { Platform::exitProgram(7); });
                  Platform::exitProgram(0);
              }),
              0);
    EXPECT_EQ(inner, 7);
}

TEST_F(SimTest, AnExitFromInsideThePeerLeavesThePeerWorking) {
    Driver d;
    int calls = 0;
    Sim::setPeer([&] {
        ++calls;
        if (Sim::lineWritten() == "q") Platform::exitProgram(0);
    });
    EXPECT_EQ(Sim::runUntilExit([&] { d.status(Platform::kWriteCharacter, 'q'); }), 0);
    EXPECT_EQ(calls, 1);
    // The peer only looked at the 'q', so it is still recorded. Without this call the next run of
    // the peer would exit again, this time outside runUntilExit(), and end the test process.
    Sim::lineTake();
    Platform::idle();
    EXPECT_EQ(calls, 2);
}

TEST(SimDeathTest, ExitOutsideRunUntilExitEndsTheProcessWithTheCode) {
    EXPECT_EXIT(
        {
            Sim::reset();
            Platform::exitProgram(3);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST(SimDeathTest, TheTickLimitStopsAProgramThatNeverEnds) {
    EXPECT_DEATH(
        {
            Sim::reset();
            Sim::setTickLimit(500);
            for (;;) Platform::idle();
        },
        "more than 500 ticks");
}

TEST_F(SimTest, TheTickLimitAllowsExactlyItsTicks) {
    // The other side of the limit: tick 500 is still allowed, and only a further one stops the
    // program.
    Sim::setTickLimit(500);
    Sim::advance(500);
    EXPECT_EQ(Sim::ticks(), 500u);
}

}  // namespace
