// The prompts every command talks through: key waits, the line editor with
// recall of the previous answer, yes/no questions and the listing pause.
#include "ui/prompts.h"

#include <cstdint>
#include <cstring>

#include "core/settings.h"
#include "machine/console.h"
#include "screen/screen.h"
#include "ui/transfer_record.h"

char AnswerLine[kAnswerLength + 1];
const char* PromptAnswer = nullptr;
bool PromptsWithoutKeys = false;

namespace {

constexpr uint8_t kBel = 7;
constexpr uint8_t kBs = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kCtrlD = 4;
constexpr uint8_t kCtrlR = 18;
constexpr uint8_t kCtrlS = 19;
constexpr uint8_t kCtrlU = 21;
constexpr uint8_t kCtrlX = 24;
constexpr uint8_t kCtrlY = 25;
constexpr uint8_t kDel = 127;

// A key from the keyboard alone, waiting for one; the port is left alone.
int WaitKeyboard() {
    int key;
    while ((key = Console::readKey()) == 0) IdleStep(kNoTickLimit);
    return key;
}

// The answer is shown from the column where the prompt left the cursor to
// the column before the frame's right side.  An answer longer than that room
// scrolls within its row: the part before pos that fits is shown, so the
// end being edited is always in view and the frame is never written over.
struct Editor {
    char* buffer;
    int pos;
    int row;
    int column;  // where the answer starts
    int width;   // cells from column up to the frame
    int first;   // index of the first character shown
};

Editor StartEditor(char* buffer) {
    Editor e{buffer, 0, 0, 0, 0, 0};
    Console::cursor(&e.row, &e.column);
    e.width = Settings.columns - 1 - e.column;
    if (e.width < 1) e.width = 1;
    return e;
}

// The shown part again, after a scroll: buffer[first..pos), blanks over the
// rest of the room, the cursor at pos.
void Redraw(Editor& e) {
    Screen::moveTo(e.row, e.column);
    for (int i = e.first; i < e.pos; ++i) Console::put(static_cast<uint8_t>(e.buffer[i]));
    for (int i = e.pos - e.first; i < e.width; ++i) Console::put(' ');
    Screen::moveTo(e.row, e.column + e.pos - e.first);
}

// buffer[pos] is shown and pos moves past it; the cursor stays inside the
// room, scrolling half the room on when it would reach the frame.
void Advance(Editor& e) {
    ++e.pos;
    if (e.pos - e.first > e.width - 1) {
        e.first = e.pos - e.width / 2;
        Redraw(e);
    } else {
        Console::put(static_cast<uint8_t>(e.buffer[e.pos - 1]));
    }
}

void EraseOne(Editor& e) {
    if (e.pos > 0) {
        --e.pos;
        bool fits = e.pos <= e.width - 1;
        if (e.first > 0 && (fits || e.pos <= e.first)) {
            // What went out of view on the left comes back: all of it once
            // the answer fits the room again.
            e.first = fits ? 0 : e.pos - e.width / 2;
            Redraw(e);
        } else {
            Console::print("\b \b");
        }
    }
}

void EraseAll(Editor& e) {
    if (e.first > 0) {
        e.pos = 0;
        e.first = 0;
        Redraw(e);
        return;
    }
    while (e.pos > 0) EraseOne(e);
}

// Ctrl-D and Ctrl-R bring back template text beyond pos, which erasing and
// the previous answer leave in the buffer.
void CopyOne(Editor& e) {
    if (e.pos < kAnswerLength && e.buffer[e.pos] != '\0') Advance(e);
}

void Retype(Editor& e) {
    while (e.pos < kAnswerLength && e.buffer[e.pos] != '\0') CopyOne(e);
}

void Insert(Editor& e, int key) {
    if (key >= 32 && key <= 126 && e.pos < kAnswerLength) {
        e.buffer[e.pos] = static_cast<char>(key);
        e.buffer[e.pos + 1] = '\0';
        Advance(e);
    } else {
        Console::put(kBel);
    }
}

}  // namespace

int IsWordSeparator(int ch) {
    return ch == ' ' || ch == '\t' || ch == ',' || ch == '+';
}

int WaitKey() {
    int key;
    while ((key = PollInput()) == 0) IdleStep(kNoTickLimit);
    return key;
}

void EditLine(char* buffer) {
    if (PromptAnswer != nullptr) {
        strncpy(buffer, PromptAnswer, kAnswerLength);
        buffer[kAnswerLength] = '\0';
        PromptAnswer = nullptr;
        Console::print(buffer);
        return;
    }
    Editor e = StartEditor(buffer);
    for (;;) {
        int key = WaitKey();
        if (key == Settings.commandKey) key = kCr;
        switch (key) {
            case kCtrlR: Retype(e); break;
            case kCtrlD: CopyOne(e); break;
            case kCtrlC:
            case kCtrlU:
            case kCtrlX:
            case kCtrlY: EraseAll(e); break;
            case kBs:
            case kCtrlS:
            case kDel: EraseOne(e); break;
            case kLf:
            case kCr: buffer[e.pos] = '\0'; return;
            case kTab: Insert(e, ' '); break;
            default: Insert(e, key); break;
        }
    }
}

int AskLine(const char* prompt, char* answer) {
    Console::print(prompt);
    char edit[kAnswerLength + 1];
    strncpy(edit, answer, kAnswerLength);
    edit[kAnswerLength] = '\0';
    EditLine(edit);

    // The words, joined by exactly one blank.
    int words = 0;
    int out = 0;
    const char* p = edit;
    for (;;) {
        while (*p != '\0' && IsWordSeparator(static_cast<uint8_t>(*p))) ++p;
        if (*p == '\0') break;
        if (words > 0) answer[out++] = ' ';
        while (*p != '\0' && !IsWordSeparator(static_cast<uint8_t>(*p))) answer[out++] = *p++;
        ++words;
    }
    answer[out] = '\0';
    return words;
}

int AskYesNo(const char* question) {
    Screen::moveTo(1, 36);
    Screen::eraseToEnd();
    Screen::drawSides(1, 0, Settings.columns - 1);
    Screen::moveTo(1, 36);
    Console::printf("%s [y,n] ", question);
    // A running transfer writes its next status again over the question.
    TransferWindow::lastStatus[0] = '\0';
    if (PromptsWithoutKeys) {
        Console::put('n');
        return 0;
    }
    for (;;) {
        int key = WaitKeyboard();
        if (key == 'y' || key == 'Y' || key == 'n' || key == 'N') {
            Console::put(static_cast<uint8_t>(key));
            return key == 'y' || key == 'Y';
        }
        Console::put(kBel);
    }
}

void WaitContinue() {
    Screen::moveTo(1, 3);
    Console::print("Type ESCape to continue: ");
    while (!PromptsWithoutKeys && WaitKeyboard() != Settings.cancelKey) {
    }
    Screen::moveTo(1, 3);
    Console::print("                           ");
}

int CheckPause() {
    int key = Console::readKey();
    if (key == 0) return 0;
    if (key == Settings.cancelKey) return 1;
    if (key != kCtrlS && key != ' ') return 0;
    Screen::moveTo(1, 3);
    Console::print("*Pause*");
    do {
        key = WaitKeyboard();
    } while (key == kCtrlS);
    Screen::moveTo(1, 3);
    Console::print("       ");
    return key == Settings.cancelKey;
}
