// The measured rate of a transfer, the time estimate it gives, and the
// progress caption of the transfer window.
#include "ui/transfer_estimate.h"

#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "machine/console.h"
#include "machine/tick_clock.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "ui/settings_display.h"
#include "ui/transfer_modes.h"
#include "ui/transfer_record.h"

namespace TransferEstimate {

namespace {

// A rate is taken once this much of the file has moved for this long.
constexpr uint32_t kMeasureAfterMs = 500;
constexpr int kEdgeRow = 4;         // the window's bottom edge
constexpr int kCaptionColumn = 2;
constexpr int kCaptionWidth = 44;   // erased before each caption
constexpr char kEdgeLetter = 'q';   // the horizontal line in the line-drawing set
// Up to this rate (bit/s) a serial line is taken to turn round as the
// modems of the fixed estimate did, a third of a second a block.
constexpr uint32_t kSlowLine = 9600;

struct FileProgress {
    int64_t total = 0;       // the first count of the file, 0 while none came
    int64_t left = 0;        // the last count
    bool flowing = false;    // the count has gone down once
    uint32_t flowStart = 0;  // uptime at the first fall
    int64_t flowLeft = 0;    // the count then
    uint32_t rate = 0;       // bytes per second of this file, 0 before it is measured
};
FileProgress file;

struct Measurement {
    uint32_t rate = 0;  // bytes per second; 0: none
    uint16_t mode = 0;
    uint32_t baud = 0;
    bool unpaced = false;
};
Measurement measured;

char lastCaption[kCaptionWidth + 1] = "";

uint32_t now() { return static_cast<uint32_t>(TickClock::uptime.load()); }

// Whether the measurement was taken on a line like this one in this mode.
bool measurementHolds() {
    if (measured.rate == 0 || measured.mode != Settings.transferMode) return false;
    const bool unpaced = Platform::lineReliable();
    if (unpaced != measured.unpaced) return false;
    return unpaced || measured.baud == Settings.baud;
}

// 1234567 -> "1.2 MB/s"; rates are in bytes per second.
void formatRate(char* out, size_t size, uint32_t rate) {
    if (rate >= 1024u * 1024u) {
        snprintf(out, size, "%.1f MB/s", rate / (1024.0 * 1024.0));
    } else if (rate >= 1024u) {
        snprintf(out, size, "%.1f KB/s", rate / 1024.0);
    } else {
        snprintf(out, size, "%u B/s", static_cast<unsigned>(rate));
    }
}

}  // namespace

void begin() {
    file = FileProgress{};
    lastCaption[0] = '\0';
}

void note(int64_t bytesLeft) {
    if (bytesLeft <= 0) {
        // The end of a file (or a transfer that does not know its size).
        if (file.total > 0) file.left = 0;
        return;
    }
    if (file.total == 0 || bytesLeft > file.left) {
        // A new file, or one begun again from further back.
        const uint32_t rate = file.rate;
        file = FileProgress{};
        file.total = bytesLeft;
        file.left = bytesLeft;
        file.rate = rate;
        return;
    }
    if (bytesLeft == file.left) return;
    file.left = bytesLeft;
    if (!file.flowing) {
        // Blocks flow from here; the wait for the first one is no part of the rate.
        file.flowing = true;
        file.flowStart = now();
        file.flowLeft = bytesLeft;
        return;
    }
    const uint32_t elapsed = now() - file.flowStart;
    const int64_t moved = file.flowLeft - bytesLeft;
    if (elapsed < kMeasureAfterMs || moved <= 0) return;
    const int64_t rate = moved * 1000 / elapsed;
    file.rate = rate < 1 ? 1 : (rate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rate));
    measured = Measurement{file.rate, Settings.transferMode, Settings.baud, Platform::lineReliable()};
}

