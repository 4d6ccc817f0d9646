// The transfer status window: five framed rows at the top of the screen that
// every file transfer reports through, the tries counter all engines share,
// the keyboard poll during a transfer, the bells and the time estimate.
#include "ui/transfer_window.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "machine/tick_clock.h"
#include "screen/screen.h"
#include "ui/prompts.h"
#include "ui/repaint_row.h"
#include "ui/settings_display.h"
#include "ui/transfer_estimate.h"
#include "ui/transfer_modes.h"

namespace TransferWindow {
namespace {

constexpr int kStatusRow = 1;
constexpr int kReportRows = 5;  // the rows of the window and its report
constexpr int kFileRow = 2;
constexpr int kCountRow = 3;
constexpr int kTextColumn = 3;
constexpr int kFileColumn = 9;
constexpr int kBlockColumn = 10;
constexpr int kTimeColumn = 29;
constexpr int kTriesColumn = 52;
constexpr int kProtocolColumn = 57;
constexpr int kCtrlS = 19;
constexpr const char* kBlankField = "     ";
// A name or status of up to 80 characters with each made visible.
constexpr unsigned kVisibleSize = 161;

// Copies a text into one of the 80-character records of the last drawn state.
void remember(char* field, const char* text) {
    strncpy(field, text, 80);
    field[80] = '\0';
}

bool exhausted() { return triesUsed >= triesLimit; }

constexpr int32_t kLookInterval = 16;
Ticker sinceLook{0};
int lookSlot = -1;

// The keyboard, or 0 without a look while the last look is under a tick old.
int lookAtKeyboard() {
    if (lookSlot >= 0 && sinceLook.load() < kLookInterval) return 0;
    const int key = Console::readKey();
    sinceLook.store(0);
    return key;
}

// The user answered "no": poll asks no more while the tries stay past the
// limit (a wait that ends for it comes back to the engine's own poll).
bool answeredNo = false;
bool cancelTakesTries = false;

bool givenUp() { return triesUsed > triesLimit; }

// The look of every timed wait on the line while a transfer runs.
// Tries that ran out are the engine's own to ask about, after its wait.
bool LookFromWait() {
    if (givenUp()) return answeredNo || CommPort::lineGone();
    if (exhausted()) return false;
    poll();
    return givenUp();
}

}  // namespace

void open() {
    frozen = false;
    answeredNo = false;
    Screen::moveTo(kStatusRow, 0);
    for (int i = 0; i < 4; ++i) {
        Screen::eraseToEnd();
        Console::put('\n');
    }
    Screen::drawFrame(0, 0, 4, Settings.columns - 1);
    ScreenBuffer::repaint(5, Settings.statusRow);
    lastStatus[0] = '\0';
    lastFile[0] = '\0';
    lastBytesLeft = 0;
    lastTries = -1;
    lastBlock = -1;
    TransferEstimate::begin();
    Screen::moveTo(kFileRow, kTextColumn);
    Console::print("File:");
    Screen::moveTo(kCountRow, kTextColumn);
    Console::print("Block:");
    Screen::moveTo(kCountRow, 18);
    Console::print("Time Left:");
    Screen::moveTo(kCountRow, 40);
    Console::print("Tries Left:");
}

void showProtocol(bool crc) {
    Screen::moveTo(kCountRow, kProtocolColumn);
    const TransferModes::Mode* mode = TransferModes::find(Settings.transferMode);
    if (mode != nullptr) Console::print(mode->label);
    if (Settings.transferMode == TransferModes::kZmodem) {
        Console::print(crc ? " (CRC-32)   " : " (CRC-16)   ");
        return;
    }
    Console::print(crc ? " (CRC)      " : " (checksum) ");
}

void update(const char* fileName, uint32_t block, int16_t triesLeft, int64_t bytesLeft,
            const char* status) {
    // Names and texts may come from the line or the disk.
    char visible[kVisibleSize];
    if (fileName[0] != '\0' && strncmp(fileName, lastFile, 80) != 0) {
        Screen::moveTo(kFileRow, kFileColumn);
        Console::printf("%-50s", Console::makeVisible(visible, sizeof visible, fileName));
        remember(lastFile, fileName);
    }
    TransferEstimate::note(bytesLeft);
    if (frozen && !exhausted()) return;
    if (status[0] != '\0' && strncmp(status, lastStatus, 80) != 0) {
        Screen::moveTo(kStatusRow, kTextColumn);
        Console::printf("%-74s", status);
        remember(lastStatus, status);
    }
    if (bytesLeft != lastBytesLeft) {
        lastBytesLeft = bytesLeft;
        Screen::moveTo(kCountRow, kTimeColumn);
        // Measured on the line once blocks flow; none on a line whose rate is
        // not known yet.
        const int32_t seconds = TransferEstimate::seconds(bytesLeft);
        if (seconds > 0) {
            Console::printf("%2d:%02d ", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
        } else {
            Console::print(kBlankField);
        }
        TransferEstimate::drawProgress();
    }
    // The count takes the eight columns before "Time Left:", enough for
    // every block of a file of 4 GiB.
    if (block != lastBlock) {
        lastBlock = block;
        Screen::moveTo(kCountRow, kBlockColumn);
        Console::printf("%-8lu", static_cast<unsigned long>(block));
    }
    if (triesLeft != lastTries) {
        const int16_t shown = triesLeft < 0 ? 0 : triesLeft;
        lastTries = shown;
        Screen::moveTo(kCountRow, kTriesColumn);
        Console::printf("%-5u", static_cast<unsigned>(shown));
    }
}

const char* KeptWords(const char* kept) {
    return strstr(kept, ", ") != nullptr ? "old files kept as" : "old file kept as";
}

void showKept(const char* fileName, const char* kept) {
    if (kept[0] == '\0') return;
    Screen::moveTo(kFileRow, kFileColumn);
    const int room = Settings.columns - 1 - kFileColumn;
    char row[200];
    char visibleName[kVisibleSize];
    char visibleKept[kVisibleSize];
    snprintf(row, sizeof row, "%s, %s %s",
             Console::makeVisible(visibleName, sizeof visibleName, fileName), KeptWords(kept),
             Console::makeVisible(visibleKept, sizeof visibleKept, kept));
    Console::printf("%-*.*s", room, room, row);
    remember(lastFile, fileName);
}

void limitLooks(bool cancelUsesTries) {
    cancelTakesTries = cancelUsesTries;
    if (lookSlot >= 0) return;
    sinceLook.store(kLookInterval);
    lookSlot = TickClock::addTicker(&sinceLook);
    answeredNo = false;
    CommPort::setLook(LookFromWait);
}

void endLimitLooks() {
    cancelTakesTries = false;
    if (lookSlot < 0) return;
    CommPort::setLook(nullptr);
    TickClock::removeTicker(lookSlot);
    lookSlot = -1;
}

void poll() {
    // A line that has gone ends every protocol's transfer at once, with its
    // own failure report and without asking whether to keep trying.
    if (CommPort::lineGone()) {
        triesUsed = static_cast<uint16_t>(triesLimit + 1);
        return;
    }
    if (!givenUp()) answeredNo = false;
    if (answeredNo) return;
    const int key = lookAtKeyboard();
    if (key != 0 && key == Settings.cancelKey && cancelTakesTries)
        triesUsed = static_cast<uint16_t>(triesLimit + 1);
    if (key == 0 && !exhausted()) return;
    if (frozen) {
        // Any key, or the tries running out, only restarts the display; the
        // question comes at the next call.
        frozen = false;
        return;
    }
    if (key == kCtrlS) {
        frozen = true;
        for (int column : {kTimeColumn, kBlockColumn, kTriesColumn}) {
            Screen::moveTo(kCountRow, column);
            Console::print(kBlankField);
        }
        lastStatus[0] = '\0';
        lastBlock = -1;
        lastTries = -1;
        Screen::moveTo(kStatusRow, kTextColumn);
        Console::printf("%-74s",
                        "Status display frozen, transfer continues: type any key to restart it");
        return;
    }
    if (key == Settings.cancelKey || exhausted()) {
        Beep(exhausted() ? 3 : 1);
        triesUsed = static_cast<uint16_t>(triesLimit + 1);
        if (AskYesNo("Keep trying?")) {
            triesUsed = 0;
        } else {
            answeredNo = true;
        }
    }
}

void endStartedFromTerminal() {
    if (RepaintRow != 0) ScreenBuffer::repaint(0, RepaintRow);
    ScreenBuffer::placeCursor();
    MessageLine::age.store(0);
    if (MessageLine::shown) MessageLine::hold(kReportRows);
}

}  // namespace TransferWindow

void Beep(int count) {
    for (int i = 0; i < count; ++i) {
        if (i > 0) CommPort::delay(25);
        Console::put(7);
    }
}
