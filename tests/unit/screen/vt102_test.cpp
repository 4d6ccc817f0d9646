// The emulator as byte scripts: received bytes in, ScreenBuffer rows and the
// terminal cursor out.  Each script starts on a cleared screen with the
// cursor at column 0 of the last row.
#include <gtest/gtest.h>

#include <map>
#include <vector>
#include <string>

#include "core/settings.h"
#include "platform/console_model.h"
#include "platform/sim/sim.h"
#include "support/program.h"
#include "screen/screen.h"
#include "screen/terminal.h"

namespace {

// Feeds byte strings to ShowReceived and compares what they leave behind with tables of expected
// values: the cursor and rows of ScreenBuffer, the modes and parser state of Terminal, the answers
// on the line, and in several tests the console model or the simulated host screen. The fixture
// starts the program once for a test, and the loops inside a test call ScreenBuffer::reset between
// cases. That state is shared and global, so the order is reset, drain the line where answers
// matter, feed, compare. Expected rows and columns count from 0, while the numbers inside the
// sequences count from 1.
struct Script {
    // Printed with a failed check; one loop runs the whole table, so this is what tells the cases
    // apart.
    const char* name;
    // A std::string rather than a pointer, so that a script can hold a NUL. Such a script must
    // give its length, as "NUL inside" does with 7 for ESC [ 2 NUL ; 3 H; without the length the
    // text would end at the NUL.
    std::string bytes;
    // Counted from 0, so ESC [ 5;10 H expects row 4 and column 9. Column 79 also stands for a full
    // line whose wrap is still pending, as after 80 letters.
    int row;
    int col;
    std::map<int, std::string> rows;  // every other row is empty
};

// Blanks matter because rows are compared to their full length. A cursor address is expected to
// make the row reach the cell under the cursor: column 9 gives ten blanks, column 0 gives an empty
// row.
std::string blanks(int n) { return std::string(n, ' '); }

// The alphabet repeats every 26 letters, which fixes the letters at the edge: index 78 is 'a',
// index 79 is 'b' and index 80, the first to wrap, is 'c'. Expectations such as "c" after
// letters(81) and "d" after letters(82) with wrap off rest on this.
std::string letters(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

// Gives rows 0 to 23 the same text, for scripts that fill the screen; single rows can be replaced
// afterwards.
std::map<int, std::string> everyRow(const std::string& text) {
    std::map<int, std::string> rows;
    for (int r = 0; r < 24; ++r) rows[r] = text;
    return rows;
}

// Labels rows 0, 4, 5, 6, 10 and 11 with their own numbers counted from 0, then homes the cursor.
// With the region ESC [ 6;11 r, which is rows 5 to 10, r4 and r11 lie just outside, and r5 and r10
// on its edges. A scroll that leaks out of the region therefore moves a label that should have
// stayed.
const std::string kMarkRows = "\x1b[1;1Hr0\x1b[5;1Hr4\x1b[6;1Hr5\x1b[7;1Hr6\x1b[11;1Hr10\x1b[12;1Hr11\x1b[H";

// Some literals are split, as in "\x1b" "A", because a hex escape takes in every hex digit that
// follows: joined, the A would become part of the escape instead of the letter after ESC. Letters
// that are not hex digits, such as M or H, can follow directly.
std::vector<Script> scripts() {
    // Scrolling carries along the blanks the cursor has left. In "SU scrolls the region up" the
    // cursor stands at row 7, column 2, so row 7 is three blanks long. Scrolling rows 5 to 10 up
    // by two moves those blanks to row 5 and r10 to row 8, drops r5 and r6, and row 7 is three
    // long again because the cursor is still there. In the SD script r5 arrives in row 7 and
    // becomes "r5 " for the same reason.
    return {
        // Cursor position: H and f, missing and zero parameters, limits.
        {"H 5;10", "\x1b[5;10H", 4, 9, {{4, blanks(10)}}},
        {"f 5;10", "\x1b[5;10f", 4, 9, {{4, blanks(10)}}},
        {"H alone", "\x1b[H", 0, 0, {}},
        {"H 0;0", "\x1b[0;0H", 0, 0, {}},
        {"H beyond", "\x1b[30;100H", 23, 79, {{23, blanks(80)}}},
        {"H ;5", "\x1b[;5H", 0, 4, {{0, blanks(5)}}},
        {"H 5;", "\x1b[5;H", 4, 0, {}},
        {"H large values stop at the edge", "\x1b[257;999H", 23, 79, {{23, blanks(80)}}},
        {"H private is not a VT102's", "\x1b[?3;4H", 23, 0, {}},
        // Relative moves stop at the margins and never scroll.
        {"C", "\x1b[H\x1b[5C", 0, 5, {{0, blanks(6)}}},
        {"C stops", "\x1b[H\x1b[200C", 0, 79, {{0, blanks(80)}}},
        {"D", "\x1b[1;11H\x1b[3D", 0, 7, {{0, blanks(11)}}},
        {"D stops", "\x1b[1;3H\x1b[9D", 0, 0, {{0, blanks(3)}}},
        {"A zero count is one", "\x1b[5;1H\x1b[0A", 3, 0, {}},
        {"B within", "\x1b[5;1H\x1b[3B", 7, 0, {}},
        {"B at the bottom stays", "\x1b[24;1Hbottom\x1b[B", 23, 6, {{23, "bottom "}}},
        {"A stops at the top", "\x1b[1;1Htop\x1b[24;1H\x1b[300A", 0, 0, {{0, "top"}}},
        {"A stops at the region top", kMarkRows + "\x1b[6;11r\x1b[6;1H\x1b[A", 5, 0,
         {{0, "r0"}, {4, "r4"}, {5, "r5"}, {6, "r6"}, {10, "r10"}, {11, "r11"}}},
        {"A above the region goes on to row 0", "\x1b[6;11r\x1b[4;1H\x1b[9A", 0, 0, {}},
        {"B below the region goes on to the last row", "\x1b[6;11r\x1b[15;1H\x1b[30B", 23, 0, {}},
        // The short moves of today's remotes: column and row alone, next and
        // previous line, tab stops by count, scrolling the region, repeat.
        {"CHA", "\x1b[3;9Habc\x1b[4GZ", 2, 4, {{2, blanks(3) + "Z" + blanks(4) + "abc"}}},
        {"CHA missing and zero are column 0", "\x1b[3;9Hab\x1b[GX\x1b[0GY", 2, 1, {{2, "Y" + blanks(7) + "ab"}}},
        {"CHA beyond the edge stops", "\x1b[3;1H\x1b[200G", 2, 79, {{2, blanks(80)}}},
        {"HPA", "\x1b[3;1H\x1b[12`x", 2, 12, {{2, blanks(11) + "x"}}},
        {"HPR", "\x1b[3;5H\x1b[3ax", 2, 8, {{2, blanks(7) + "x"}}},
        {"CHA ends the wrap", letters(80) + "\x1b[80GZ", 23, 79, {{23, letters(79) + "Z"}}},
        {"VPA keeps the column", "\x1b[3;7H\x1b[10dx", 9, 7, {{2, blanks(7)}, {9, blanks(6) + "x"}}},
        {"VPA beyond the screen stops", "\x1b[3;7H\x1b[99dx", 23, 7, {{2, blanks(7)}, {23, blanks(6) + "x"}}},
        {"VPA in origin mode counts from the region", "\x1b[6;11r\x1b[?6h\x1b[2dx\x1b[30dy", 10, 2,
         {{5, blanks(0)}, {6, "x"}, {10, " y"}}},
        {"VPR", "\x1b[3;7H\x1b[4ex", 6, 7, {{2, blanks(7)}, {6, blanks(6) + "x"}}},
        {"CNL", "\x1b[3;7H\x1b[2Ex", 4, 1, {{2, blanks(7)}, {4, "x"}}},
        {"CNL stops at the region bottom", "\x1b[6;11r\x1b[8;5H\x1b[9Ex", 10, 1, {{7, blanks(5)}, {10, "x"}}},
        {"CPL", "\x1b[9;7H\x1b[3Fx", 5, 1, {{5, "x"}, {8, blanks(7)}}},
        {"CPL stops at the top", "\x1b[9;7H\x1b[30Fx", 0, 1, {{0, "x"}, {8, blanks(7)}}},
        {"CHT", "\x1b[3;2H\x1b[2Ix", 2, 17, {{2, blanks(16) + "x"}}},
        {"CHT stops at the last column", "\x1b[3;2H\x1b[99Ix", 2, 79, {{2, blanks(79) + "x"}}},
        {"CHT in the last column ends the wrap, as HT does", "\x1b[3;80Hx\x1b[Iy", 2, 79, {{2, blanks(79) + "y"}}},
        {"CBT", "\x1b[3;20H\x1b[2Zx", 2, 9, {{2, blanks(8) + "x" + blanks(11)}}},
        {"CBT from a stop and past column 0", "\x1b[3;17H\x1b[Zx\x1b[3;17H\x1b[9Zy", 2, 1,
         {{2, "y" + blanks(7) + "x" + blanks(8)}}},
        {"CBT with set stops", "\x1b[3g\x1b[1;5H\x1bH\x1b[1;30H\x1b[Zx", 0, 5, {{0, blanks(4) + "x" + blanks(25)}}},
        {"SU scrolls the region up", kMarkRows + "\x1b[6;11r\x1b[8;3H\x1b[2S", 7, 2,
         {{0, "r0"}, {4, "r4"}, {5, "   "}, {7, "   "}, {8, "r10"}, {11, "r11"}}},
        {"SU of the whole screen", "\x1b[1;1Ha\x1b[2;1Hb\x1b[3;1Hc\x1b[24;1Hz\x1b[S", 23, 1,
         {{0, "b"}, {1, "c"}, {22, "z"}, {23, "  "}}},
        {"SU more than the region", kMarkRows + "\x1b[6;11r\x1b[99S", 0, 0, {{0, "r0"}, {4, "r4"}, {11, "r11"}}},
        {"SD scrolls the region down", kMarkRows + "\x1b[6;11r\x1b[8;3H\x1b[2T", 7, 2,
         {{0, "r0"}, {4, "r4"}, {7, "r5 "}, {8, "r6"}, {9, "   "}, {11, "r11"}}},
        {"SD of the whole screen brings in empty rows", "a\r\n\x1b[1;1Hb\x1b[T", 0, 1,
         {{0, "  "}, {1, "b"}, {23, "a"}}},
        {"SD with more parameters is not a scroll", kMarkRows + "\x1b[1;2;3;4;5T", 0, 0,
         {{0, "r0"}, {4, "r4"}, {5, "r5"}, {6, "r6"}, {10, "r10"}, {11, "r11"}}},
        {"REP", "ab\x1b[3b|", 23, 6, {{23, "abbbb|"}}},
        {"REP missing is one", "a\x1b[bz", 23, 3, {{23, "aaz"}}},
        {"REP zero is one, and REP after REP nothing", "a\x1b[0b\x1b[bz", 23, 3, {{23, "aaz"}}},
        {"REP after a control does nothing", "ab\r\x1b[3b|", 23, 1, {{23, "|b"}}},
        {"REP after a sequence does nothing", "ab\x1b[1m\x1b[3b|", 23, 3, {{23, "ab|"}}},
        {"REP of a line-drawing letter", "\x1b(0q\x1b[2b\x1b(Bx", 23, 4, {{23, "qqqx"}}},
        {"REP wraps as the characters would", "\x1b[1;78Hab\x1b[3b", 1, 2, {{0, blanks(77) + "abb"}, {1, "bb "}}},
        {"REP of many is a screenful at most", "x\x1b[9999b", 23, 1, []() {
             // The limit shows in where the cursor ends. One x and a screenful of 24 * 80 = 1920
             // repeats make 1921 characters: 24 full rows and one more in column 0, so the cursor
             // is at column 1. All 9999 repeats would make 10000 characters, exactly 125 rows, and
             // leave it at column 79.
             auto rows = everyRow(std::string(80, 'x'));
             // The last character started a new bottom row, so that row holds one x and the blank
             // under the cursor.
             rows[23] = "x ";
             return rows;
         }()},
        // VT52 mode, from ESC [ ? 2 l to ESC <.
        {"VT52 direct cursor address", "\x1b[?2l\x1bY$)a", 4, 10, {{4, blanks(9) + "a"}}},
        {"VT52 address beyond the screen stops", "\x1b[?2l\x1bY\x7f\x7f", 23, 79, {{23, blanks(80)}}},
        {"VT52 up, down, right, left", "\x1b[?2l\x1bY%%\x1b" "A\x1b" "A\x1b" "Cx\x1b" "B\x1b" "D\x1b" "Dy", 4, 6,
         {{3, blanks(6) + "x"}, {4, blanks(5) + "y  "}, {5, blanks(6)}}},
        {"VT52 up stops at the top", "\x1b[?2l\x1bY!!\x1b" "A\x1b" "Ax", 0, 2, {{0, " x"}, {1, blanks(2)}}},
        {"VT52 home", "\x1b[?2l\x1bY%%\x1bHx", 0, 1, {{0, "x"}, {5, blanks(6)}}},
        {"VT52 reverse line feed scrolls at the top", "\x1b[1;1Htop\x1b[?2l\x1bH\x1bIx", 0, 1, {{0, "x"}, {1, "top "}}},
        {"VT52 erase to the end of the line", "\x1b[1;1Habcdef\x1b[?2l\x1bY #\x1bK", 0, 3, {{0, "abc "}}},
        {"VT52 erase to the end of the screen", "\x1b[1;1Habcdef\x1b[2;1Hrow\x1b[?2l\x1bY #\x1bJ", 0, 3,
         {{0, "abc "}}},
        {"VT52 has no CSI", "\x1b[?2l\x1b[5;5H", 23, 4, {{23, "5;5H"}}},
        {"ESC < is ANSI again", "\x1b[?2l\x1b<\x1b[5;5H", 4, 4, {{4, blanks(5)}}},
        {"DECANM set is no VT52", "\x1b[?2h\x1b[5;5H", 4, 4, {{4, blanks(5)}}},
        // Scrolling region and line feeds.
        {"LF at region bottom", kMarkRows + "\x1b[6;11r\x1b[11;1H\n", 10, 0,
         {{0, "r0"}, {4, "r4"}, {5, "r6"}, {9, "r10"}, {11, "r11"}}},
        {"LF below region", "\x1b[6;11r\x1b[20;1H\n", 20, 0, {}},
        {"LF below region at the last row", "\x1b[6;11r\x1b[24;1Hz\n", 23, 1, {{23, "z "}}},
        {"LF with new line mode", "\x1b[20hab\ncd", 23, 2, {{22, "ab"}, {23, "cd"}}},
        {"region homes the cursor", "\x1b[5;9H\x1b[3;10r", 0, 0, {{4, blanks(9)}}},
        // The deferred wrap: a character in the last column leaves the
        // cursor there; the next character starts the next line.
        {"80 columns hold the wrap", letters(80), 23, 79, {{23, letters(80)}}},
        {"80 columns then CR LF", letters(80) + "\r\nnext", 23, 4, {{22, letters(80)}, {23, "next"}}},
        {"CR ends the wrap", letters(80) + "\rZ", 23, 1, {{23, "Z" + letters(80).substr(1)}}},
        {"BS ends the wrap", letters(80) + "\bZ", 23, 79, {{23, letters(78) + "Z" + letters(80).substr(79)}}},
        {"CUB ends the wrap one left of the last column", letters(80) + "\x1b[DZ", 23, 79,
         {{23, letters(78) + "Z" + letters(80).substr(79)}}},
        {"a right border drawn upwards with CUB and RI", "\x1b[3;80H+\x1b[D\x1bM+\x1b[D\x1bM+", 0, 79,
         {{0, blanks(78) + "+"}, {1, blanks(78) + "+"}, {2, blanks(79) + "+"}}},
        {"CUP beyond the right edge then BS", "\x1b[5;132HB\b b", 4, 79, {{4, blanks(78) + " b"}}},
        {"CUP ends the wrap", letters(80) + "\x1b[24;80HZ", 23, 79, {{23, letters(79) + "Z"}}},
        {"SGR keeps the wrap", letters(80) + "\x1b[1mZ", 23, 1, {{22, letters(80)}, {23, "Z"}}},
        {"wrap scrolls", letters(81), 23, 1, {{22, letters(80)}, {23, "c"}}},
        {"wrap in region", kMarkRows + "\x1b[6;11r\x1b[11;1H" + letters(81), 10, 1,
         {{0, "r0"}, {4, "r4"}, {5, "r6"}, {9, letters(80)}, {10, "c"}, {11, "r11"}}},
        {"wrap at the last row of a lower region", kMarkRows + "\x1b[16;24r\x1b[24;1H" + letters(81), 23, 1,
         {{0, "r0"}, {4, "r4"}, {5, "r5"}, {6, "r6"}, {10, "r10"}, {11, "r11"}, {22, letters(80)}, {23, "c"}}},
        {"wrap below region", "\x1b[6;11r\x1b[20;1H" + letters(81), 20, 1, {{19, letters(80)}, {20, "c"}}},
        {"wrap below region at the last row overwrites it", kMarkRows + "\x1b[6;11r\x1b[24;1H" + letters(81), 23, 1,
         {{0, "r0"}, {4, "r4"}, {5, "r5"}, {6, "r6"}, {10, "r10"}, {11, "r11"}, {23, "c" + letters(80).substr(1)}}},
        {"LF keeps column", "abc\ndef", 23, 6, {{22, "abc"}, {23, "   def"}}},
        {"VT and FF", "a\vb\fc", 23, 3, {{21, "a"}, {22, " b"}, {23, "  c"}}},
        // Index, reverse index, next line.
        {"RI at region top scrolls down", kMarkRows + "\x1b[6;11r\x1b[6;1H\x1bM", 5, 0,
         {{0, "r0"}, {4, "r4"}, {6, "r5"}, {7, "r6"}, {11, "r11"}}},
        {"RI moves up", "\x1b[5;3H\x1bM", 3, 2, {{3, blanks(3)}, {4, blanks(3)}}},
        {"RI at row 0 outside the region stays", "\x1b[6;11r\x1b[1;1H\x1bM", 0, 0, {}},
        {"IND at the bottom scrolls", "\x1b[24;1Hx\x1b" "D", 23, 1, {{22, "x"}, {23, "  "}}},
        {"NEL", "ab\x1b" "Ecd", 23, 2, {{22, "ab"}, {23, "cd"}}},
        // Erase: K and J include the cursor's cell; J leaves the cursor.
        {"K", "\x1b[1;1Habcdef\x1b[1;3H\x1b[K", 0, 2, {{0, "ab "}}},
        {"K 1", "\x1b[1;1Habcdefgh\x1b[1;6H\x1b[1K", 0, 5, {{0, "      gh"}}},
        {"K 2", "\x1b[1;1Habcdef\x1b[1;3H\x1b[2K", 0, 2, {{0, blanks(3)}}},
        {"J", "\x1b[1;1Hr0\x1b[2;1Habcd\x1b[3;1Hr2\x1b[24;1Hlast\x1b[2;3H\x1b[J", 1, 2, {{0, "r0"}, {1, "ab "}}},
        {"J 1", "\x1b[1;1Hr0\x1b[2;1Habcd\x1b[3;1Hr2\x1b[2;3H\x1b[1J", 1, 2, {{1, "   d"}, {2, "r2"}}},
        {"J 2 leaves the cursor", "\x1b[1;1Hr0\x1b[12;5Hxx\x1b[2J", 11, 6, {{11, blanks(7)}}},
        {"J 2 in origin mode erases everything", kMarkRows + "\x1b[6;11r\x1b[?6h\x1b[2J", 5, 0, {}},
        // Origin mode positions relative to the region and stays inside it.
        {"origin H", "\x1b[6;11r\x1b[?6h\x1b[2;3H", 6, 2, {{6, blanks(3)}}},
        {"origin H limit", "\x1b[6;11r\x1b[?6h\x1b[20;1H", 10, 0, {}},
        {"origin off", "\x1b[6;11r\x1b[?6h\x1b[?6l\x1b[2;1H", 1, 0, {}},
        {"DECRC brings origin mode back", "\x1b[6;11r\x1b[?6h\x1b" "7\x1b[?6l\x1b" "8\x1b[1;1H", 5, 0, {}},
        // Insert and delete lines (the cursor goes to column 0), characters.
        {"L", "\x1b[1;1Ha\x1b[2;1Hb\x1b[1;1H\x1b[L", 0, 0, {{1, "a"}, {2, "b"}}},
        {"L 2", "\x1b[1;1Ha\x1b[2;1Hb\x1b[1;1H\x1b[2L", 0, 0, {{2, "a"}, {3, "b"}}},
        {"L homes the column", "\x1b[3;5H\x1b[L", 2, 0, {{3, blanks(5)}}},
        {"L below the region does nothing", "\x1b[1;10r\x1b[12;1Hz\x1b[L", 11, 1, {{11, "z "}}},
        {"M", "\x1b[1;1Ha\x1b[2;1Hb\x1b[3;1Hc\x1b[1;1H\x1b[M", 0, 0, {{0, "b"}, {1, "c"}}},
        {"M 2", "\x1b[1;1Ha\x1b[2;1Hb\x1b[3;1Hc\x1b[1;1H\x1b[2M", 0, 0, {{0, "c"}}},
        {"M in region", kMarkRows + "\x1b[6;11r\x1b[6;1H\x1b[M", 5, 0,
         {{0, "r0"}, {4, "r4"}, {5, "r6"}, {9, "r10"}, {11, "r11"}}},
        {"M at region bottom", kMarkRows + "\x1b[6;11r\x1b[11;1H\x1b[M", 10, 0,
         {{0, "r0"}, {4, "r4"}, {5, "r5"}, {6, "r6"}, {11, "r11"}}},
        {"M more than the region holds", kMarkRows + "\x1b[6;11r\x1b[6;1H\x1b[99M", 5, 0,
         {{0, "r0"}, {4, "r4"}, {11, "r11"}}},
        {"P", "\x1b[1;1Habcdefghijkl\x1b[1;11H\x1b[P", 0, 10, {{0, "abcdefghijl"}}},
        {"P 3", "\x1b[1;1Habcdef\x1b[1;1H\x1b[3P", 0, 0, {{0, "def"}}},
        {"P beyond the row", "abc\r\x1b[200P", 23, 0, {}},
        {"ICH", "abcdef\r\x1b[2@", 23, 0, {{23, "  abcdef"}}},
        {"ICH pushes off the edge", letters(80) + "\x1b[24;3H\x1b[@", 23, 2, {{23, "ab " + letters(79).substr(2)}}},
        {"ECH", "abcdef\r\x1b[2X", 23, 0, {{23, "  cdef"}}},
        {"insert mode pushes the row right", "abcd\r\x1b[4hXY", 23, 2, {{23, "XYabcd"}}},
        {"insert mode off", "abcd\r\x1b[4h\x1b[4lXY", 23, 2, {{23, "XYcd"}}},
        // Tab stops.
        {"HT moves without writing", "abcdefghij\rab\tZ", 23, 9, {{23, "abcdefghZj"}}},
        {"HT", "\tx", 23, 9, {{23, blanks(8) + "x"}}},
        {"HT stops at the last column", "\x1b[1;76H\t", 0, 79, {{0, blanks(76)}}},
        {"HT wrap off at 79", "\x1b[?7l\x1b[1;80H\tZ", 0, 79, {{0, blanks(79) + "Z"}}},
        {"HTS and TBC 3", "\x1b[3g\x1b[1;4H\x1bH\r\tA\tB", 0, 79, {{0, "   A" + blanks(75) + "B"}}},
        {"TBC 0 clears one", "\x1b[1;9H\x1b[g\r\tx", 0, 17, {{0, blanks(16) + "x"}}},
        // Modes, resets, saved cursor, alignment.
        {"wrap off", "\x1b[6;1H\x1b[?7l" + letters(85), 5, 79, {{5, letters(79) + letters(85).substr(84)}}},
        {"wrap off status row", "\x1b[?7l" + letters(82), 23, 79, {{23, letters(79) + "d"}}},
        {"m keeps the text", "a\x1b[1;31mb\x1b[0m", 23, 2, {{23, "ab"}}},
        {"unknown final", "a\x1b[5zb", 23, 2, {{23, "ab"}}},
        {"ESC 7 and 8", "ab\x1b" "7cd\x1b" "8ef", 23, 4, {{23, "abef"}}},
        {"ESC ( B is a designation", "x\x1b(By", 23, 2, {{23, "xy"}}},
        {"UK set shows the pound sign for #", "\x1b(Aa#b", 23, 3, {{23, "a\xa3" "b"}}},
        {"UK set in G1 only while shifted out", "\x1b)A#\x0e#\x0f#", 23, 3, {{23, "#\xa3#"}}},
        {"alternate ROM standard set is ASCII", "\x1b(1#q", 23, 2, {{23, "#q"}}},
        {"ESC with bit 7", "\x1b\xdb" "5;3H", 4, 2, {{4, blanks(3)}}},
        {"DECALN", "\x1b[5;5Hx\x1b#8", 0, 0, everyRow(std::string(80, 'E'))},
        {"RIS empties the screen and homes", "\x1b[3;7rabc\x1b" "c\n", 1, 0, {}},
        {"DECCOLM clears, homes and resets the region", "\x1b[3;7r\x1b[5;5Hxy\x1b[?3h\x1b[7;1Hz\n", 7, 1,
         {{6, "z"}, {7, "  "}}},
        {"DECCOLM back to 80 columns does the same", "\x1b[5;5Hxy\x1b[?3l", 0, 0, {}},
        {"DECSTR resets the region", "\x1b[3;7r\x1b[!p\x1b[7;1Hx\n", 7, 1, {{6, "x"}, {7, "  "}}},
        {"OSC title is swallowed", "a\x1b]0;title\ab\x1b]2;x\x1b\\c", 23, 3, {{23, "abc"}}},
        // Control bytes inside a sequence are carried out; it goes on.
        {"CR inside", "abc\x1b[1\r0H", 9, 0, {{23, "abc"}}},
        {"BS inside", "\x1b[1;5H\x1b[1\b0;9H", 9, 8, {{0, blanks(5)}, {9, blanks(9)}}},
        {"SO inside", "\x1b[1\x0e" "2Hx", 11, 1, {{11, "x"}}},
        {"ENQ inside", "\x1b[1\x05" "2Hx", 11, 1, {{11, "x"}}},
        {"CAN cancels", "\x1b[5;5\x18H", 23, 1, {{23, "H"}}},
        {"ESC restarts", "\x1b[5;\x1b[2;3H", 1, 2, {{1, blanks(3)}}},
        {"NUL inside", std::string("\x1b[2\0;3H", 7), 1, 2, {{1, blanks(3)}}},
        // Control characters.
        {"CR", "abc\rX", 23, 1, {{23, "Xbc"}}},
        {"BS", "ab\bX", 23, 2, {{23, "aX"}}},
        {"BS at column 0 stays", "\x1b[6;1H\b", 5, 0, {}},
        {"BS at column 0 then text", "\r\b\bab", 23, 2, {{23, "ab"}}},
        {"BS at home", "\x1b[H\b", 0, 0, {}},
        {"BEL and NUL", std::string("a\a\0b", 4), 23, 2, {{23, "ab"}}},
        {"DEL is not shown", "a\x7f" "b", 23, 2, {{23, "ab"}}},
        {"high bytes as text", "\xe9\xff", 23, 2, {{23, "\xe9\xff"}}},
    };
}

class Vt102Test : public ::testing::Test {
protected:
    // Runs before each TEST_F, not before each table row, which is why the loops reset the screen
    // themselves. The simulator is reset before the program starts on it, and the banner goes last
    // because it is there only after the start.
    void SetUp() override {
        Sim::reset();
        StartProgram();
        TakeBannerAway();
    }
};

// Plays each script on a reset screen and compares the cursor and all 24 rows, so a stray write in
// a row the script does not mention fails too.
TEST_F(Vt102Test, Scripts) {
    for (const Script& s : scripts()) {
        // Has to undo more than the text. Scripts leave regions, origin mode, VT52 mode, cleared
        // tab stops and the UK character set behind, and later scripts count on the defaults: "HT"
        // expects a stop at column 8 although an earlier script cleared the stops with ESC [ 3 g.
        ScreenBuffer::reset();
        ShowReceived(s.bytes);
        // EXPECT rather than ASSERT, so one wrong script does not hide the results of those after
        // it.
        EXPECT_EQ(ScreenBuffer::row, s.row) << s.name;
        EXPECT_EQ(ScreenBuffer::col, s.col) << s.name;
        for (int r = 0; r < 24; ++r) {
            auto it = s.rows.find(r);
            // A row missing from the map is expected to be empty, not left unchecked.
            std::string expected = it == s.rows.end() ? "" : it->second;
            EXPECT_EQ(BufferRowText(r), expected) << s.name << ", row " << r;
        }
    }
}

// Tries ESC [ top ; bottom r with good, missing, zero and outsized limits, and tells a region
// taken from one refused by both the limits and the cursor.
TEST_F(Vt102Test, RegionTable) {
    struct Case {
        const char* bytes;
        // Top and bottom are both counted from 0 and both belong to the region; a refused request
        // is expected to leave the full screen, 0 to 23.
        int top;
        int bottom;
        bool taken;  // a region taken homes the cursor; one refused leaves it
    };
    // A region needs at least two rows: 5;6 is taken as rows 4 to 5, while 5;5, 24;24 and the
    // reversed 10;9 are refused. A missing or zero limit means the edge of the screen, so 3;0
    // gives 2 to 23. A bottom past the screen stops at the last row, as 20;99 gives 19 to 23, but
    // with the top past it as well, as in 30;40, nothing changes.
    const Case cases[] = {
        {"\x1b[6;11r", 5, 10, true},   {"\x1b[10;9r", 0, 23, false}, {"\x1b[5;6r", 4, 5, true},
        {"\x1b[5;5r", 0, 23, false},   {"\x1b[r", 0, 23, true},      {"\x1b[0;5r", 0, 4, true},
        {"\x1b[3;0r", 2, 23, true},    {"\x1b[30;40r", 0, 23, false}, {"\x1b[20;99r", 19, 23, true},
        {"\x1b[22;24r", 21, 23, true}, {"\x1b[23;24r", 22, 23, true}, {"\x1b[24;24r", 0, 23, false},
    };
    for (const Case& c : cases) {
        ScreenBuffer::reset();
        // Puts the cursor at row 2, column 3, away from home, so that a region that homes it can
        // be told from one that leaves it alone.
        ShowReceived("\x1b[3;4H");
        ShowReceived(c.bytes);
        // The + 1 skips the ESC, so the message shows readable text and does not send a control
        // sequence to the terminal running the tests.
        EXPECT_EQ(Terminal::scrollTop, c.top) << c.bytes + 1;
        EXPECT_EQ(Terminal::scrollBottom, c.bottom) << c.bytes + 1;
        EXPECT_EQ(ScreenBuffer::row, c.taken ? 0 : 2) << c.bytes + 1;
        EXPECT_EQ(ScreenBuffer::col, c.taken ? 0 : 3) << c.bytes + 1;
    }
}

// Checks all six mode flags after each case, so a sequence that sets the right mode and disturbs
// another one fails as well.
TEST_F(Vt102Test, ModesTable) {
    struct Case {
        const char* bytes;
        bool autoWrap;
        bool originMode;
        bool insert;
        bool newLine;
        bool cursorKeys;
        bool keypad;
    };
    // One "?" holds for the whole parameter list, and the same number means different modes with
    // and without it: 4;20;1 sets insert and new line mode, ?4;20;1 just the cursor keys. The last
    // two cases tell the resets apart: ESC [ ! p clears insert, origin, cursor key and keypad
    // modes but keeps new line mode, while ESC c clears that too.
    const Case cases[] = {
        {"", true, false, false, false, false, false},
        {"\x1b[?7l", false, false, false, false, false, false},
        {"\x1b[?6h", true, true, false, false, false, false},
        // Without "?" 6 and 7 are ANSI modes a VT102 does not have.
        {"\x1b[?6;7h\x1b[7l\x1b[6l", true, true, false, false, false, false},
        {"\x1b[?7;6l", false, false, false, false, false, false},
        {"\x1b[4;20;1h", true, false, true, true, false, false},
        {"\x1b[?4;20;1h", true, false, false, false, true, false},
        {"\x1b[?1h\x1b=", true, false, false, false, true, true},
        {"\x1b[?1h\x1b=\x1b[?1l\x1b>", true, false, false, false, false, false},
        {"\x1b[?7l\x1b[262h", false, false, false, false, false, false},
        {"\x1b[>7l", true, false, false, false, false, false},
        {"\x1b[4;20h\x1b[?1;6;7h\x1b=\x1b[!p", true, false, false, true, false, false},
        {"\x1b[4;20h\x1b[?1;6l\x1b=\x1b" "c", true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // The modes must return to their defaults here: the case before ESC [ > 7 l switches
        // autowrap off, and that case expects it on.
        ScreenBuffer::reset();
        ShowReceived(c.bytes);
        // The bytes are printed whole, ESC included, because the first case is an empty string and
        // bytes + 1 would point past its terminator.
        EXPECT_EQ(Terminal::autoWrap, c.autoWrap) << c.bytes;
        EXPECT_EQ(Terminal::originMode, c.originMode) << c.bytes;
        EXPECT_EQ(Terminal::insertMode, c.insert) << c.bytes;
        EXPECT_EQ(Terminal::newLineMode, c.newLine) << c.bytes;
        EXPECT_EQ(Terminal::cursorKeysApplication, c.cursorKeys) << c.bytes;
        EXPECT_EQ(Terminal::keypadApplication, c.keypad) << c.bytes;
    }
}

// The key modes the keyboard reads: DECCKM only with the private marker,
// the keypad by ESC = and ESC >; other text and sequences leave them alone.
TEST_F(Vt102Test, KeyModesTable) {
    struct Case {
        const char* bytes;
        bool cursorKeys;
        bool keypad;
    };
    // The later cases mix in sequences that must not touch the key modes: erasing, homing, text, a
    // plain ESC [ 1 l, the alternate screen and a new region. In ?7;1 the cursor key mode is the
    // second parameter, so the whole list has to be gone through.
    const Case cases[] = {
        {"\x1b[m", false, false},
        {"\x1b[?1h", true, false},
        {"\x1b[?1h\x1b[?1l", false, false},
        {"\x1b[1h", false, false},  // ANSI mode 1 is not DECCKM
        {"\x1b[?7;1h", true, false},
        {"\x1b[?1h\x1b[2J\x1b[Hx\x1b[1l", true, false},
        {"\x1b=", false, true},
        {"\x1b=\x1b>", false, false},
        {"\x1b=abc\x1b[?1h", true, true},
        {"\x1b[?1h\x1b=\x1b[?1049h\x1b[1;24r", true, true},
    };
    for (const Case& c : cases) {
        ScreenBuffer::reset();
        // Puts the parser and the key modes back directly, so the checks of Terminal below do not
        // hang on what the screen's reset covers.
        Terminal::reset();
        ShowReceived(c.bytes);
        std::string name = c.bytes + 1;
        EXPECT_EQ(Terminal::cursorKeysApplication, c.cursorKeys) << name;
        EXPECT_EQ(Terminal::keypadApplication, c.keypad) << name;
        // State 0 is the parser at rest. Another value would mean that a sequence was left open
        // and would take in the first bytes of the next case.
        EXPECT_EQ(Terminal::state, 0) << name;
    }
    // A '?' seen in one sequence does not carry into the next.
    Terminal::reset();
    // Both sequences come in one call without a reset between them. If the "?" of the first were
    // still remembered, the second would be read as ?1 and switch the cursor keys.
    ShowReceived("\x1b[?5h\x1b[1h");
    EXPECT_FALSE(Terminal::cursorKeysApplication);
}

// Requests from the remote and the answers on the line, without parity.
TEST_F(Vt102Test, Answers) {
    struct Case {
        std::string request;
        // All the bytes expected on the line; an empty string means that the request must go
        // unanswered.
        std::string answer;
    };
    // Positions are reported from 1, so "abc" on the last row gives 24;4, and 80 characters give
    // 24;80 because the cursor waits in the last column. In origin mode the row counts from the
    // region: 3;4 is screen row 7 but is reported as 3;4, and leaving the mode homes the cursor,
    // hence 1;1. In the last case the first ESC [ c arrives in VT52 mode, where it is no request,
    // so one answer comes and not two.
    const Case cases[] = {
        {"\x1b[c", "\x1b[?6c"},
        {"\x1b[0c", "\x1b[?6c"},
        {"\x1b" "Z", "\x1b[?6c"},
        {"\x1b[1c", ""},
        {"\x1b[>c", "\x1b[>41;100;0c"},  // DA2 as xterm, the TERM the line's programs are given
        {"\x1b[5n", "\x1b[0n"},
        {"\x1b[6n", "\x1b[24;1R"},
        {"\x1b[7;33H\x1b[6n", "\x1b[7;33R"},
        {"abc\x1b[6n", "\x1b[24;4R"},
        {std::string(80, 'x') + "\x1b[6n", "\x1b[24;80R"},
        {"\x1b[6;11r\x1b[?6h\x1b[3;4H\x1b[6n", "\x1b[3;4R"},
        {"\x1b[6;11r\x1b[?6h\x1b[3;4H\x1b[?6l\x1b[6n", "\x1b[1;1R"},
        {"\x1b[x", "\x1b[2;1;1;128;128;1;0x"},
        {"\x1b[1x", "\x1b[3;1;1;128;128;1;0x"},
        {"\x1b[c\x1b[5n", "\x1b[?6c\x1b[0n"},
        {"\x1b[?2l\x1bZ", "\x1b/Z"},
        {"\x1b[?2l\x1b[c\x1b<\x1b[c", "\x1b[?6c"},
    };
    for (const Case& c : cases) {
        ScreenBuffer::reset();
        // Empties the line first, so that bytes sent earlier are not counted as part of this
        // answer.
        Sim::lineTake();
        // ESC is 0x1b with four bits set, so odd parity would send it as 0x9b and the comparison
        // below would fail.
        Settings.parity = 1;  // odd parity would set bit 7 of ESC
        ShowReceived(c.request);
        EXPECT_EQ(Sim::lineTake(), c.answer) << c.request.substr(1);
        // Put back for each case, because Settings outlives the loop.
        Settings.parity = 0;
    }
}

// The answers that name the terminal follow the TERM the remote was given:
// DA2 as that terminal answers it (a VT102 and the Linux console answer
// none), XTVERSION with the program's name and version for any.
TEST_F(Vt102Test, AnswersNamingTheTerminalFollowTheTerm) {
    struct Case {
        // The terminal name the simulated host reports; the same request is repeated under
        // different names to show which answers depend on it.
        const char* term;
        std::string request;
        std::string answer;
    };
    // A missing parameter and 0 are the same request, so >c and >0c get the same answer under one
    // name. ESC [ q without the ">" is a different sequence and must stay silent.
    const Case cases[] = {
        {"vt102", "\x1b[>c", ""},
        {"linux", "\x1b[>0c", ""},
        {"vt220", "\x1b[>c", "\x1b[>1;10;0c"},
        {"xterm-256color", "\x1b[>c", "\x1b[>41;100;0c"},
        {"xterm-256color", "\x1b[>0c", "\x1b[>41;100;0c"},
        {"screen-256color", "\x1b[>c", "\x1b[>83;40800;0c"},
        {"xterm-256color", "\x1b[c", "\x1b[?6c"},  // DA1 stays the VT102's
        {"vt102", "\x1b[>q", "\x1bP>|Vastrel 3.4\x1b\\"},
        {"xterm-256color", "\x1b[>0q", "\x1bP>|Vastrel 3.4\x1b\\"},
        {"xterm-256color", "\x1b[q", ""},  // DECLL: the LEDs
    };
    for (const Case& c : cases) {
        // Set before the request arrives, since the answer is expected to depend on the name in
        // force when the request is handled.
        Sim::setTerminalName(c.term);
        ScreenBuffer::reset();
        // Drains the line after the reset and before the request, so what is taken below is the
        // answer to this request alone.
        Sim::lineTake();
        ShowReceived(c.request);
        EXPECT_EQ(Sim::lineTake(), c.answer) << c.term << " " << c.request.substr(1);
    }
}

// DECTCEM: the cursor hidden and shown by the remote reaches the console,
// and from it the host; a soft or full reset shows it again.
TEST_F(Vt102Test, CursorVisibilityReachesTheConsole) {
    struct Case {
        const char* bytes;
        bool visible;
    };
    // The mode is looked for in the whole list, so ?1;25 hides the cursor too. The two reset cases
    // hide it first, as a reset that did nothing would otherwise pass.
    const Case cases[] = {
        {"", true},
        {"\x1b[?25l", false},
        {"\x1b[?25l\x1b[?25h", true},
        {"\x1b[25l", true},  // without "?" an ANSI mode
        {"\x1b[?1;25l", false},
        {"\x1b[?25l\x1b[!p", true},
        {"\x1b[?25l\x1b" "c", true},
    };
    for (const Case& c : cases) {
        // Must show the cursor again: ESC [ 25 l follows cases that switch it and expects it
        // visible without setting it itself.
        ScreenBuffer::reset();
        ShowReceived(c.bytes);
        EXPECT_EQ(Terminal::cursorVisible, c.visible) << c.bytes;
        // Asked of the console model as well, because a flag set in Terminal alone would change
        // nothing on the screen.
        EXPECT_EQ(ConsoleModel::cursorVisible(), c.visible) << c.bytes;
    }
}

// Follows the parser a few bytes at a time. The state lasts from one ShowReceived to the next, as
// it must when the line delivers a sequence in pieces, so the steps build on each other and their
// order matters.
TEST_F(Vt102Test, ParserStates) {
    ScreenBuffer::reset();
    // A lone ESC leaves the parser in state 1, waiting for the byte that decides the kind of
    // sequence; "[" then takes it to state 2, where parameters are collected.
    ShowReceived("\x1b");
    EXPECT_EQ(Terminal::state, 1);
    ShowReceived("[");
    EXPECT_EQ(Terminal::state, 2);
    // CR, LF, HT, BS and BEL arrive between the parameters and must not end the sequence.
    ShowReceived("1;2\r\n\t\b\a");
    EXPECT_EQ(Terminal::state, 2);
    // An ESC in the middle of a sequence drops it and starts a new one, so the state goes back to
    // 1 and not to 0.
    ShowReceived("\x1b");
    EXPECT_EQ(Terminal::state, 1);
    // CAN, 0x18, ends the sequence without carrying it out.
    ShowReceived("[3\x18");
    EXPECT_EQ(Terminal::state, 0);
    ShowReceived("\x1b[3\x01");
    EXPECT_EQ(Terminal::state, 2);  // other controls are carried out inside
    // ESC replaces the sequence still open from the step before, and an escape with an unknown
    // final byte must still bring the parser to rest.
    ShowReceived("\x1bx");
    EXPECT_EQ(Terminal::state, 0);
    // ESC ( needs one more byte to name the character set, so the parser has to wait in a state of
    // its own; the "0" that follows completes it.
    ShowReceived("\x1b(");
    EXPECT_EQ(Terminal::state, Terminal::kEscapeIntermediate);
    ShowReceived("0");
    EXPECT_EQ(Terminal::state, 0);
    // CR and LF inside the title do not end the string. The ESC may be the first half of its
    // terminator ESC \, so the parser waits for the next byte to decide.
    ShowReceived("\x1b]0;a title\r\n\x1b");
    EXPECT_EQ(Terminal::state, Terminal::kStringEscape);
    ShowReceived("\\");
    EXPECT_EQ(Terminal::state, 0);
}

// Sends more parameters than are kept and checks that the first ones still work and that the
// surplus neither takes effect nor overwrites them.
TEST_F(Vt102Test, ParametersBeyondFortyAreDropped) {
    ScreenBuffer::reset();
    // The first two parameters, 5 and 7, are followed by a hundred more, 102 in all. The cursor
    // must still land on row 4, column 6, as if the rest had not come.
    std::string seq = "\x1b[5;7";
    for (int i = 0; i < 100; ++i) seq += ";99";
    seq += "H";
    ShowReceived(seq);
    EXPECT_EQ(ScreenBuffer::row, 4);
    EXPECT_EQ(ScreenBuffer::col, 6);
    // Mode 7 as the 41st parameter has no effect.
    std::string modes = "\x1b[?";
    // Forty times "1;" fills the forty places kept, so the 7 added next is number 41 and must not
    // switch autowrap off.
    for (int i = 0; i < 40; ++i) modes += "1;";
    modes += "7l";
    ShowReceived(modes);
    EXPECT_TRUE(Terminal::autoWrap);
    // The counter-check: the same mode as the second parameter does take effect, so it was the
    // position in the list that made it fail above.
    ShowReceived("\x1b[?1;7l");
    EXPECT_FALSE(Terminal::autoWrap);
}

// Checks that a cursor move alone, with no text after it, already reaches the console, and that
// the next character appears at that place.
TEST_F(Vt102Test, ConsoleFollowsTheCursorAfterASequence) {
    ScreenBuffer::reset();
    // Row 7, column 33 counted from 1 is row 6, column 32 on the console.
    ShowReceived("\x1b[7;33H");
    EXPECT_EQ(ConsoleModel::cursorRow(), 6);
    EXPECT_EQ(ConsoleModel::cursorCol(), 32);
    ShowReceived("Z");
    EXPECT_EQ(Sim::screenRow(6)[32], 'Z');
}

}  // namespace

namespace {

// The host terminal changes size: the screen follows at the next loop pass,
// keeps what fits (the cursor's row in view), and the remote can use it all.
TEST_F(Vt102Test, TheScreenFollowsTheConsoleSize) {
    ScreenBuffer::reset();
    ShowReceived("\x1b[1;1Htop row\x1b[24;1Hbottom row");
    // Changes just the simulated host; the program takes up the new size during the expire call
    // that follows.
    Sim::setConsoleSize(40, 120);
    MessageLine::expire();
    EXPECT_EQ(Settings.rows, 40);
    EXPECT_EQ(Settings.columns, 120);
    // The status row is the last row counted from 0, so 40 rows give 39, and the scrolling region
    // is expected to end there too.
    EXPECT_EQ(Settings.statusRow, 39);
    EXPECT_EQ(BufferRowText(0), "top row");
    EXPECT_EQ(BufferRowText(23), "bottom row");
    EXPECT_EQ(Terminal::scrollBottom, 39);
    // Clears the line so that the position report below stands alone.
    Sim::lineTake();
    // An address far too large stops at the new corner, row 40 and column 120. The z fills the
    // last column and the cursor stays there with the wrap pending, so the report still says 120.
    ShowReceived("\x1b[999;999Hz\x1b[6n");
    EXPECT_EQ(Sim::lineTake(), "\x1b[40;120R");
    // Taking the rest of the row from column 119 also proves its width: the result is a single "z"
    // when the row is exactly 120 cells long.
    EXPECT_EQ(Sim::screenRow(39).substr(119), "z");
    EXPECT_EQ(Sim::screenRow(39), BufferRowPadded(39));
    // Smaller again, the cursor on row 34: the rows above it make way.
    ShowReceived("\x1b[30;1Hfive above\x1b[35;1Hkept");
    // The cursor is on row 34 and the last row will be 23, so 11 rows have to go at the top.
    // "kept" moves from row 34 to 23 and "five above" from 29 to 18.
    Sim::setConsoleSize(24, 80);
    MessageLine::expire();
    EXPECT_EQ(Settings.rows, 24);
    EXPECT_EQ(Settings.columns, 80);
    EXPECT_EQ(ScreenBuffer::row, 23);
    EXPECT_EQ(ScreenBuffer::col, 4);
    EXPECT_EQ(BufferRowText(18), "five above");
    EXPECT_EQ(BufferRowText(23), "kept");
    // The padded copy and the host's screen must agree in every cell after the shrink, not just in
    // the rows that hold text.
    for (int r = 0; r < 24; ++r) EXPECT_EQ(Sim::screenRow(r), BufferRowPadded(r)) << r;
}

}  // namespace

namespace {

// The alternate screen: the main screen's rows come back when the program
// leaves it, on the console as in the copy, and nothing scrolled on it
// reaches the host's scrollback.
TEST_F(Vt102Test, AlternateScreen) {
    struct Case {
        const char* name;
        std::string bytes;
        int row;
        int col;
        std::map<int, std::string> rows;
        // Which screen must be in use at the end; a script can leave the right text and still be
        // on the wrong screen.
        bool alternate;
    };
    // Puts "top" on row 0 and "main" on row 22. The CR LF then moves to column 0 of row 23, where
    // many of the scripts go on.
    const std::string main = "\x1b[1;1Htop\x1b[23;1Hmain\r\n";
    // The X written last shows where the cursor came back to. 47 and 1047 leave it where it was:
    // "ab" and then "cd" bring it to column 4, so X gives "ab  X". 1049 restores it, and a second
    // 1049h must not save again: the cursor at row 2, column 2 would replace the saved row 23,
    // column 4, and "mainX" would not appear.
    const Case cases[] = {
        {"1049 brings the main screen and its cursor back", main + "\x1b[?1049h\x1b[5;5Halt\x1b[?1049lX", 23, 1,
         {{0, "top"}, {22, "main"}, {23, "X"}}, false},
        {"the alternate screen starts empty", main + "\x1b[?1049hX", 23, 1, {{23, "X"}}, true},
        {"47 and 1047 keep the cursor where it is", "ab\x1b[?47hcd\x1b[?47lX", 23, 5, {{23, "ab  X"}}, false},
        {"1047", "ab\x1b[?1047h\x1b[1;1Hcd\x1b[?1047lX", 0, 3, {{0, "  X"}, {23, "ab"}}, false},
        {"a second 1049h is not a second save", "main\x1b[?1049h\x1b[3;3H\x1b[?1049h\x1b[?1049lX", 23, 5,
         {{23, "mainX"}}, false},
        {"1049l on the main screen restores the cursor", "ab\x1b" "7\x1b[3;3H\x1b[?1049lX", 23, 3,
         {{2, "   "}, {23, "abX"}}, false},
        {"1049h, 1049l, then 1049l again at the end", "\x1b[2;1Hb\x1b[?1049h\x1b[?1049l\x1b[H\x1b[2Jbox\x1b[?1049lX",
         1, 2, {{0, "box"}, {1, " X"}}, false},
        {"a full screen of scrolling on the alternate screen", main + "\x1b[?1049h" + std::string(30, '\n') + "z",
         23, 1, {{23, "z"}}, true},
        {"and back", main + "\x1b[?1049h" + std::string(30, '\n') + "\x1b[?1049l", 23, 0,
         {{0, "top"}, {22, "main"}}, false},
        {"clear-screen sequences on the alternate screen leave the main one",
         main + "\x1b[?1049h\x1b[2J\x1b[?1049l", 23, 0, {{0, "top"}, {22, "main"}}, false},
    };
    for (const Case& c : cases) {
        ScreenBuffer::reset();
        // The console's count runs on from case to case, so the difference is what belongs to this
        // case.
        const unsigned long scrolls = ConsoleModel::scrollCount();
        ShowReceived(c.bytes);
        EXPECT_EQ(ScreenBuffer::alternate, c.alternate) << c.name;
        EXPECT_EQ(ScreenBuffer::row, c.row) << c.name;
        EXPECT_EQ(ScreenBuffer::col, c.col) << c.name;
        for (int r = 0; r < 24; ++r) {
            auto it = c.rows.find(r);
            std::string expected = it == c.rows.end() ? "" : it->second;
            EXPECT_EQ(BufferRowText(r), expected) << c.name << ", row " << r;
            // Leaving the alternate screen has to redraw the host as well as switch the copy, so
            // the console row is compared beside the copy's.
            EXPECT_EQ(Sim::screenRow(r), BufferRowPadded(r)) << c.name << ", console row " << r;
        }
        // The main screen's own line feed is the one scroll of each.
        EXPECT_LE(ConsoleModel::scrollCount() - scrolls, 1u) << c.name;
    }
}

// A message shown over the alternate screen goes and leaves the alternate
// screen's rows; after the program leaves it, a message leaves the main one's.
TEST_F(Vt102Test, WindowsRepaintTheScreenInUse) {
    // Covers a row with a message on the alternate and then on the main screen, repaints over it,
    // and checks that the rows drawn are those of the screen in use.
    ScreenBuffer::reset();
    ShowReceived("\x1b[1;1Hmain row 0\x1b[2;1Hmain row 1\x1b[?1049h\x1b[1;1Halt row 0\x1b[3;1Halt row 2");
    MessageLine::show("covering");
    // Makes sure that the message really covers row 1; without that the repaint below would prove
    // nothing.
    EXPECT_NE(Sim::screenRow(1).find("covering"), std::string::npos);
    // The repaint draws rows 0 to 5 again from the copy, which a message must not have changed.
    ScreenBuffer::repaint(0, 5);
    EXPECT_EQ(Sim::screenRow(0), BufferRowPadded(0));
    EXPECT_EQ(BufferRowText(0), "alt row 0");
    EXPECT_EQ(BufferRowText(2), "alt row 2");
    ShowReceived("\x1b[?1049l");
    MessageLine::show("covering");
    ScreenBuffer::repaint(0, 5);
    // Ten characters are the length of "main row 0"; the rest of the padded row is not of
    // interest.
    EXPECT_EQ(Sim::screenRow(0).substr(0, 10), "main row 0");
    EXPECT_EQ(Sim::screenRow(1).substr(0, 10), "main row 1");
    // Row 2 had text on the alternate screen alone, so it must be empty once the main screen is
    // back.
    EXPECT_EQ(BufferRowText(2), "");
}

// After the host terminal changed size on the alternate screen, what of the
// main screen fits comes back.
TEST_F(Vt102Test, AlternateScreenThroughAResize) {
    // Changes the size once while the alternate screen is shown and once after it, to see that the
    // hidden main screen keeps its rows through both.
    ScreenBuffer::reset();
    // "right" takes columns 74 to 78 and leaves the cursor at 79. The cell under the cursor
    // counts, hence the blank after "right" in the row expected below.
    ShowReceived("\x1b[1;1Htop\x1b[20;75Hright\x1b[?1049h");
    Sim::setConsoleSize(30, 100);
    MessageLine::expire();
    // Row 30 exists on the alternate screen after the resize and not before. Its text must go with
    // that screen, so row 29 of the main screen is empty.
    ShowReceived("\x1b[30;1Hbottom\x1b[?1049l");
    EXPECT_EQ(BufferRowText(0), "top");
    EXPECT_EQ(BufferRowText(19), std::string(74, ' ') + "right ");
    EXPECT_EQ(BufferRowText(29), "");
    // At 40 columns "right" no longer fits. The cursor came back to row 19, which is still inside
    // 24 rows, so nothing moves up and "top" stays on row 0.
    Sim::setConsoleSize(24, 40);
    MessageLine::expire();
    // Going to the alternate screen and back at the new size saves and restores the main screen
    // once more, now with shorter rows.
    ShowReceived("\x1b[?1049h\x1b[?1049l");
    EXPECT_EQ(BufferRowText(0), "top");
    for (int r = 0; r < 24; ++r) EXPECT_EQ(Sim::screenRow(r), BufferRowPadded(r)) << r;
}

}  // namespace

namespace {

// The look of what follows a sequence: attributes, their ends, and the
// colours in their ; and : forms.
TEST_F(Vt102Test, GraphicRenditionTable) {
    struct Case {
        const char* bytes;
        uint16_t attr;
        // 0 is the default colour, a palette colour is its index plus one, and a direct colour is
        // kTrueColour with the red, green and blue bytes below it. The plus one keeps palette
        // entry 0 apart from the default.
        uint32_t fg;
        uint32_t bg;
    };
    const uint32_t T = kTrueColour;
    // Colour 208 is stored as 209 and 17 as 18; 90 is palette index 8 and 107 is index 15, hence 9
    // and 16. A component over 255 is held there, so 300 becomes 0xff. 22 ends bold and dim
    // together. In the ":" form the colour space may be left empty, named or missing, and the
    // three components must be found in each case.
    const Case cases[] = {
        {"\x1b[1;2;3;4;5;7;8;9m", kBold | kDim | kItalic | kUnderline | kBlink | kReverse | kConcealed | kCrossedOut,
         0, 0},
        {"\x1b[1;2m\x1b[22m", 0, 0, 0},
        {"\x1b[3;8;9m\x1b[23;28;29m", 0, 0, 0},
        {"\x1b[4;5;7m\x1b[24;25;27m", 0, 0, 0},
        {"\x1b[21m", kUnderline, 0, 0},
        {"\x1b[6m", kBlink, 0, 0},
        {"\x1b[2;31;42m\x1b[m", 0, 0, 0},
        {"\x1b[38;5;208m", 0, 209, 0},
        {"\x1b[38:5:208m", 0, 209, 0},
        {"\x1b[48:5:17;1m", kBold, 0, 18},
        {"\x1b[38;2;1;2;3m", 0, T | 0x010203, 0},
        {"\x1b[38:2::1:2:3m", 0, T | 0x010203, 0},
        {"\x1b[38:2:9:1:2:3m", 0, T | 0x010203, 0},  // a colour space named
        {"\x1b[48:2:10:20:30;3m", kItalic, 0, T | 0x0a141e},  // no colour space
        {"\x1b[38:2::300:0:0m", 0, T | 0xff0000, 0},
        {"\x1b[4:0m", 0, 0, 0},
        {"\x1b[4m\x1b[4:0m", 0, 0, 0},
        {"\x1b[4:3m", kUnderline, 0, 0},
        {"\x1b[38:5m\x1b[1m", kBold, 0, 0},  // a colour cut short sets nothing
        {"\x1b[90;107m", 0, 9, 16},
    };
    for (const Case& c : cases) {
        ScreenBuffer::reset();
        // Without text nothing is drawn, so the pen alone is checked first and the cursor is still
        // at column 0 of the last row for the "x" below.
        ShowReceived(c.bytes);
        EXPECT_EQ(Terminal::pen.attr, c.attr) << c.bytes + 1;
        EXPECT_EQ(Terminal::pen.fg, c.fg) << c.bytes + 1;
        EXPECT_EQ(Terminal::pen.bg, c.bg) << c.bytes + 1;
        // The cell written takes the look, and so does the console's.
        ShowReceived("x");
        const ScreenBuffer::Cell& cell = ScreenBuffer::rowCells(23)[0];
        EXPECT_EQ(cell.attr, c.attr) << c.bytes + 1;
        // The console model keeps its own cells, so a look lost on the way from the copy to the
        // console is caught here.
        EXPECT_EQ(ConsoleModel::cell(23, 0).attr, c.attr) << c.bytes + 1;
        EXPECT_EQ(ConsoleModel::cell(23, 0).fg, c.fg) << c.bytes + 1;
        EXPECT_EQ(ConsoleModel::cell(23, 0).bg, c.bg) << c.bytes + 1;
    }
}

}  // namespace

namespace {

// In UTF-8, what goes with the character before it stays in its cell, as
// tmux lays it out: combining marks, a joined emoji's parts, a flag's two
// letters in two columns; the console holds the same, and a repaint draws it.
TEST_F(Vt102Test, JoinedCharacters) {
    struct Case {
        const char* name;
        std::string bytes;
        // The joined characters are part of the row's text but take no column, so the length of
        // this string says little about the column expected.
        std::string row;  // row 23 of the copy, joined characters included
        int col;
        int joined;  // characters joined to the cell of column 0
    };
    // These are UTF-8 byte sequences, so a single character reaches the parser as two to four
    // bytes and has to be put together before its width is known.
    const std::string acute = "\xcc\x81", circumflex = "\xcc\x82", zwj = "\xe2\x80\x8d";
    const std::string man = "\xf0\x9f\x91\xa8", woman = "\xf0\x9f\x91\xa9", girl = "\xf0\x9f\x91\xa7";
    const std::string f = "\xf0\x9f\x87\xab", r = "\xf0\x9f\x87\xb7", thumb = "\xf0\x9f\x91\x8d";
    const std::string tone = "\xf0\x9f\x8f\xbd", vs16 = "\xef\xb8\x8f";
    // Columns count cells, not characters. The family is one wide cell pair with four characters
    // joined to it, two joiners and two people, so "|" ends at column 3. A flag takes two columns
    // with one letter joined, and a third letter opens a cell of its own, giving 4. The thumb and
    // the skin tone are two wide characters, giving 5. After ESC [ D the cursor is on "b", so the
    // mark joins "a" and "|" replaces "b".
    const Case cases[] = {
        {"a combining mark", "e" + acute + "x", "e" + acute + "x", 2, 1},
        {"two marks", "a" + acute + circumflex + "b", "a" + acute + circumflex + "b", 2, 2},
        {"a mark on a wide character", "\xe4\xb8\xad" + acute + "z", "\xe4\xb8\xad" + acute + "z", 3, 1},
        {"a mark at column 0 has nothing to join", "\r" + acute + "q", "q", 1, 0},
        {"a mark after the last column's character", std::string(79, '.') + "e" + acute,
         std::string(79, '.') + "e" + acute, 79, 1},
        {"a joined family in one cell", man + zwj + woman + zwj + girl + "|", man + zwj + woman + zwj + girl + "|", 3, 4},
        {"after a joiner a narrow letter stands alone", "x" + zwj + "y", "x" + zwj + "y", 2, 1},
        {"after a joiner an emoji joins a letter", "a" + zwj + man + "|", "a" + zwj + man + "|", 2, 2},
        {"a flag is two letters in two columns", f + r + "|", f + r + "|", 3, 1},
        {"a third letter starts a flag of its own", f + r + f + "|", f + r + f + "|", 4, 1},
        {"a skin tone stands alone", thumb + tone + "|", thumb + tone + "|", 5, 0},
        {"a variation selector", "\xe2\x9d\xa4" + vs16 + "|", "\xe2\x9d\xa4" + vs16 + "|", 2, 1},
        {"a mark after a cursor move joins the cell left of the cursor", "ab\x1b[D" + acute + "|",
         "a" + acute + "|", 2, 1},
    };
    // The host's character set and the console model are switched separately, and both must read
    // UTF-8 before the first case arrives.
    Sim::setCharacterSet(Platform::kUtf8);
    ConsoleModel::setUtf8(true);
    for (const Case& c : cases) {
        ScreenBuffer::reset();
        ShowReceived(c.bytes);
        EXPECT_EQ(BufferRowText(23), c.row) << c.name;
        EXPECT_EQ(ScreenBuffer::col, c.col) << c.name;
        // The script that starts with dots has its character in the last column; in the others the
        // cell to look at is column 0.
        const ScreenBuffer::Cell& first = ScreenBuffer::rowCells(23)[c.bytes[0] == '.' ? 79 : 0];
        // Gives null when nothing is joined to the cell, which counts as 0 below.
        const Joined* j = ScreenBuffer::joined(first);
        EXPECT_EQ(j == nullptr ? 0 : j->count, c.joined) << c.name;
        // The console holds the same, before and after a repaint.
        for (int pass = 0; pass < 2; ++pass) {
            for (int col = 0; col < 80; ++col) {
                const ScreenBuffer::Cell& ours = ScreenBuffer::rowCells(23)[col];
                const ConsoleModel::Cell& its = ConsoleModel::cell(23, col);
                const Joined* a = ScreenBuffer::joined(ours);
                const Joined* b = ConsoleModel::joined(its);
                // ASSERT because the loop below relies on it: with equal counts, b cannot be null
                // wherever a has characters to compare.
                ASSERT_EQ(a == nullptr ? 0 : a->count, b == nullptr ? 0 : b->count) << c.name << " col " << col;
                // Compares just the bits for the two halves of a wide character; a repaint that
                // lost the second half would move what follows it.
                ASSERT_EQ(ours.attr & (kWide | kWideTail), its.attr & (kWide | kWideTail)) << c.name << " col " << col;
                for (int k = 0; a != nullptr && k < a->count; ++k) ASSERT_EQ(a->cp[k], b->cp[k]) << c.name;
            }
            ScreenBuffer::repaint(23, 23);
        }
    }
    // Back to Latin-1 on both sides, undoing the two switches made before the loop.
    Sim::setCharacterSet(Platform::kLatin1);
    ConsoleModel::setUtf8(false);
}

}  // namespace