int32_t seconds(int64_t bytes) {
    if (bytes <= 0) return -1;
    if (measurementHolds()) {
        const int64_t s = (bytes + measured.rate - 1) / measured.rate;
        return s > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s < 1 ? 1 : s);
    }
    if (Platform::lineReliable()) return -1;
    const uint32_t baud = NormaliseBaud(Settings.baud);
    if (baud <= kSlowLine) {
        return EstimateTransferSeconds(bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes));
    }
    // A fast port turns round in milliseconds: the time of the bytes, with
    // what framing and prefixing add, and no third of a second a block.
    const int64_t perSecond = baud / 10;
    int64_t t = bytes / perSecond;
    if (Settings.transferMode == TransferModes::kKermit) t += t / 4;
    else if (Settings.transferMode == TransferModes::kZmodem) t += t / 32;
    else t += t / 20;
    return t < 1 ? 1 : (t > INT32_MAX ? INT32_MAX : static_cast<int32_t>(t));
}

void drawProgress() {
    if (file.total <= 0) return;
    const int64_t done = file.total - file.left;
    const unsigned share = static_cast<unsigned>(done * 100 / file.total);
    char caption[kCaptionWidth + 1];
    int n = snprintf(caption, sizeof caption, " %lld bytes  %u%% ", static_cast<long long>(done), share);
    if (file.rate > 0 && n > 0 && n < kCaptionWidth) {
        char rate[24];
        formatRate(rate, sizeof rate, file.rate);
        snprintf(caption + n, sizeof caption - static_cast<size_t>(n), " %s ", rate);
    }
    if (strcmp(caption, lastCaption) == 0) return;
    // The edge is drawn again under the old caption, then the new one over it.
    Screen::moveTo(kEdgeRow, kCaptionColumn);
    Screen::graphicsOn();
    for (int i = 0; i < kCaptionWidth; ++i) Console::put(static_cast<uint8_t>(kEdgeLetter));
    Screen::graphicsOff();
    Screen::moveTo(kEdgeRow, kCaptionColumn);
    Console::print(caption);
    memcpy(lastCaption, caption, sizeof lastCaption);
}

uint32_t measuredRate() { return measurementHolds() ? measured.rate : 0; }

void forget() {
    measured = Measurement{};
    begin();
}

}  // namespace TransferEstimate

namespace {

// The KERMIT packet length and pipelining of the estimate: the transfer's,
// or what the settings offer.
int32_t KermitPacket(bool* pipelined) {
    if (TransferWindow::kermitPacket != 0) {
        *pipelined = TransferWindow::kermitPipelined;
        return TransferWindow::kermitPacket;
    }
    *pipelined = Settings.kermitWindow > 1 || Settings.kermitStreaming == 2;
    const int32_t length = Settings.kermitPacketLength;
    return length < 94 ? 94 : (length > 9024 ? 9024 : length);
}

}  // namespace

uint16_t EstimateTransferSeconds(int32_t bytes) {
    const bool kermit = Settings.transferMode == TransferModes::kKermit;
    uint32_t rate = NormaliseBaud(Settings.baud) / 10;
    // A patched speed below 10 baud would otherwise divide by zero.
    if (rate == 0) rate = 1;
    auto t = static_cast<uint16_t>(bytes / static_cast<int32_t>(rate));
    if (Settings.transferMode == TransferModes::kZmodem) {
        // A stream with no turnarounds: escapes and frame bytes cost about
        // one byte in 32.
        t = static_cast<uint16_t>(t + t / 32);
        return t == 0 ? 1 : t;
    }
    bool pipelined = false;
    // 1K blocks turn the line round once per 1,024 bytes.
    const bool longBlocks = Settings.use1K != 0 && Settings.useCrc != 0 &&
                            Settings.transferMode != TransferModes::kAscii;
    const int32_t packet = kermit ? KermitPacket(&pipelined) : longBlocks ? 1024 : 128;
    // YMODEM-g streams: no block waits for its answer.
    if (Settings.transferMode == TransferModes::kYmodem && Settings.ymodemStreaming != 0)
        pipelined = true;
    const bool classic = kermit && packet == 94 && !pipelined;
    if (classic) {
        t = static_cast<uint16_t>(3 * t);
    } else if (kermit) {
        // Long packets or a window: the line's time, a quarter more for
        // prefixing and framing.
        t = static_cast<uint16_t>(t + t / 4);
    } else {
        t = static_cast<uint16_t>(t + t / 20);
    }
    const auto turnarounds = static_cast<uint16_t>(pipelined ? 0 : (bytes / packet) / 3);
    auto seconds = static_cast<uint16_t>(t + turnarounds);
    return seconds == 0 ? 1 : seconds;
}
