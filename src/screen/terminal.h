// The terminal emulation and the display path, in three parts as a
// terminal is built: the parser (terminal_parser.cpp: bytes to characters,
// controls and sequences), the state (terminal.cpp: cursor, margins, modes,
// pen, character sets, tab stops, and what each control does), and the
// sequences (terminal_sequences.cpp: ESC and CSI finals, SGR, reports).  The
// cells are the ScreenBuffer's.
//
// In the VT102 type this is a whole DEC VT102 (deferred wrap, G0/G1 with
// the special graphics set, tab stops, insert mode, reports) with the
// colours and UTF-8 of today's remotes; None, Filter and Monitor are the
// plain types that leave sequences to the console.
#pragma once
#include <cstdint>

#include "screen/screen.h"

namespace Terminal {

// Parser states.
constexpr int kText = 0;
constexpr int kEscape = 1;
constexpr int kCsi = 2;
constexpr int kEscapeIntermediate = 3;  // ESC ( ) # and the like, waiting for the final
constexpr int kString = 4;              // ESC ] P X ^ _ ... up to BEL or ESC backslash
constexpr int kStringEscape = 5;        // ESC inside a string
constexpr int kVt52Row = 6;             // VT52 ESC Y, waiting for the row
constexpr int kVt52Column = 7;          // and then the column

extern int state;
extern int scrollTop;
extern int scrollBottom;
extern bool autoWrap;
extern bool originMode;
extern bool insertMode;       // IRM: printed characters push the rest of the row right
extern bool newLineMode;      // LNM: line feed also returns the carriage
extern bool vt52;             // VT52 mode (DECANM reset): ESC and a letter, no CSI
extern bool pendingWrap;      // a character went into the last column; the wrap waits
extern bool cursorKeysApplication;  // DECCKM, read by the key encoder
extern bool keypadApplication;      // DECKPAM, read by the key encoder
extern Pen pen;               // the look of the next character
extern uint8_t charsets[2];   // G0 and G1: 'B' ASCII, '0' special graphics, 'A' UK
extern int shift;             // 0 G0 in use (SI), 1 G1 (SO)

// What is shown goes also to capture while *on is true: take keeps one
// byte.  Start-up points the hook at capture; until then nothing is kept.
struct CaptureHook {
    const bool* on;
    void (*take)(uint8_t ch);
};
extern CaptureHook captureHook;

// What the remote asks of the host terminal (terminal_host.cpp): the
// cursor shown (DECTCEM, mode 25), pastes bracketed (2004), mouse reports
// (tracking 1000, 1002 or 1003, 0 off; SGR encoding 1006).  The answers
// naming the terminal follow the TERM the remote was given.
extern bool cursorVisible;
extern bool bracketedPaste;
extern int mouseTracking;
extern bool mouseSgr;
void resetHostModes();
void hostMode(int mode, bool on);  // a DEC private mode set or reset
// The console is told what the host is to do: the remote's wishes, or the
// program's own while its prompt is up (cursor shown, no paste brackets,
// no mouse reports).
void syncHostModes();
// Something of the above changed since the console was last told.
extern bool hostModesPending;
void programOwnsHost(bool owns);
void forgetHostModes();  // the console was reset: tell it everything again
// ESC ] text BEL: OSC 0 and 2 set the window title, which the host shows
// (printable characters only, cut to kTitleMax) unless titles are off.
constexpr int kTitleMax = 120;
extern bool passTitles;
void operatingSystemCommand(const uint8_t* text, int length);
void answerSecondaryAttributes();  // CSI > c
void answerVersion();              // CSI > q (XTVERSION)

void reset();              // modes and parser back to their start values
void resetParser();
void fullReset();          // RIS: reset and an empty screen, cursor home
void putPrintable(uint8_t ch);
void putCharacter(uint32_t ch);
void control(uint8_t ch);
void finish(uint8_t final);
void escapeFinal(uint8_t intermediate, uint8_t final);
// An ESC and a byte in VT52 mode; ESC Y's row and column by vt52Address.
void vt52Escape(uint8_t final);
void vt52Address(int row, int col);
void lineFeed();
int nextParam();
int hasParam();
// The sequence being carried out: its private marker ('?', '>', ... or 0)
// and its intermediate byte (0 when none); parameter i, 0 when missing.
uint8_t privateMarker();
uint8_t intermediate();
int param(int i);
int paramCount();
// Whether parameter i is a sub-parameter (it came after a ':').
bool subParam(int i);
// The display path: every character shown as text from the remote.
void show(uint8_t ch);
// The same for count bytes, as show would take them one by one: runs of
// plain text go to the copy and the console at once.
void showRun(const uint8_t* bytes, int count);
// Printable ASCII from bytes, up to count and the column before the last,
// written at once in the VT102 type when no edge case is in the way (a
// pending wrap, insert mode, another character set, half of a two-column
// character).  Returns the count written; 0 leaves the bytes to show.
int putAsciiRun(const uint8_t* bytes, int count);
// The same for UTF-8: printable ASCII and whole characters of one and two
// columns.
int putUtf8Run(const uint8_t* bytes, int count);

// Inside the emulation: the type in use, and the answers to the remote.
bool isVt102();
void answer(const char* text);
void moveCursor(int row, int col);  // clamped, the pending wrap ended
void setTabStop(int col, bool on);
bool tabStop(int col);
// The graphic character written last, for REP: 0 when a control or a
// sequence came after it.
uint32_t lastPrinted();
void forgetLastPrinted();
void clearTabStops();

}  // namespace Terminal
