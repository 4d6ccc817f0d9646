// The Y command: lists the entries matching each word of the answer with
// size, date and the time a transfer would take, then the totals.
#include "files/directory_listing.h"

#include <cstdint>
#include <cstring>

#include "core/settings.h"
#include "machine/console.h"
#include "screen/screen.h"
#include "ui/prompts.h"
#include "ui/repaint_row.h"
#include "ui/settings_display.h"
#include "ui/transfer_estimate.h"
#include "ui/transfer_window.h"

namespace {

const char* const MonthNames[13] = {"Eh?", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char kHeader[] = " FILENAME          SIZE     UPDATED ON      TRANSFER TIME";

// Longest name shown in a row: the platform reports long names whole, and a
// longer one would run over the frame and wrap onto the next row.
constexpr int kShownNameLength = 40;

struct Listing {
    unsigned count;
    uint32_t totalBytes;
    int row;
    int stop;
};

// The name as shown: cut to fit the row, upper case for directories and
// lower case for files, unless the directory holds the same name in
// another case: then each is shown as the disk holds it, to tell them apart.
// Control bytes in a name are shown, never sent to the console as such.
void ShownName(char* dest, const FindData* data, bool upper) {
    const char* name = data->name;
    char cased[kShownNameLength + 1];
    int i = 0;
    for (; name[i] != '\0' && i < kShownNameLength; ++i) {
        char ch = name[i];
        if (!data->caseTwin) {
            if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
            if (!upper && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
        }
        cased[i] = ch;
    }
    cased[i] = '\0';
    Console::makeVisible(dest, kShownNameLength + 1, cased);
}

void ShowEntry(Listing* listing, const FindData* data) {
    char name[kShownNameLength + 1];
    listing->count++;
    Screen::moveTo(listing->row, ListWindow::kTextColumn);
    if (data->attributes & Dos::kAttrDirectory) {
        ShownName(name, data, true);
        Console::printf(" %-14s <Directory>", name);
        return;
    }
    ShownName(name, data, false);
    Console::printf(" %-14s %7lu ", name, static_cast<unsigned long>(data->size));
    listing->totalBytes += data->size;
    FormatFileDate(data);
    // The time on this line: measured by a transfer, else the fixed estimate
    // of a serial line, else (a pty or a network line) not known.
    const int32_t seconds = TransferEstimate::seconds(data->size == 0 ? 1 : data->size);
    if (seconds > 0) {
        Console::printf("   %02d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
    } else {
        Console::print("   --:--");
    }
}

// Lists every entry matching pattern; returns when they are done or the user stopped.
void ListPattern(Listing* listing, const char* pattern) {
    FindData data;
    for (int index = 0; !listing->stop; ++index) {
        data.searchAttributes = Dos::kAttrDirectory;
        if (!FindFile(pattern, index, &data)) return;
        ShowEntry(listing, &data);
        listing->stop = CheckPause();
        listing->row = ListWindow::advance(listing->row);
    }
}

void ShowTotals(const Listing* listing) {
    const int32_t seconds = TransferEstimate::seconds(listing->totalBytes == 0 ? 1 : listing->totalBytes);
    Screen::moveTo(2, ListWindow::kTextColumn);
    if (seconds > 0) {
        Console::printf("    %d minutes %d seconds for %u files, %lu bytes", static_cast<int>(seconds / 60),
                        static_cast<int>(seconds % 60), listing->count,
                        static_cast<unsigned long>(listing->totalBytes));
    } else {
        // Shorter than the header it is written over: the header goes first.
        Console::printf("%*s", static_cast<int>(sizeof kHeader - 1), "");
        Screen::moveTo(2, ListWindow::kTextColumn);
        Console::printf("    %u files, %lu bytes", listing->count,
                        static_cast<unsigned long>(listing->totalBytes));
    }
    Console::print(" at ");
    ShowBaud();
    Console::print(" ");
}

// The start of the word after the one at text, or the end of text.
const char* NextWord(const char* text) {
    while (*text != '\0' && !IsWordSeparator(static_cast<unsigned char>(*text))) ++text;
    while (*text != '\0' && IsWordSeparator(static_cast<unsigned char>(*text))) ++text;
    return text;
}

}  // namespace

int ListWindow::advance(int row) {
    ++row;
    if (row > kLastRow) {
        row = kLastRow;
        Screen::scrollWindow(kFirstRow, kLastRow);
    }
    return row;
}

void FormatFileDate(const FindData* data) {
    const unsigned date = data->date;
    const unsigned time = data->time;
    const unsigned month = (date >> 5) & 15;
    Console::printf("%2u ", date & 31);
    Console::printf("%s ", month >= 1 && month <= 12 ? MonthNames[month] : MonthNames[0]);
    // The year's last two digits: 2027 is 27, not 127.
    Console::printf("%02u, ", (1980 + (date >> 9)) % 100);
    unsigned hour = time >> 11;
    const unsigned minutes = (time >> 5) & 63;
    char letter = 'a';
    if (hour > 12) {
        hour -= 12;
        letter = 'p';
    }
    Console::printf("%02u:%02u%c", hour, minutes, letter);
}

void ListDirectory() {
    if (AskLine("Files? [CR for all]: ", AnswerLine) == 0) std::strcpy(AnswerLine, "*.*");
    RepaintRow = ListWindow::kBottom;
    Screen::openWindow(0, ListWindow::kBottom);
    Screen::moveTo(2, ListWindow::kTextColumn);
    Console::print(kHeader);

    // Room for a whole answer and the "\*.*" that ExpandDirectory may add.
    char pattern[kAnswerLength + 5] = "";
    Listing listing{0, 0, ListWindow::kFirstRow, 0};
    for (const char* word = AnswerLine; *word != '\0' && !listing.stop; word = NextWord(word)) {
        TakeName(pattern, word);
        ExpandDirectory(pattern);
        ListPattern(&listing, pattern);
    }

    if (listing.count > 0) {
        ShowTotals(&listing);
    } else {
        // A place that cannot be listed says why; a directory merely empty does not.
        const char* why = PlaceRefusal(pattern);
        Screen::moveTo(9, 25);
        if (why != nullptr) {
            if (25 + std::strlen(pattern) + std::strlen(why) + 22 > Settings.columns - 1u)
                Screen::moveTo(9, 3);
            Console::printf(" No files matching '%s': %s ", pattern, why);
        } else {
            Console::printf(" No files matching '%s' ", pattern);
        }
    }
    WaitContinue();
}
