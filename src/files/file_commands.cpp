// The W, K and U commands: show a text file, delete files, rename a file.
#include "files/file_commands.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "files/directory_listing.h"
#include "files/file_names.h"
#include "machine/console.h"
#include "screen/screen.h"
#include "ui/prompts.h"
#include "ui/repaint_row.h"

namespace {

constexpr int kTypeLineLength = 131;
constexpr uint8_t kSub = 26;
constexpr int kTab = 8;

// Buffered reading of the file being typed, one text line at a time.
struct TypeReader {
    int handle;
    uint8_t block[512];
    int length;
    int position;
};

// The next byte of the file, -1 at its end.
int NextByte(TypeReader* reader) {
    if (reader->position >= reader->length) {
        reader->length = Dos::read(reader->handle, reader->block, sizeof reader->block);
        reader->position = 0;
        if (reader->length <= 0) return -1;
    }
    return reader->block[reader->position++];
}

// Reads the next line into line without CR, SUB and the ending LF; a line
// longer than the buffer comes in pieces.  Returns 0 when the file ended
// before the line did: the unfinished line is not shown.
int ReadTypeLine(TypeReader* reader, char* line) {
    int length = 0;
    while (length < kTypeLineLength) {
        const int ch = NextByte(reader);
        if (ch < 0) return 0;
        if (ch == '\n') break;
        if (ch == '\r' || ch == kSub) continue;
        line[length++] = static_cast<char>(ch);
    }
    line[length] = '\0';
    return 1;
}

// Writes one line at the list row: 7-bit printable characters, tabs to the
// next multiple of 8, nothing else; cut where the frame begins.
void ShowTypeLine(int row, const char* line) {
    const int width = Settings.columns - 4;
    int column = 0;
    Screen::moveTo(row, ListWindow::kTextColumn);
    for (const char* p = line; *p != '\0' && column < width; ++p) {
        const int ch = static_cast<unsigned char>(*p) & 0x7f;
        if (ch >= 32 && ch <= 126) {
            Console::put(static_cast<uint8_t>(ch));
            ++column;
        } else if (ch == '\t') {
            // A tab near the edge stops at the frame rather than writing over it.
            do {
                Console::put(' ');
                ++column;
            } while (column % kTab != 0 && column < width);
        }
    }
}

void UpperCase(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 32);
    }
}

// The start of the second word of a normalised answer, or its end.
const char* SecondWord(const char* answer) {
    while (*answer != '\0' && !IsWordSeparator(static_cast<unsigned char>(*answer))) ++answer;
    while (*answer != '\0' && IsWordSeparator(static_cast<unsigned char>(*answer))) ++answer;
    return answer;
}

void ClearMessageRow() {
    Screen::moveTo(1, 3);
    Screen::eraseToEnd();
}

}  // namespace

void TypeFile() {
    if (AskLine("File to Type: ", AnswerLine) == 0) return;
    if (RepaintRow < ListWindow::kBottom) RepaintRow = ListWindow::kBottom;
    Screen::openWindow(0, ListWindow::kBottom);

    // The file is looked up as typed, so that of names differing only in
    // case the typed one is shown; the reports name it in upper case.
    char typed[kAnswerLength + 1];
    char name[kAnswerLength + 1];
    TakeName(typed, AnswerLine);
    std::strcpy(name, typed);
    UpperCase(name);
    TypeReader reader{};
    reader.handle = Dos::open(typed, Dos::kRead);
    if (reader.handle < 0) {
        // The reason follows when there is more to say than that it is missing;
        // a report too long for its column starts further left.
        char report[2 * kAnswerLength];
        const char* why = RefusalText(typed);
        if (why != nullptr) std::snprintf(report, sizeof report, "Can't find %s: %s", name, why);
        else std::snprintf(report, sizeof report, "Can't find %s", name);
        const int room = Settings.columns - 1 - 25;
        Screen::moveTo(6, static_cast<int>(std::strlen(report)) < room ? 25 : 3);
        Console::print(report);
        WaitContinue();
        return;
    }

    char line[kTypeLineLength + 1];
    int row = ListWindow::kFirstRow;
    while (ReadTypeLine(&reader, line)) {
        if (CheckPause() == 1) break;
        ShowTypeLine(row, line);
        row = ListWindow::advance(row);
    }
    Dos::close(reader.handle);
    WaitContinue();
}

namespace {

// Deletes every file matching one pattern, adding to the count and the
// total; false when the cancel key stopped it.
bool DeletePattern(const char* pattern, unsigned* deleted, uint32_t* totalBytes) {
    char prefix[kAnswerLength + 1];
    SplitDirectory(prefix, pattern);
    // The prefix and a found name; the platform may report long names whole.
    char path[sizeof prefix + sizeof(FindData::name)];
    FindData data;
    for (int index = 0;; ++index) {
        data.searchAttributes = 0;
        if (!FindFile(pattern, index, &data)) return true;
        if (Console::readKey() == Settings.cancelKey) return false;
        if (data.attributes & Dos::kAttrDirectory) continue;
        std::strcpy(path, prefix);
        std::strcat(path, data.name);
        if (Dos::remove(path) == 0) {
            ++*deleted;
            *totalBytes += data.size;
        }
    }
}

}  // namespace

void DeleteFiles() {
    if (AskLine("File(s) to delete: ", AnswerLine) == 0) return;
    MessageLine::shown = true;

    // Each word is a pattern of its own, as the transmit command takes them.
    char pattern[kAnswerLength + 1];
    unsigned deleted = 0;
    uint32_t totalBytes = 0;
    for (const char* word = AnswerLine; *word != '\0'; word = SecondWord(word)) {
        TakeName(pattern, word);
        if (pattern[0] != '\0' && !DeletePattern(pattern, &deleted, &totalBytes)) break;
    }

    ClearMessageRow();
    if (deleted == 1) {
        Console::printf("Deleted %s, %lu bytes", AnswerLine, static_cast<unsigned long>(totalBytes));
    } else if (deleted > 1) {
        Console::printf("Deleted %u files (%s), total of %lu bytes", deleted, AnswerLine,
                        static_cast<unsigned long>(totalBytes));
    } else {
        Console::printf("No file(s) matching %s found", AnswerLine);
    }
}

void RenameFile() {
    if (AskLine("File to rename, and new name: ", AnswerLine) == 0) return;
    MessageLine::shown = true;

    char oldName[kAnswerLength + 1];
    char newName[kAnswerLength + 1];
    TakeName(oldName, AnswerLine);
    const char* second = SecondWord(AnswerLine);
    if (*second == '\0') {
        ClearMessageRow();
        Screen::drawSides(1, 0, Settings.columns - 1);
        Screen::moveTo(1, 3);
        Console::printf("Rename %s to: ", oldName);
        if (AskLine("", AnswerLine) == 0) {
            MessageLine::shown = false;
            return;
        }
        second = AnswerLine;
    }
    ClearMessageRow();
    TakeName(newName, second);

    if (Dos::rename(oldName, newName) == 0) {
        Console::printf("%s now named %s", oldName, newName);
    } else {
        Console::printf("Cannot rename %s to %s\a", oldName, newName);
    }
    Screen::drawSides(1, 0, Settings.columns - 1);
}
