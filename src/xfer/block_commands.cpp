// The t and r commands in the SOLVAR, MODEM7 and XMODEM modes: the prompts
// in the transfer window, the file words, the free space of the target
// disk, and the engines once per file.
#include "xfer/block_commands.h"

#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "files/file_names.h"
#include "machine/console.h"
#include "screen/screen.h"
#include "ui/prompts.h"
#include "ui/repaint_row.h"
#include "ui/transfer_modes.h"
#include "ui/transfer_window.h"
#include "xfer/batch_names.h"
#include "xfer/receive_engine.h"
#include "xfer/send_engine.h"

namespace {

namespace W = TransferWindow;

constexpr int kWindowRows = 5;
// A word of the answer line and the "\*.*" a directory word gains.
constexpr int kPatternSize = kAnswerLength + 8;
// A directory prefix and a found name (reported whole, however long).
constexpr int kPathSize = kPatternSize + sizeof(FindData::name);
constexpr uint16_t kNoSuchDrive = 65535;

struct ModePrompts {
    const char* transmit;
    const char* receive;
};
const ModePrompts BatchPrompts = {"File(s) to send: ",
                                  "Disk or directory to put files, or * for current: "};
const ModePrompts SinglePrompts = {"File to send: ", "File to receive: "};

bool BatchMode() {
    const uint16_t mode = Settings.transferMode;
    return mode == TransferModes::kSolvar || mode == TransferModes::kModem7 ||
           mode == TransferModes::kYmodem;
}

void GiveUp() { W::triesUsed = static_cast<uint16_t>(W::triesLimit + 1); }

const char* SkipSeparators(const char* p) {
    while (*p != '\0' && IsWordSeparator(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Past the word at p and the separators after it.  A word cut short by the
// option character loses the rest of itself.
const char* NextWord(const char* p) {
    while (*p != '\0' && !IsWordSeparator(static_cast<unsigned char>(*p))) ++p;
    return SkipSeparators(p);
}

void ToUpperLine(char* line) {
    for (char* p = line; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
    }
}

bool SeveralWordsOrWildcard(const char* line) {
    return *NextWord(line) != '\0' || strchr(line, '?') != nullptr ||
           strchr(line, '*') != nullptr;
}

// Prompts in the window's status row and reads the answer; returns the
// first word, or nullptr for an empty line.  A line with words keeps the
// window on screen until the message line ages out.
char* AskForWords(const char* prompt) {
    W::open();
    RepaintRow = kWindowRows;
    Screen::moveTo(1, 3);
    Console::print(prompt);
    EditLine(AnswerLine);
    char* line = const_cast<char*>(SkipSeparators(AnswerLine));
    if (*line == '\0') return nullptr;
    RepaintRow = 0;
    MessageLine::shown = true;
    ToUpperLine(line);
    return line;
}

void RefuseSeveral(const char* message) {
    Screen::moveTo(1, 40);
    Console::print(message);
    Beep(1);
}

struct SendTally {
    int found;
    int sent;
    int lastResult;
};

// Sends every match of one word in directory order; a failed file ends
// the word.  Returns the count of files sent.
int SendWord(const char* word, bool batch, SendTally& tally, char* pattern) {
    TakeName(pattern, word);
    ExpandDirectory(pattern);
    char prefix[kPatternSize];
    SplitDirectory(prefix, pattern);
    FindData match;
    memset(&match, 0, sizeof match);
    match.searchAttributes = 0;
    int matched = 0;
    tally.lastResult = -1;
    while (FindFile(pattern, matched, &match)) {
        ++tally.found;
        char path[kPathSize];
        strcpy(path, prefix);
        strncat(path, match.name, sizeof path - 1 - strlen(path));
        tally.lastResult = SendOneFile(path, batch, match.size);
        if (tally.lastResult == -1) break;
        ++matched;
        ++tally.sent;
    }
    return matched;
}

void EndSentBatch(const SendTally& tally) {
    W::update("", static_cast<uint16_t>(tally.found),
              static_cast<int16_t>(W::triesLimit - W::triesUsed), 0, "Completing transmission");
    if (Settings.transferMode == TransferModes::kYmodem) {
        EndYmodemBatch();
    } else {
        EndBatch();
    }
    if (tally.lastResult == -1) {
        GiveUp();
        W::update("", static_cast<uint16_t>(tally.sent), 0, 0, "File transmission error");
    } else {
        W::update("", static_cast<uint16_t>(tally.sent), 0, 0, "All files transmitted");
        Beep(1);
    }
}

// bytesPerCluster and freeClusters of the drive the answer names.
void MeasureFreeSpace(const char* line) {
    const int drive = line[1] == ':' ? line[0] - 'A' + 1 : 0;
    const DiskFreeResult space = DiskFree(drive);
    if (space.sectorsPerCluster == kNoSuchDrive) {
        FreeSpace.bytesPerCluster = 1024;
        return;
    }
    FreeSpace.bytesPerCluster = static_cast<uint16_t>(space.bytesPerSector * space.sectorsPerCluster);
    FreeSpace.freeClusters = space.freeClusters;
}

void SendFiles() {
    const bool batch = BatchMode();
    offerStatistics = Settings.transferMode == TransferModes::kSolvar;
    const char* line = AskForWords(batch ? BatchPrompts.transmit : SinglePrompts.transmit);
    if (line == nullptr) return;
    if (!batch && SeveralWordsOrWildcard(line)) {
        RefuseSeveral("Must be only a single file");
        return;
    }
    SendTally tally = {0, 0, -1};
    char pattern[kPatternSize] = "";
    for (const char* word = line; *word != '\0';) {
        const int matched = SendWord(word, batch, tally, pattern);
        word = NextWord(word);
        if (matched == 0 && *word != '\0') {
            GiveUp();
            W::update(pattern, 0, static_cast<int16_t>(W::triesLimit), 0, "");
            if (!AskYesNo("no matching files, try next one?")) break;
        }
    }
    if (batch && tally.sent > 0) EndSentBatch(tally);
    if (tally.found == 0) {
        GiveUp();
        // Why, when the place itself cannot be searched (outside the drives ...).
        char status[80];
        const char* why = PlaceRefusal(pattern);
        snprintf(status, sizeof status, "No matching disk files%s%s", why != nullptr ? ": " : "",
                 why != nullptr ? why : "");
        W::update("", 0, 0, 0, status);
        Beep(1);
    }
}

void ReceiveFiles() {
    const bool batch = BatchMode();
    char* line = AskForWords(batch ? BatchPrompts.receive : SinglePrompts.receive);
    if (line == nullptr) return;
    MeasureFreeSpace(line);
    char target[kPatternSize];
    if (batch) {
        // "*" or a name that is not a directory leaves no prefix: the
        // current directory.
        char pattern[kPatternSize];
        TakeName(pattern, line);
        ExpandDirectory(pattern);
        SplitDirectory(target, pattern);
        while (ReceiveOneFile(target, true) == 0) {
        }
        return;
    }
    if (SeveralWordsOrWildcard(line)) {
        RefuseSeveral("Must be a single file");
        return;
    }
    TakeName(target, line);
    ReceiveOneFile(target, false);
}

}  // namespace

void SendBlockFiles() {
    W::limitLooks();
    SendFiles();
    W::endLimitLooks();
}

void ReceiveBlockFiles() {
    W::limitLooks();
    ReceiveFiles();
    W::endLimitLooks();
}
