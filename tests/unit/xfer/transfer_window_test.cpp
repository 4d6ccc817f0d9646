// The transfer status window: layout, drawing only what changed, the
// freeze, the cancel key and exhausted tries, the bells and the estimate.
#include "xfer_fixture.h"

#include "machine/console.h"
#include "machine/tick_clock.h"
#include "ui/transfer_estimate.h"
#include "ui/transfer_window.h"

namespace W = TransferWindow;
using namespace xt;

namespace {

std::string At(int row, int col, size_t n) { return Sim::screenRow(row).substr(col, n); }

class WindowTest : public XferTest {
protected:
    void SetUp() override {
        XferTest::SetUp();
        W::triesLimit = 20;
        W::triesUsed = 0;
        W::open();
        Sim::consoleClear();
    }
};

TEST_F(WindowTest, OpenDrawsTheLabelsAndResetsTheDrawnState) {
    EXPECT_EQ(At(2, 3, 5), "File:");
    EXPECT_EQ(At(3, 3, 6), "Block:");
    EXPECT_EQ(At(3, 18, 10), "Time Left:");
    EXPECT_EQ(At(3, 40, 11), "Tries Left:");
    EXPECT_NE(At(0, 0, 80), std::string(80, ' '));  // the frame
    EXPECT_NE(At(4, 0, 80), std::string(80, ' '));
    EXPECT_EQ(At(1, 1, 78), std::string(78, ' '));
    EXPECT_FALSE(W::frozen);
    EXPECT_EQ(W::lastBlock, -1);
    EXPECT_EQ(W::lastTries, -1);
    EXPECT_EQ(W::lastBytesLeft, 0);
}

TEST_F(WindowTest, ProtocolAndCheckLabels) {
    struct Case {
        uint16_t mode;
        bool crc;
        const char* text;
    };
    const Case cases[] = {
        {1, true, " (SOLVAR) (CRC)      "},
        {2, false, " (BATCH)  (checksum) "},
        {3, true, " (XMODEM)  (CRC)      "},
        {3, false, " (XMODEM)  (checksum) "},
        {5, true, " (CRC)      "},
    };
    for (const Case& c : cases) {
        W::open();
        Settings.transferMode = c.mode;
        W::showProtocol(c.crc);
        EXPECT_EQ(At(3, 57, strlen(c.text)), c.text) << "mode " << c.mode;
    }
}

TEST_F(WindowTest, UpdateDrawsFieldsAndOnlyWhatChanged) {
    W::update("README.TXT", 12, 20, 10000, "awaiting data block");
    EXPECT_EQ(At(2, 9, 11), "README.TXT ");
    EXPECT_EQ(At(1, 3, 20), "awaiting data block ");
    EXPECT_EQ(At(3, 10, 6), "12    ");
    EXPECT_EQ(At(3, 29, 6), " 1:53 ");  // 10,000 bytes at 1200 baud
    EXPECT_EQ(At(3, 52, 5), "20   ");

    Sim::consoleClear();
    W::update("README.TXT", 12, 20, 10000, "awaiting data block");
    EXPECT_EQ(Sim::consoleWritten(), "") << "unchanged fields were drawn again";

    W::update("", 13, 20, 10000, "");
    const std::string out = Sim::consoleWritten();
    EXPECT_NE(out.find("13"), std::string::npos);
    EXPECT_EQ(out.find("README"), std::string::npos);
    EXPECT_EQ(out.find("awaiting"), std::string::npos);
    EXPECT_EQ(At(2, 9, 11), "README.TXT ") << "an empty name must leave the field";
    EXPECT_EQ(At(1, 3, 20), "awaiting data block ") << "an empty status must leave the field";
}

TEST_F(WindowTest, BlockCountsPast16BitsAreShownWholeAndAShorterOneClearsThem) {
    W::update("F", 65600, 5, 0, "s");
    EXPECT_EQ(At(3, 10, 8), "65600   ");
    W::update("F", 33554432, 5, 0, "s");  // every block of a 4 GiB file
    EXPECT_EQ(At(3, 10, 8), "33554432");
    W::update("F", 7, 5, 0, "s");
    EXPECT_EQ(At(3, 10, 8), "7       ");
    EXPECT_EQ(At(3, 18, 10), "Time Left:");
}

TEST_F(WindowTest, ANameFromTheLineOrTheDiskIsShownWithItsControlBytesVisible) {
    W::update("A\x1b[2JB\r", 1, 5, 0, "s");
    EXPECT_EQ(At(2, 9, 10), "A^[[2JB^M ");
    W::showKept("X\x1b[H", "X\x1b[H.~1~");
    EXPECT_EQ(At(2, 9, 34), "X^[[H, old file kept as X^[[H.~1~ ");
}

TEST_F(WindowTest, TimeFieldBlankUntilAPositiveCountAndBlankAgainAtZeroOrLess) {
    W::update("F", 1, 5, 0, "s");
    EXPECT_EQ(At(3, 29, 6), "      ");
    EXPECT_EQ(Sim::consoleWritten().find("\x1b[4;30f"), std::string::npos)
        << "a count equal to the last one (0 after open) must not be drawn";
    W::update("F", 1, 5, 128, "s");
    EXPECT_EQ(At(3, 29, 6), " 0:01 ");
    W::update("F", 1, 5, -7, "s");
    EXPECT_EQ(At(3, 29, 6), "      ");
    W::update("F", 1, 5, 60000, "s");  // 525 + 156 seconds
    EXPECT_EQ(At(3, 29, 6), "11:21 ");
}

// Once blocks flow the time left is measured on the line: on a serial line
// the fixed estimate shows until then, on a pty or network line nothing.
// The bottom edge shows the bytes done, the share done and the rate.
TEST_F(WindowTest, TheTimeLeftIsMeasuredOnceBlocksFlow) {
    const struct {
        const char* line;
        bool unpaced;
        const char* before;  // the time field before a rate is measured, at 100,000 and 90,000 left
        const char* after;
    } lines[] = {{"serial", false, "18:54 ", "17:01 "}, {"pty", true, "      ", "      "}};
    for (const auto& l : lines) {
        SCOPED_TRACE(l.line);
        TransferEstimate::forget();
        Sim::setLineReliable(l.unpaced);
        W::open();
        W::update("F", 0, 20, 100000, "s");  // 100,000 bytes at 1200 baud: 1134 s by the fixed figure
        EXPECT_EQ(At(3, 29, 6), l.before);
        EXPECT_EQ(At(4, 2, 18), " 0 bytes  0% qqqqq");
        Sim::advance(200);  // the wait for the receiver counts for nothing
        W::update("F", 1, 20, 90000, "s");
        EXPECT_EQ(At(3, 29, 6), l.after);
        Sim::advance(63);  // 1,008 ms for the next 10,000 bytes
        W::update("F", 2, 20, 80000, "s");
        EXPECT_EQ(At(3, 29, 6), " 0:09 ");  // 80,000 bytes at 9,920 bytes a second
        EXPECT_EQ(At(4, 2, 29), " 20000 bytes  20%  9.7 KB/s q");
        EXPECT_EQ(TransferEstimate::measuredRate(), 9920u);
        W::update("F", 9, 20, 0, "s");
        EXPECT_EQ(At(3, 29, 6), "      ");
        EXPECT_EQ(At(4, 2, 30), " 100000 bytes  100%  9.7 KB/s ");
        EXPECT_EQ(At(4, 0, 1), "m");
        EXPECT_EQ(At(4, 79, 1), "j");
    }
    Sim::setLineReliable(false);
}

// Before any measurement: the fixed estimate on a slow serial line, the
// time of the bytes alone on a fast one, none on a pty or a network line.
TEST_F(WindowTest, BeforeAMeasurementTheLinesOwnFigure) {
    TransferEstimate::forget();
    const struct {
        uint32_t baud;
        uint16_t mode;
        bool unpaced;
        int32_t seconds;  // for 1,000,000 bytes; 0: the fixed estimate
    } cases[] = {
        {9600, 3, false, 0},       {2400, 5, false, 0},
        {115200, 3, false, 90},    // 86 s of bytes and a twentieth, not 2,694 s
        {115200, 5, false, 107},   {115200, 7, false, 88},
        {921600, 3, false, 10},    {115200, 3, true, -1},
    };
    for (const auto& c : cases) {
        Settings.baud = c.baud;
        Settings.transferMode = c.mode;
        Sim::setLineReliable(c.unpaced);
        const int32_t expected = c.seconds == 0 ? EstimateTransferSeconds(1000000) : c.seconds;
        EXPECT_EQ(TransferEstimate::seconds(1000000), expected) << c.baud << " " << c.mode;
    }
    Sim::setLineReliable(false);
    Settings.baud = 1200;
    Settings.transferMode = 1;
}

// A measurement holds for the next transfer and the listing while the mode
// (and on a serial line the baud rate) stays; otherwise the line's own
// figure: the fixed estimate on a serial line, none on a pty.
TEST_F(WindowTest, AMeasurementHoldsForTheSameModeAndLine) {
    TransferEstimate::forget();
    Settings.transferMode = 3;
    Settings.baud = 1200;
    W::open();
    W::update("F", 0, 20, 30000, "s");
    W::update("F", 1, 20, 20000, "s");
    Sim::advance(125);  // 2,000 ms for 10,000 bytes: 5,000 a second
    W::update("F", 2, 20, 10000, "s");
    ASSERT_EQ(TransferEstimate::measuredRate(), 5000u);
    const struct {
        uint16_t mode;
        uint32_t baud;
        bool unpaced;
        int32_t seconds;  // for 50,000 bytes; 0: the fixed estimate
    } cases[] = {
        {3, 1200, false, 10},
        {5, 1200, false, 0},
        {3, 9600, false, 0},
        {3, 1200, true, -1},
    };
    for (const auto& c : cases) {
        Settings.transferMode = c.mode;
        Settings.baud = c.baud;
        Sim::setLineReliable(c.unpaced);
        const int32_t expected = c.seconds == 0 ? EstimateTransferSeconds(50000) : c.seconds;
        EXPECT_EQ(TransferEstimate::seconds(50000), expected)
            << c.mode << " " << c.baud << " " << c.unpaced;
    }
    Sim::setLineReliable(false);
    Settings.transferMode = 1;
    Settings.baud = 1200;
}

TEST_F(WindowTest, NegativeTriesShowAsZeroAndLongTextsAreWrittenWhole) {
    W::update("F", 0, -3, 0, "");
    EXPECT_EQ(At(3, 52, 5), "0    ");
    EXPECT_EQ(W::lastTries, 0);
    const std::string name(60, 'N');
    const std::string longStatus(76, 'S');
    W::update(name.c_str(), 0, 0, 0, longStatus.c_str());
    EXPECT_EQ(At(2, 9, 60), name);
    EXPECT_EQ(At(1, 3, 76), longStatus);
}

TEST_F(WindowTest, CtrlSFreezesTheDisplayButNotTheNameAndAnyKeyRestartsIt) {
    W::update("ONE.TXT", 4, 20, 5000, "sending data block");
    Sim::pushKey(19);
    W::poll();
    EXPECT_TRUE(W::frozen);
    EXPECT_EQ(At(1, 3, 69), "Status display frozen, transfer continues: type any key to restart it");
    EXPECT_EQ(At(3, 10, 5), "     ");
    EXPECT_EQ(At(3, 29, 5), "     ");
    EXPECT_EQ(At(3, 52, 5), "     ");

    W::update("TWO.TXT", 5, 19, 4000, "sending data block");
    EXPECT_EQ(At(2, 9, 7), "TWO.TXT");
    EXPECT_EQ(At(3, 10, 5), "     ");
    EXPECT_EQ(At(1, 3, 6), "Status");

    // The cancel key while frozen only restarts the display.
    Sim::pushKey(Settings.cancelKey);
    W::poll();
    EXPECT_FALSE(W::frozen);
    EXPECT_EQ(bells(), 0);
    EXPECT_EQ(W::triesUsed, 0);
    W::update("", 5, 19, 4000, "sending data block");
    EXPECT_EQ(At(1, 3, 19), "sending data block ");
    EXPECT_EQ(At(3, 10, 5), "5    ");
    EXPECT_EQ(At(3, 52, 5), "19   ");
}

TEST_F(WindowTest, FinalMessageIsDrawnWhileFrozenOnceTheEngineGaveUp) {
    Sim::pushKey(19);
    W::poll();
    W::update("", 1, 3, 0, "still going");
    EXPECT_EQ(At(1, 3, 6), "Status");
    W::triesUsed = static_cast<uint16_t>(W::triesLimit + 1);
    W::update("", 1, 0, 0, "File transfer aborted");
    EXPECT_EQ(At(1, 3, 22), "File transfer aborted ");
}

TEST_F(WindowTest, CancelKeyRingsOnceAndAsks) {
    struct Case {
        char answer;
        uint16_t triesAfter;
    };
    for (const Case c : {Case{'y', 0}, Case{'n', 21}}) {
        W::triesUsed = 4;
        Sim::consoleClear();
        Sim::pushKey(Settings.cancelKey);
        Sim::pushKey(c.answer);
        W::poll();
        EXPECT_EQ(bells(), 1);
        EXPECT_NE(Sim::consoleWritten().find("Keep trying? [y,n] "), std::string::npos);
        EXPECT_EQ(W::triesUsed, c.triesAfter) << "answer " << c.answer;
        EXPECT_EQ(W::lastStatus[0], '\0');
    }
}

TEST_F(WindowTest, ExhaustedTriesRingThreeTimesThenAsk) {
    answerKeepTrying("yn");
    W::triesUsed = W::triesLimit;
    W::poll();
    EXPECT_EQ(bells(), 3);
    EXPECT_EQ(W::triesUsed, 0);
    EXPECT_EQ(At(1, 36, 20), "Keep trying? [y,n] y");

    // While frozen the exhausted tries only restart the display; the
    // question comes at the next call.
    Sim::pushKey(19);
    W::poll();
    W::triesUsed = W::triesLimit;
    Sim::consoleClear();
    W::poll();
    EXPECT_FALSE(W::frozen);
    EXPECT_EQ(bells(), 0);
    W::poll();
    EXPECT_EQ(bells(), 3);
    EXPECT_EQ(W::triesUsed, W::triesLimit + 1);
}

TEST_F(WindowTest, OtherKeysAreIgnoredAndNoKeyCostsNothing) {
    W::triesUsed = 3;
    Sim::pushKey('x');
    W::poll();
    W::poll();
    EXPECT_EQ(W::triesUsed, 3);
    EXPECT_FALSE(W::frozen);
    EXPECT_EQ(Sim::consoleWritten(), "");
}

int FreeTickerSlots() {
    Ticker probes[8];
    std::vector<int> taken;
    for (Ticker& p : probes) {
        const int slot = TickClock::addTicker(&p);
        if (slot < 0) break;
        taken.push_back(slot);
    }
    for (int slot : taken) TickClock::removeTicker(slot);
    return static_cast<int>(taken.size());
}

TEST_F(WindowTest, LimitedLooksReadTheKeyboardAtMostOncePerTick) {
    const int freeSlots = FreeTickerSlots();
    W::limitLooks();
    EXPECT_EQ(FreeTickerSlots(), freeSlots - 1);
    W::poll();  // a look: it finds nothing and takes its tick
    Sim::pushKey(19);
    W::poll();  // under a tick since: no look, the key waits
    EXPECT_FALSE(W::frozen);
    EXPECT_TRUE(Sim::keysPending());
    Sim::advance(1);
    W::poll();
    EXPECT_TRUE(W::frozen);
    W::endLimitLooks();

    // Unlimited again: every poll looks.
    Sim::pushKey('x');
    W::poll();
    EXPECT_FALSE(W::frozen);
    Sim::pushKey(19);
    W::poll();
    EXPECT_TRUE(W::frozen);
    EXPECT_EQ(FreeTickerSlots(), freeSlots) << "the slot was not given back";
}

TEST_F(WindowTest, BeepPausesQuarterSecondsBetweenBells) {
    for (int count : {1, 2, 3}) {
        Sim::consoleClear();
        const uint64_t before = Sim::ticks();
        Beep(count);
        EXPECT_EQ(bells(), count);
        EXPECT_EQ(Sim::ticks() - before, (count - 1) * TicksFor(25)) << count << " bells";
    }
}

TEST(EstimateTransferSeconds, Table) {
    Sim::reset();
    StartProgram();
    struct Case {
        int32_t bytes;
        uint32_t baud;
        uint16_t mode;
        uint16_t seconds;
    };
    const Case cases[] = {
        {10000, 1200, 3, 113},    // 83 + 4 + 26
        {10000, 1200, 5, 284},    // 3 * 83 + 35
        {128, 1200, 3, 1},
        {1, 9600, 1, 1},          // never below 1
        {3000, 0, 2, 112},        // code 0 is 300 baud: 100 + 5 + 7
        {100000, 2, 3, 369},      // code 2 is 9600 baud: 104 + 5 + 260
        {100000, 1, 3, 1134},     // code 1 is 1200 baud: 833 + 41 + 260
        {282, 1200, 5, 7},        // 3 * 2 + 1 packet turnaround
        {10000000, 300, 3, 31976},  // 333,333 kept to 16 bits: 5653 + 282 + 26,041
        {1000, 45, 3, 264},       // a patched word 45 is no code: taken as 45 baud, 4 chars/s
        {10000000, 8, 3, 26154},        // code 8 is 921600 baud: 108 + 5 + 26,041
        {10000000, 4000000, 3, 26067},  // 25 + 1 + 26,041
    };
    // KERMIT with nothing beyond the classic link offered.
    Settings.kermitPacketLength = 94;
    Settings.kermitWindow = 1;
    Settings.kermitStreaming = 0;
    for (const Case& c : cases) {
        Settings.baud = c.baud;
        Settings.transferMode = c.mode;
        EXPECT_EQ(EstimateTransferSeconds(c.bytes), c.seconds)
            << c.bytes << " bytes, baud " << c.baud << ", mode " << c.mode;
    }
}

// YMODEM: a turnaround per block (1,024 bytes with the 1K choice); YMODEM-g
// streams, so its time is the line's alone.
TEST(EstimateTransferSeconds, YmodemBlocksAndStreaming) {
    Sim::reset();
    StartProgram();
    Settings.baud = 1200;
    Settings.transferMode = 6;
    Settings.useCrc = 1;
    struct Case {
        uint16_t use1K;
        uint16_t streaming;
        uint16_t seconds;
    };
    const Case cases[] = {
        {0, 0, 113},  // 83 + 4 + 26
        {1, 0, 90},   // 83 + 4 + 3
        {1, 1, 87},   // 83 + 4
        {0, 1, 87},
    };
    for (const Case& c : cases) {
        Settings.use1K = c.use1K;
        Settings.ymodemStreaming = c.streaming;
        EXPECT_EQ(EstimateTransferSeconds(10000), c.seconds) << c.use1K << " " << c.streaming;
    }
    Settings.use1K = 0;
    Settings.ymodemStreaming = 0;
}

// KERMIT estimates follow the link: what the settings offer before a
// transfer, what was negotiated during one.
TEST(EstimateTransferSeconds, KermitFollowsTheLink) {
    Sim::reset();
    StartProgram();
    Settings.transferMode = 5;
    struct Case {
        uint16_t settingsLength, settingsWindow, settingsStreaming;
        uint16_t negotiated;  // 0: none running
        bool pipelined;
        int32_t bytes;
        uint16_t baud;
        uint16_t seconds;
    };
    const Case cases[] = {
        {94, 1, 0, 0, false, 10000, 1200, 284},      // classic: 3 * 83 + 35
        {9024, 31, 1, 0, false, 10000, 1200, 103},   // 83 + 20, no turnarounds
        {9024, 1, 0, 0, false, 10000, 1200, 103},    // one long packet: no turnaround left
        {9024, 1, 0, 0, false, 100000, 9600, 133},   // 104 + 26 + 11 / 3
        {9024, 31, 1, 94, false, 10000, 1200, 284},  // the peer took only the classic link
        {94, 1, 0, 1000, false, 100000, 9600, 163},  // 104 + 26 + 100 / 3
        {94, 1, 0, 1000, true, 100000, 9600, 130},   // a window: 104 + 26
    };
    for (const Case& c : cases) {
        Settings.kermitPacketLength = c.settingsLength;
        Settings.kermitWindow = c.settingsWindow;
        Settings.kermitStreaming = c.settingsStreaming;
        TransferWindow::kermitPacket = c.negotiated;
        TransferWindow::kermitPipelined = c.pipelined;
        Settings.baud = c.baud;
        EXPECT_EQ(EstimateTransferSeconds(c.bytes), c.seconds)
            << c.settingsLength << "/" << c.settingsWindow << " negotiated " << c.negotiated << ", "
            << c.bytes << " bytes at " << c.baud;
    }
    TransferWindow::kermitPacket = 0;
}

}  // namespace
