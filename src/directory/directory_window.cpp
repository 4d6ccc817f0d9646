// The D command: the phone directory in a framed window, and opening an
// entry's line with its settings.
#include "directory/directory_window.h"

#include <cstdio>
#include <cstring>

#include "capture/capture.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "directory/dialer.h"
#include "directory/phone_directory.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "script/script.h"
#include "ui/prompts.h"
#include "ui/repaint_row.h"

namespace {

constexpr uint8_t kBel = 7;
constexpr int kCr = 13;
constexpr int kExtended = 128;
constexpr int kBottom = 16;     // the frame's last row
constexpr int kFirstRow = 3;    // the entries' rows
constexpr int kLastRow = 15;
constexpr int kRowsShown = kLastRow - kFirstRow + 1;
constexpr int kTextColumn = 2;
constexpr int kStateSize = 160;

const char kPrompt[] = "Directory: arrows or number, Enter opens the line, ESC leaves ";

// The value of an option key of the entry, or "".
const char* keyValue(const PhoneDirectory::Entry& e, const char* longName) {
    const char* value = "";
    for (int i = e.firstKey; i < e.firstKey + e.keyCount; ++i)
        if (strcmp(PhoneDirectory::keys[i].option->longName, longName) == 0)
            value = PhoneDirectory::keys[i].value;
    return value;
}

void drawEntry(int index, int top, bool selected) {
    const PhoneDirectory::Entry& e = PhoneDirectory::entries[index];
    Screen::moveTo(kFirstRow + index - top, kTextColumn);
    if (selected) Screen::setPen(Pen{kReverse, 0, 0});
    const char* where = e.number != nullptr ? e.number : e.line != nullptr ? e.line : "(the line in use)";
    Console::printf("%3d  %-14.14s %-28.28s %7.7s  %-17.17s", index + 1, e.name, where,
                    keyValue(e, "baud"), e.description);
    Screen::defaultPen();
}

void drawEntries(int top, int selected) {
    for (int row = 0; row < kRowsShown; ++row) {
        Screen::moveTo(kFirstRow + row, kTextColumn);
        Screen::eraseToEnd();
        Screen::drawSides(kFirstRow + row, 0, Settings.columns - 1);
        if (top + row < PhoneDirectory::entryCount) drawEntry(top + row, top, top + row == selected);
    }
}

void showPrompt() {
    Screen::moveTo(1, 3);
    Console::print(kPrompt);
}

// The entry's window row stays in view: the top follows the selection.
int topFor(int selected, int top) {
    if (selected < top) return selected;
    if (selected >= top + kRowsShown) return selected - kRowsShown + 1;
    return top;
}

// The selection a key moves to, or -1 for a key that does not move it.
int moved(int key, int selected, int* typed) {
    const int count = PhoneDirectory::entryCount;
    if (key >= '0' && key <= '9') {
        int n = *typed * 10 + (key - '0');
        if (n < 1 || n > count) n = key - '0';
        *typed = n;
        return n >= 1 && n <= count ? n - 1 : -1;
    }
    *typed = 0;
    switch (key) {
    case kExtended + Keys::kScanUp: return selected > 0 ? selected - 1 : selected;
    case kExtended + Keys::kScanDown: return selected + 1 < count ? selected + 1 : selected;
    case kExtended + Keys::kScanPageUp: return selected > kRowsShown ? selected - kRowsShown : 0;
    case kExtended + Keys::kScanPageDown:
        return selected + kRowsShown < count ? selected + kRowsShown : count - 1;
    case kExtended + Keys::kScanHome: return 0;
    case kExtended + Keys::kScanEnd: return count - 1;
    default: return -1;
    }
}

void tell(const char* format, const char* a, const char* b = "") {
    MessageLine::show(format, a, b);
}

// The settings before the entry in force took its keys, and with them.
SettingsRecord beforeEntry;
SettingsRecord withEntry;
bool entryInForce = false;

// What the entry in force changed goes back to what it was, so that one
// entry's parity or speed does not stay for the next; a setting changed by
// hand since keeps its new value.  A run of bytes the entry changed is put
// back only when none of them has moved since.
void undoEntryInForce() {
    if (!entryInForce) return;
    auto* now = reinterpret_cast<unsigned char*>(&Settings);
    const auto* before = reinterpret_cast<const unsigned char*>(&beforeEntry);
    const auto* with = reinterpret_cast<const unsigned char*>(&withEntry);
    size_t i = 0;
    while (i < sizeof Settings) {
        if (before[i] == with[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < sizeof Settings && before[end] != with[end]) ++end;
        if (memcmp(now + i, with + i, end - i) == 0) memcpy(now + i, before + i, end - i);
        i = end;
    }
}

}  // namespace

int OpenEntry(int index) {
    const PhoneDirectory::Entry& e = PhoneDirectory::entries[index];
    const char* capture = nullptr;
    // The entry's settings over those in force; what only the start can set
    // (the character set, the drives) waits for the next start.
    undoEntryInForce();
    const SettingsRecord before = Settings;
    for (int i = e.firstKey; i < e.firstKey + e.keyCount; ++i) {
        const PhoneDirectory::Key& k = PhoneDirectory::keys[i];
        if (strcmp(k.option->longName, "capture") == 0) capture = k.value;
        else if (k.option->target == CommandLine::kSetting) CommandLine::take(*k.option, k.value);
    }
    EntryTaken(before, Settings);
    // A call made through a modem is ended before its line is closed or
    // dialed again: closing the port keeps DTR up, and the call with it.
    if (Dialer::dialed) Dialer::hangUp();
    if (e.line != nullptr) {
        tell("Opening %s: %.60s", e.name, e.line);
        Platform::openLine(e.line);
        if (!CommPort::reopen()) {
            char why[kStateSize];
            Platform::lineState(why, sizeof why);
            tell("%s: %.66s\a", e.name, why);
            return 0;
        }
    }
    if (CommPort::setBaud(Settings.baud) == 0 || !CommPort::setFraming()) {
        tell("%s: the line refuses its speed or framing%s\a", e.name);
        return 0;
    }
    char state[kStateSize];
    Platform::lineState(state, sizeof state);
    tell("%s: line %.64s", e.name, state);
    if (capture != nullptr && !Capturing) {
        Screen::moveTo(1, 3);
        CaptureTo(capture);
    }
    if (e.number != nullptr && Dialer::dial(e) == 0) return 0;
    RunEntryScript(index);
    return 1;
}

void RunEntryScript(int index) {
    const PhoneDirectory::Entry& e = PhoneDirectory::entries[index];
    if (e.script == nullptr) return;
    char path[sizeof PhoneDirectory::path + 64];
    const char* slash = strrchr(PhoneDirectory::path, '/');
    if (e.script[0] == '/' || slash == nullptr) {
        snprintf(path, sizeof path, "%s", e.script);
    } else {
        snprintf(path, sizeof path, "%.*s/%.60s", static_cast<int>(slash - PhoneDirectory::path),
                 PhoneDirectory::path, e.script);
    }
    char error[Script::kErrorSize];
    if (Script::run(path, error, sizeof error) == Script::kFailed) {
        if (Platform::hasScreen()) {
            char shown[Script::kErrorSize];
            Console::makeVisible(shown, sizeof shown, error);
            MessageLine::show("%.74s\a", shown);
            ScreenBuffer::placeCursor();
        } else {
            Platform::writeError(error);
        }
    }
}

void EntryTaken(const SettingsRecord& before, const SettingsRecord& with) {
    beforeEntry = before;
    withEntry = with;
    entryInForce = true;
}

int StartEntry(int index) {
    const PhoneDirectory::Entry& e = PhoneDirectory::entries[index];
    if (e.number == nullptr) return 1;
    return Dialer::dial(e);
}

void DirectoryCommand() {
    MessageLine::shown = true;
    Screen::moveTo(1, 3);
    if (PhoneDirectory::load() < 0) {
        Console::printf("%.74s\a", PhoneDirectory::error);
        return;
    }
    if (PhoneDirectory::entryCount == 0) {
        Console::printf("No entries in %.60s\a", PhoneDirectory::path);
        return;
    }
    RepaintRow = kBottom;
    Screen::openWindow(0, kBottom);
    Screen::moveTo(2, kTextColumn);
    // The header in the rows' own columns.
    Console::printf("%3s  %-14s %-28s %7s  %s", "#", "NAME", "LINE OR NUMBER", "SPEED", "DESCRIPTION");
    int selected = 0;
    int top = 0;
    int typed = 0;
    drawEntries(top, selected);
    for (;;) {
        showPrompt();
        int key = WaitKey();
        if (key == kCr) break;
        if (key == Settings.cancelKey) {
            Screen::moveTo(1, 3);
            Screen::eraseToEnd();
            Screen::drawSides(1, 0, Settings.columns - 1);
            return;
        }
        int next = moved(key, selected, &typed);
        if (next < 0) {
            Console::put(kBel);
            continue;
        }
        int nextTop = topFor(next, top);
        if (nextTop != top) {
            top = nextTop;
            selected = next;
            drawEntries(top, selected);
        } else if (next != selected) {
            drawEntry(selected, top, false);
            selected = next;
            drawEntry(selected, top, true);
        }
    }
    // The window goes before the line opens: dialing talks on the message line.
    ScreenBuffer::repaint(kFirstRow, kBottom);
    RepaintRow = 2;
    OpenEntry(selected);
}
