// The receive that a remote sz starts from the terminal: the file arrives,
// and the window's report stays while the remote shell goes on talking.
#include "core/terminal_loop.h"
#include "screen/screen.h"
#include "zmodem/zmodem.h"
#include "zmodem_fixture.h"

using namespace zt;

namespace {

class StartTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        StartProgram();
        Settings.useCrc = 1;
    }
    void TearDown() override { Sim::setPeer(nullptr); }

    static void runFor(uint64_t ticks) {
        const uint64_t until = Sim::ticks() + ticks;
        while (Sim::ticks() < until) TerminalPass();
    }
    std::string content(const std::string& name) const {
        std::ifstream f(Sim::driveDirectory('C') + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    ScriptEnd end;
};

TEST_F(StartTest, TheReportStandsWhileTheShellsPromptScrollsBelowIt) {
    const std::string file = RandomBytes(3000, 9);
    // The shell's prompt after sz, and then a flood that scrolls the screen,
    // in the read that brings the "OO".
    std::string after = "\r\n$ ";
    for (int i = 0; i < 40; ++i) after += "line " + std::to_string(i) + "\r\n";
    end.script.assign({
        {ZRINIT, BinHeader(ZFILE, F0(1), true) +
                     Subpacket("got.bin" + std::string(1, '\0') + "3000", CRCW, true)},
        {ZRPOS, DataFrames(file, 0, true), 0},
        {ZRINIT, HexHeader(ZFIN, 0).substr(0, 18) + "\r\x8a"},
        {ZFIN, "OO" + after},
    });
    Sim::setPeer(std::ref(end));
    Sim::lineSend("sz got.bin\r\nrz\r" + HexHeader(ZRQINIT, 0));
    runFor(2 * 63);
    Sim::setPeer(nullptr);
    EXPECT_TRUE(end.script.empty()) << end.script.size() << " steps of the script left";
    for (const std::string& p : end.problems) ADD_FAILURE() << p;
    EXPECT_EQ(content("got.bin"), file);
    EXPECT_NE(Sim::screenRow(1).find("All files received"), std::string::npos)
        << Sim::screenText();
    // What came after the session shows below the window, and nothing of
    // the session does.
    EXPECT_NE(Sim::screenText().find("line 39"), std::string::npos) << Sim::screenText();
    EXPECT_EQ(Sim::screenText().find("OO"), std::string::npos) << Sim::screenText();
    // The report goes when the message line ages out.
    runFor(9 * 63);
    EXPECT_FALSE(MessageLine::shown);
}

// A remote rz whose first ZRINIT comes in pieces: the start is seen at its
// first bytes, and the rest comes while the name is typed.  Nothing of it
// may show after the send.
TEST_F(StartTest, WhatTheReceiverSentDuringThePromptIsNotShownAfter) {
    const std::string file = RandomBytes(2000, 4);
    {
        std::ofstream f(Sim::driveDirectory('C') + "/small.bin", std::ios::binary);
        f << file;
    }
    const std::string init = HexHeader(ZRINIT, F0(0x23));
    end.script.assign({
        {ZRQINIT, init},
        {ZFILE, HexHeader(ZRPOS, 0)},
        {ZDATA, ""},
        {ZEOF, init},
        {ZFIN, HexHeader(ZFIN, 0) + "\r\n$ "},
    });
    // Once the prompt is up: the rest of the header, then the name typed.
    bool restSent = false;
    Sim::setPeer([&] {
        if (!restSent && Sim::screenRow(1).find("File(s) to send: ") != std::string::npos) {
            Sim::lineSend(init.substr(8));
            Sim::pushKeys("small.bin\r");
            restSent = true;
        }
        end();
    });
    Sim::lineSend("rz\r" + init.substr(0, 8));
    runFor(3 * 63);
    Sim::setPeer(nullptr);
    ASSERT_TRUE(restSent);
    EXPECT_TRUE(end.script.empty()) << end.script.size() << " steps of the script left";
    for (const std::string& p : end.problems) ADD_FAILURE() << p;
    EXPECT_NE(Sim::screenRow(1).find("All files transmitted"), std::string::npos)
        << Sim::screenText();
    EXPECT_EQ(Sim::screenText().find(init.substr(8, 10)), std::string::npos) << Sim::screenText();
}

}  // namespace
