// Start-up: the settings, the buffer block and its division, the banner,
// the port and the tick clock, in the order the rest of the program relies on.
#include "core/startup.h"

#include <cstdio>

#include "capture/capture.h"
#include "commands/settings_commands.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "core/terminal_loop.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "machine/tick_clock.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "screen/terminal.h"
#include "ui/prompts.h"
#include "ui/transfer_estimate.h"


namespace BufferBlock {
uint8_t* screenArea = nullptr;
unsigned screenAreaSize = 0;
uint8_t* captureArea = nullptr;
unsigned captureAreaSize = 0;
uint8_t* ringArea = nullptr;
unsigned ringAreaSize = 0;
}  // namespace BufferBlock


namespace {

constexpr unsigned long kMaxBlock = 65535;
constexpr unsigned long kMemoryReserve = 1024;

[[noreturn]] void notEnoughMemory() {
    Console::print("**** Fatal error: not enough memory ****\a\n\r");
    Console::print("**** Ovik cannot be run ****\a\n\r");
    Platform::exitProgram(1);
}

// The block is divided 7 : 2 : 1 from its start; the remainder is unused.
void takeBufferBlock(unsigned long size) {
    uint8_t* block = Platform::allocate(size);
    if (block == nullptr) notEnoughMemory();
    unsigned q = static_cast<unsigned>(size / 10);
    BufferBlock::screenArea = block;
    BufferBlock::screenAreaSize = 7 * q;
    BufferBlock::captureArea = block + 7 * q;
    BufferBlock::captureAreaSize = 2 * q;
    BufferBlock::ringArea = block + 9 * q;
    BufferBlock::ringAreaSize = q;
    ScreenBuffer::setAreaSize(BufferBlock::screenAreaSize);
    CaptureBuffer::init(BufferBlock::captureArea, BufferBlock::captureAreaSize);
    Capturing = false;
    Terminal::captureHook = {&Capturing, CaptureChar};
    ReceiveRing::init(BufferBlock::ringArea, BufferBlock::ringAreaSize);
}

// The banner names the command key in force: ESCape as ever, another key as
// it is typed (^] for 29, ^? for DEL, the character itself when printable).
void showBanner() {
    Screen::drawFrame(0, 0, 3, Settings.columns - 1);
    Screen::moveTo(1, 3);
    const uint8_t key = Settings.commandKey;
    char name[8];
    if (key == 27) snprintf(name, sizeof name, "ESCape");
    else if (key < 32) snprintf(name, sizeof name, "^%c", key + 64);
    else if (key == 127) snprintf(name, sizeof name, "^?");
    else if (key < 127) snprintf(name, sizeof name, "%c", key);
    else snprintf(name, sizeof name, "0x%02x", key);
    Console::printf("%s  v%s    -    Type %s for Menu", kBannerText, kVersionText, name);
}

}  // namespace

void BringUp(int argc, char** argv) {
    Screen::init();
    PatchArea::copyToSettings();
    CommandLine::apply();  // the environment's and the command line's settings

    unsigned long size = Platform::freeMemory();
    if (size > kMaxBlock) size = kMaxBlock;
    if (size < static_cast<unsigned long>(Settings.rows) * Settings.columns + kMemoryReserve)
        notEnoughMemory();
    takeBufferBlock(size);

    Console::unreadKey(0);
    SavedBreakCheck = Platform::getBreakCheck();
    Platform::setBreakCheck(false);

    Screen::moveTo(Settings.statusRow, 0);
    for (int i = 0; i < Settings.rows + 1; ++i) Console::put('\n');
    ScreenBuffer::reset();
    showBanner();

    // The command line was read before the platform started (CommandLine::parse).
    (void)argc;
    (void)argv;

    // A line that cannot be opened is reported below the banner's frame.
    Screen::moveTo(4, 0);
    CommPort::open();
    TickClock::install();
    TransferEstimate::forget();  // no line has been measured yet
    Settings.baud = NormaliseBaud(Settings.baud);
    CommPort::setBaud(Settings.baud);
    if (CommandLine::captureFile() != nullptr) {
        Screen::moveTo(2, 3);
        CaptureTo(CommandLine::captureFile());
    }
    MessageLine::shown = true;
    Screen::moveTo(Settings.statusRow, 0);
    AnswerLine[0] = '\0';
}

void StartUp(int argc, char** argv) {
    BringUp(argc, argv);
    TerminalLoop();
}
