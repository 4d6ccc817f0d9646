// The command line and the environment variables of the settings.
#include "core/command_line.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "screen/terminal.h"
#include "ui/transfer_modes.h"

namespace CommandLine {

namespace {

// A row of a word list. Several words may share a value, and a row with a null word ends the list,
// so a table without that row would send lookUp past its end.
struct Word {
    const char* word;
    int value;
};

// Folds ASCII letters only, whatever the locale; other bytes come back as they are.
int lower(int ch) { return ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch; }

// Compares without regard to case. The loop stops at the end of the shorter word, so the last test
// is true only when both end together: "xon" against "xonxoff" stops at '\0' against 'x' and is
// false.
bool sameWord(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// The value of a word from a list ended by {nullptr, 0}; -1 when it is none of them.
int lookUp(const Word* words, const char* value) {
    for (const Word* w = words; w->word != nullptr; ++w)
        if (sameWord(w->word, value)) return w->value;
    // -1 can mean "not found" because the values in the lists here are 0 or more; a negative value
    // in a list would be taken for a miss.
    return -1;
}

// A decimal number within [low, high]; -1 when it is not one.
long number(const char* text, long low, long high) {
    // Without this test an empty text would skip the loop and count as 0, which is a good value
    // wherever low is 0.
    if (*text == '\0') return -1;
    long value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return -1;
        value = value * 10 + (*text - '0');
        // Leaving as soon as the value passes high keeps it from overflowing, however many digits
        // follow. With high 255, "2560" stops at the last 0. Signs and blanks are refused above,
        // and low must not be negative, or a good result could look like the -1 of a failure.
        if (value > high) return -1;
    }
    return value < low ? -1 : value;
}

// The numbers are those the parity keys store in settings_commands.cpp (n 0, o 1, e 2, z 3, m 4),
// so the two tables must change together. "space" is a second word for zero parity.
const Word kParities[] = {{"none", 0}, {"odd", 1},   {"even", 2}, {"zero", 3},
                          {"space", 3}, {"mark", 4}, {nullptr, 0}};
const Word kFlows[] = {{"none", 0},     {"off", 0},     {"xon", 1},      {"xonxoff", 1},
                       {"xon/xoff", 1}, {"software", 1}, {"rts", 2},     {"rtscts", 2},
                       {"rts/cts", 2},  {"hardware", 2}, {nullptr, 0}};
// The same numbers as the keys of the terminal type command: n 0, f 1, v 2, m 3.
const Word kTerminals[] = {{"none", 0}, {"filter", 1}, {"vt102", 2}, {"monitor", 3}, {nullptr, 0}};
// Builds the list from the table that also gives the transfer mode command its keys, so a mode
// added there gets its word and its key with the same number. Each expansion ends in a comma,
// which is why the closing row can follow directly.
#define MODE_WORD(id, number, word, name, key, label, send, receive) {word, number},
const Word kModes[] = {VASTREL_TRANSFER_MODES(MODE_WORD){nullptr, 0}};
#undef MODE_WORD
const Word kChecks[] = {{"crc", 1}, {"checksum", 0}, {"chksum", 0}, {nullptr, 0}};
const Word kOnOff[] = {{"on", 1}, {"off", 0}, {"yes", 1}, {"no", 0}, {nullptr, 0}};
const Word kDuplex[] = {{"full", 0}, {"half", 1}, {nullptr, 0}};
// Only membership counts here: takeCharset looks at whether the word is found and stores no
// number.
const Word kCharsets[] = {{"latin1", 0}, {"latin-1", 0}, {"iso-8859-1", 0}, {"iso8859-1", 0},
                          {"cp437", 1},  {"ibm437", 1},  {"utf-8", 2},      {"utf8", 2},
                          {nullptr, 0}};

// The shared body of the options that take a word. It returns nullptr when the value is good, else
// the text for the message, and it writes the field only on success, so a bad word leaves the
// setting as it was.
const char* takeWord(const Word* words, const char* value, uint16_t* field, const char* wrong) {
    int v = lookUp(words, value);
    if (v < 0) return wrong;
    *field = static_cast<uint16_t>(v);
    return nullptr;
}

// Like the other take functions of settings, it checks and stores in one call. The limits come
// from BaudCode, while the message spells them out, so a change of the limits needs a change of
// the text too.
const char* takeBaud(const char* value, Export*) {
    long rate = number(value, BaudCode::kLowestRate, BaudCode::kHighestRate);
    if (rate < 0) return "not a rate from 50 to 4000000";
    Settings.baud = static_cast<uint32_t>(rate);
    return nullptr;
}

const char* takeParity(const char* value, Export*) {
    return takeWord(kParities, value, &Settings.parity, "not none, odd, even, zero or mark");
}

// Data bits, parity letter, stop bits: 8N1, 7E1, 8N2 ...
const char* takeFraming(const char* value, Export*) {
    // The letters give the same numbers as the words of kParities, with s for space as 3. The
    // result goes to lineParity, a different field from the parity that takeParity sets.
    static const Word kLetters[] = {{"n", 0}, {"o", 1}, {"e", 2}, {"s", 3}, {"m", 4}, {nullptr, 0}};
    const char* wrong = "not a framing such as 8N1, 7E1, 8E1 or 8N2";
    // The length is tested first, so the three characters read after it are there. Data bits run
    // from 5 to 8 and stop bits are 1 or 2.
    if (strlen(value) != 3 || value[0] < '5' || value[0] > '8' || (value[2] != '1' && value[2] != '2'))
        return wrong;
    char letter[2] = {value[1], '\0'};
    int parity = lookUp(kLetters, letter);
    if (parity < 0) return wrong;
    // The fields are written only once all three parts have passed, so a bad framing never leaves
    // half of itself behind. 7E1 stores 7 data bits, parity 2 and 1 stop bit.
    Settings.dataBits = static_cast<uint16_t>(value[0] - '0');
    Settings.lineParity = static_cast<uint16_t>(parity);
    Settings.stopBits = static_cast<uint16_t>(value[2] - '0');
    return nullptr;
}

const char* takeFlow(const char* value, Export*) {
    return takeWord(kFlows, value, &Settings.flowControl, "not none, xon or rts");
}

// ESC, ^X, ctrl-X, or a code 0 to 255 in decimal or 0x hexadecimal.
const char* takeKey(const char* value, Export*) {
    const char* wrong = "not a key (esc, ^X, ctrl-X or a code 0-255)";
    // Stays -1 until one of the forms below gives a code; whatever is still -1 at the end is
    // refused.
    long key = -1;
    size_t length = strlen(value);
    const char* letter = nullptr;
    if (sameWord(value, "esc") || sameWord(value, "escape")) key = 27;
    else if (length == 2 && value[0] == '^') letter = value + 1;
    else if (length == 6 && strncmp(value, "ctrl-", 5) == 0) letter = value + 5;
    else if (length > 2 && value[0] == '0' && lower(value[1]) == 'x') {
        key = 0;
        // Takes hexadecimal digits one by one and drops to -1, which also ends the loop, at a bad
        // digit or once the code would pass 255. 0x1B gives 1, then 1 * 16 + 11 = 27; 0x100
        // reaches 16 and then fails at 256.
        for (const char* p = value + 2; *p != '\0' && key >= 0; ++p) {
            int c = lower(static_cast<unsigned char>(*p));
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            key = digit < 0 || key * 16 + digit > 255 ? -1 : key * 16 + digit;
        }
    } else {
        // Anything else must be a decimal code, so a lone digit such as 5 means code 5 and not the
        // key with that digit on it.
        key = number(value, 0, 255);
    }
    // Turns the character after ^ or ctrl- into its control code. Small letters are raised first,
    // so ^a and ^A both give 'A' - '@' = 1, and ^[ gives 27. ^? is the exception with 127, since
    // it lies outside the range from @ to _. Any other character leaves key at -1.
    if (letter != nullptr) {
        int c = *letter >= 'a' && *letter <= 'z' ? *letter - ('a' - 'A') : *letter;
        if (c == '?') key = 127;
        else if (c >= '@' && c <= '_') key = c - '@';
    }
    if (key < 0) return wrong;
    Settings.commandKey = static_cast<uint8_t>(key);
    return nullptr;
}

const char* takeTerminal(const char* value, Export*) {
    return takeWord(kTerminals, value, &Settings.terminalType, "not vt102, none, filter or monitor");
}

const char* takeMode(const char* value, Export*) {
    return takeWord(kModes, value, &Settings.transferMode,
                    "not solvar, modem7, xmodem, ymodem, zmodem, ascii or kermit");
}

const char* takeCheck(const char* value, Export*) {
    return takeWord(kChecks, value, &Settings.useCrc, "not crc or checksum");
}

const char* takeLinefeeds(const char* value, Export*) {
    return takeWord(kOnOff, value, &Settings.linefeeds, "not on or off");
}

const char* takeDuplex(const char* value, Export*) {
    return takeWord(kDuplex, value, &Settings.halfDuplex, "not full or half");
}

// Points at the text given to takeCapture and copies nothing, so that text must live as long as
// the name is in use. A leading + stays part of it.
const char* captureName = nullptr;

const char* takeCapture(const char* value, Export*) {
    if (value[0] == '\0') return "an empty file name";
    captureName = value;
    return nullptr;
}

// Checks the word only. As a kPlatform option its text goes out unchanged through the Export that
// accept has prepared.
const char* takeCharset(const char* value, Export*) {
    return lookUp(kCharsets, value) < 0 ? "not latin1, cp437 or utf-8" : nullptr;
}

// X=DIRECTORY: the drive letter X stands for the directory.
const char* takeDrive(const char* value, Export* out) {
    int letter = value[0] >= 'a' && value[0] <= 'z' ? value[0] - ('a' - 'A') : value[0];
    // The tests run from left to right and stop at the first failure, so a short or empty value is
    // never read past its end. Both = and : are accepted after the letter, and something must
    // follow.
    if (letter < 'A' || letter > 'Z' || (value[1] != '=' && value[1] != ':') || value[2] == '\0')
        return "not a drive such as D=/home/me/downloads";
    // Each letter gets a variable of its own: d=/home/me gives VASTREL_DRIVE_D with the value
    // /home/me. The value points into the text given, behind the separator.
    snprintf(out->name, sizeof out->name, "VASTREL_DRIVE_%c", letter);
    out->value = value + 2;
    return nullptr;
}

// A terminfo entry's name: letters, digits and - + . _, at most 40.
const char* takeTerm(const char* value, Export*) {
    const char* wrong = "not a terminal name such as xterm-256color, linux or vt220";
    size_t n = strlen(value);
    if (n == 0 || n > 40) return wrong;
    for (const char* p = value; *p != '\0'; ++p) {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '+' || c == '.' || c == '_'))
            return wrong;
    }
    return nullptr;
}

// The one on/off option here that sets a flag of Terminal instead of a field of Settings. The
// local variable takes the word first, so a bad word leaves the flag alone.
const char* takeTitle(const char* value, Export*) {
    uint16_t on = 1;
    const char* wrong = takeWord(kOnOff, value, &on, "not on or off");
    if (wrong == nullptr) Terminal::passTitles = on != 0;
    return wrong;
}

const char* takeEscWait(const char* value, Export*) {
    return number(value, 0, 10000) < 0 ? "not a time of 0 to 10000 ms" : nullptr;
}

const Word kStreaming[] = {{"off", 0}, {"reliable", 1}, {"on", 2}, {nullptr, 0}};

// The number counterpart of takeWord. The range is checked before the cast, so high must fit in 16
// bits for the stored value to be the one given.
const char* takeKermitNumber(const char* value, long low, long high, uint16_t* field,
                             const char* wrong) {
    const long n = number(value, low, high);
    if (n < 0) return wrong;
    *field = static_cast<uint16_t>(n);
    return nullptr;
}

const char* takeKermitPackets(const char* value, Export*) {
    return takeKermitNumber(value, 94, 9024, &Settings.kermitPacketLength,
                            "not a packet length of 94 (no long packets) to 9024");
}

const char* takeKermitWindow(const char* value, Export*) {
    return takeKermitNumber(value, 1, 31, &Settings.kermitWindow,
                            "not 1 (no sliding windows) to 31 window slots");
}

const char* takeKermitCheck(const char* value, Export*) {
    return takeKermitNumber(value, 1, 3, &Settings.kermitCheck, "not a block check of 1, 2 or 3");
}

const char* takeKermitStreaming(const char* value, Export*) {
    return takeWord(kStreaming, value, &Settings.kermitStreaming, "not off, reliable or on");
}

const char* takeKermitAttributes(const char* value, Export*) {
    return takeWord(kOnOff, value, &Settings.kermitAttributes, "not on or off");
}

const char* takeZmodemResume(const char* value, Export*) {
    return takeWord(kOnOff, value, &Settings.zmodemResume, "not on or off");
}

const char* takeKermitAutoDownload(const char* value, Export*) {
    return takeWord(kOnOff, value, &Settings.kermitAutoDownload, "not on or off");
}

// Fills the take column for the flags. readWords acts on a kFlag option before it would call take,
// and check and take turn flags away.
const char* takeFlag(const char*, Export*) { return nullptr; }

// The script is the platform's to read: it runs after start-up.
const char* takeScript(const char* value, Export* out) {
    if (value[0] == '\0') return "an empty file name";
    snprintf(out->name, sizeof out->name, "VASTREL_SCRIPT");
    out->value = value;
    return nullptr;
}

const char* takeDirectory(const char* value, Export*) {
    return value[0] == '\0' ? "an empty file name" : nullptr;
}

}  // namespace

// One row per option, read by the parser, the lookups and the help alike: short letter (0 for
// none), long name, name of the argument (nullptr when it takes none), environment variable
// (nullptr for none), target, take function and help text. The target decides where an accepted
// value goes: kSetting is kept for apply, kPlatform is exported, and kFlag ends the parse.
const Option kOptions[] = {
    {'h', "help", nullptr, nullptr, kFlag, takeFlag, "show this help and exit"},
    {'V', "version", nullptr, nullptr, kFlag, takeFlag, "show the version and exit"},
    {0, "list", nullptr, nullptr, kFlag, takeFlag, "list the serial ports present and exit"},
    {0, "script", "FILE", nullptr, kPlatform, takeScript,
     "run the Lua script FILE against the line"},
    {0, "directory", "FILE", "VASTREL_DIRECTORY", kPlatform, takeDirectory,
     "the phone directory file (else ~/.config/vastrel/)"},
    {'b', "baud", "RATE", "VASTREL_BAUD", kSetting, takeBaud,
     "line speed, 50 to 4000000 bit/s"},
    {'F', "framing", "DPS", "VASTREL_FRAMING", kSetting, takeFraming,
     "data bits, parity, stop bits: 8N1, 7E1, 8N2 ..."},
    {'f', "flow", "FLOW", "VASTREL_FLOW", kSetting, takeFlow,
     "flow control: none, xon (XON/XOFF), rts (RTS/CTS)"},
    {'p', "parity", "PARITY", "VASTREL_PARITY", kSetting, takeParity,
     "software parity: none, odd, even, zero, mark"},
    {'k', "command-key", "KEY", "VASTREL_COMMAND_KEY", kSetting, takeKey,
     "command prompt key: esc, ^X, ctrl-X or a code"},
    {'t', "terminal", "TYPE", "VASTREL_TERMINAL", kSetting, takeTerminal,
     "terminal type: vt102, none, filter or monitor"},
    {'m', "mode", "MODE", "VASTREL_MODE", kSetting, takeMode,
     "transfer mode: xmodem, ymodem, zmodem, kermit ..."},
    {0, "check", "CHECK", "VASTREL_CHECK", kSetting, takeCheck,
     "block check: crc or checksum"},
    {0, "linefeeds", "ON|OFF", "VASTREL_LINEFEEDS", kSetting, takeLinefeeds,
     "a line feed after every carriage return typed"},
    {0, "duplex", "FULL|HALF", "VASTREL_DUPLEX", kSetting, takeDuplex,
     "half duplex shows what is typed"},
    {'c', "capture", "FILE", nullptr, kSetting, takeCapture,
     "save the conversation in FILE (+FILE appends)"},
    {0, "term", "NAME", "VASTREL_TERM", kPlatform, takeTerm,
     "TERM for the line's programs (default xterm-256color)"},
    {0, "title", "ON|OFF", "VASTREL_TITLE", kSetting, takeTitle,
     "the window title the remote sets reaches the host terminal"},
    {0, "charset", "SET", "VASTREL_CHARSET", kPlatform, takeCharset,
     "bytes 128-255 shown as latin1, cp437 or utf-8"},
    {'d', "drive", "X=DIR", nullptr, kPlatform, takeDrive,
     "drive letter X stands for directory DIR"},
    {0, "esc-wait", "MS", "VASTREL_ESC_WAIT", kPlatform, takeEscWait,
     "how long an ESC waits for the rest of a key"},
    {0, "kermit-packets", "N", "VASTREL_KERMIT_PACKETS", kSetting, takeKermitPackets,
     "longest KERMIT packet, 94 (no long packets) to 9024"},
    {0, "kermit-window", "N", "VASTREL_KERMIT_WINDOW", kSetting, takeKermitWindow,
     "KERMIT sliding-window slots, 1 (none) to 31"},
    {0, "kermit-check", "N", "VASTREL_KERMIT_CHECK", kSetting, takeKermitCheck,
     "KERMIT block check offered: 1, 2 or 3 (CRC-16)"},
    {0, "kermit-stream", "WHEN", "VASTREL_KERMIT_STREAM", kSetting, takeKermitStreaming,
     "KERMIT streaming: off, reliable (pty, network), on"},
    {0, "kermit-attrs", "ON|OFF", "VASTREL_KERMIT_ATTRS", kSetting, takeKermitAttributes,
     "KERMIT file size and date in attribute packets"},
    {0, "zmodem-resume", "ON|OFF", "VASTREL_ZMODEM_RESUME", kSetting, takeZmodemResume,
     "continue a ZMODEM file this program left short (sz -r)"},
    {0, "kermit-auto", "ON|OFF", "VASTREL_KERMIT_AUTO", kSetting, takeKermitAutoDownload,
     "a KERMIT sender in the terminal starts a receive"},
};
const size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

namespace {

constexpr int kMaxTaken = 64;

// A setting's accepted value, kept for apply: the environment's first, then
// the command line's, each in the order given.
struct Taken {
    const Option* option;
    const char* value;
};
// These arrays, the counts and the result are shared by the functions below and used again by the
// next parse. A Result points at exports instead of holding a copy, so its exports are good only
// until parse runs again.
Taken taken[kMaxTaken];
int takenCount = 0;
Export exports[kMaxTaken];
int exportCount = 0;
Result result;

// Takes a length because the name may be followed by =value in the same word. Both length and text
// must match, so a shortened name such as --term for --terminal is not guessed at: it finds the
// option term.
const Option* findLong(const char* name, size_t length) {
    for (const Option& o : kOptions)
        if (strlen(o.longName) == length && strncmp(o.longName, name, length) == 0) return &o;
    return nullptr;
}

// Case counts: f is the flow control and F the framing. Rows whose letter is 0 are passed over.
const Option* findShort(char name) {
    for (const Option& o : kOptions)
        if (o.shortName != 0 && o.shortName == name) return &o;
    return nullptr;
}

// The format may use one or two %s; with one, the empty b is simply not used. It only records the
// error, so the caller still has to return false or the result.
Result& fail(const char* format, const char* a, const char* b = "") {
    result.outcome = kError;
    snprintf(result.message, sizeof result.message, format, a, b);
    return result;
}

// A value as the message shows it: control characters as ^X, and bytes that
// are not printable UTF-8 (C1 controls among them) as \xNN, so that nothing
// in a bad value can act on the terminal the message is written to.
const char* visible(const char* value, char* out, size_t size) {
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p != 0;) {
        char piece[8];
        size_t length = 1;
        if (*p < 0x20 || *p == 0x7F) {
            // Flipping bit 0x40 gives the usual caret form for both cases: ESC, 0x1B, becomes ^[
            // and DEL, 0x7F, becomes ^?.
            snprintf(piece, sizeof piece, "^%c", *p ^ 0x40);
        } else if (*p < 0x80) {
            snprintf(piece, sizeof piece, "%c", *p);
        } else {
            // A whole UTF-8 sequence of a printable character goes as it is.
            length = *p >= 0xF0 && *p < 0xF5 ? 4 : *p >= 0xE0 ? 3 : *p >= 0xC2 && *p < 0xE0 ? 2 : 0;
            uint32_t code = length == 2 ? (*p & 0x1Fu) : length == 3 ? (*p & 0x0Fu) : (*p & 0x07u);
            for (size_t i = 1; i < length; ++i) {
                // The terminating zero is not a continuation byte either, so a sequence cut off by
                // the end of the text stops here before anything behind the end is read.
                if ((p[i] & 0xC0) != 0x80) {
                    length = 0;
                    break;
                }
                code = code << 6 | (p[i] & 0x3Fu);
            }
            // Turns away the C1 controls below 0xA0, surrogates, codes past the Unicode range, and
            // codes written in more bytes than they need. The bytes C2 85 make code 0x85, so they
            // come out as \xC2 and then \x85.
            const bool printable = length > 1 && code >= 0xA0 && code <= 0x10FFFF &&
                                   (code < 0xD800 || code > 0xDFFF) &&
                                   (length == 2 || code >= 0x800) && (length < 4 || code >= 0x10000);
            if (printable) {
                memcpy(piece, p, length);
                piece[length] = '\0';
            } else {
                // Only the first byte is written as \xNN. The next pass starts at the byte after
                // it, so a good character behind a bad byte is still shown as itself.
                length = 1;
                snprintf(piece, sizeof piece, "\\x%02X", *p);
            }
        }
        const size_t pieceLength = strlen(piece);
        // A piece goes in whole or not at all, with one byte kept for the final zero, so a long
        // value is cut between characters and never inside a sequence or a \xNN.
        if (n + pieceLength + 1 > size) break;
        memcpy(out + n, piece, pieceLength);
        n += pieceLength;
        p += length;
    }
    out[n] = '\0';
    return out;
}

void refuse(const char* source, const char* value, const char* wrong) {
    char shown[160];
    result.outcome = kError;
    snprintf(result.message, sizeof result.message, "%s '%s': %s", source,
             visible(value, shown, sizeof shown), wrong);
}

// Checks one value of an option and keeps it; false (and the message) when bad.
bool accept(const Option& o, const char* value, const char* source) {
    Export out{};
    // The name defaults to the option's own variable and the value to the text given. The take
    // function may replace both, as takeDrive does; script and drive have no variable in the
    // table, so they must set the name themselves.
    if (o.envName != nullptr) snprintf(out.name, sizeof out.name, "%s", o.envName);
    out.value = value;
    const char* wrong = o.take(value, &out);
    if (wrong != nullptr) {
        refuse(source, value, wrong);
        return false;
    }
    // Either list being full refuses the option, even one bound for the other list.
    if (takenCount >= kMaxTaken || exportCount >= kMaxTaken) {
        fail("%s: too many options", source);
        return false;
    }
    if (o.target == kPlatform) {
        exports[exportCount++] = out;
    } else if (o.target == kSetting) {
        // Keeps the text and not the parsed value, because apply hands it to the same take
        // function again. The pointer must therefore stay good until then.
        taken[takenCount++] = Taken{&o, value};
    }
    return true;
}

// What is wrong with a line's name, nullptr when nothing: exec: needs a
// command, tcp: and telnet: a host and a port of 1 to 65535 (or a service's
// name).  A serial port's path is tried when it is opened.
const char* wrongLine(const char* value) {
    if (strncmp(value, "exec:", 5) == 0) {
        // A single character that is neither blank nor tab is enough of a command; "exec:"
        // followed by blanks alone is refused.
        for (const char* p = value + 5; *p != '\0'; ++p)
            if (*p != ' ' && *p != '\t') return nullptr;
        return "exec: needs a command";
    }
    const char* address = strncmp(value, "tcp:", 4) == 0      ? value + 4
                          : strncmp(value, "telnet:", 7) == 0 ? value + 7
                                                              : nullptr;
    // Text without one of the three prefixes is passed as it is: it may be a serial port's path
    // or, as the help says, a name in the phone directory.
    if (address == nullptr) return nullptr;
    // The last colon divides host and port, so a host may hold colons itself: in tcp:::1:23 the
    // host is ::1 and the port 23.
    const char* colon = strrchr(address, ':');
    if (colon == nullptr || colon == address || colon[1] == '\0') return "not HOST:PORT";
    const char* port = colon + 1;
    bool digits = true;
    for (const char* p = port; *p != '\0'; ++p) digits = digits && *p >= '0' && *p <= '9';
    // A port of digits alone must be in range, so 70000 is refused here and is not tried as a
    // service name. The test above made sure that the port is not empty.
    if (digits) return number(port, 1, 65535) < 0 ? "not a port from 1 to 65535" : nullptr;
    for (const char* p = port; *p != '\0'; ++p) {
        const bool nameChar = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
                              (*p >= '0' && *p <= '9') || *p == '-' || *p == '_';
        if (!nameChar) return "not a port from 1 to 65535";
    }
    return nullptr;
}

void exportLine(const char* value) {
    Export& e = exports[exportCount++];
    snprintf(e.name, sizeof e.name, "VASTREL_LINE");
    e.value = value;
}

// An option word of the command line with its value.
struct Given {
    const Option* option;
    const char* value;
    char shown[64];
};
Given given[kMaxTaken];
int givenCount = 0;

// Comparing addresses is enough, as findLong, findShort and parse all hand out rows of kOptions
// itself. It holds for the long and the short form of an option alike.
bool givenOnCommandLine(const Option& o) {
    for (int i = 0; i < givenCount; ++i)
        if (given[i].option == &o) return true;
    return false;
}

// Reads the words: each option with its value checked, the line's name.
// False when parse must return (an error, help or version).
bool readWords(int argc, char** argv, const char** lineName) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        const Option* o = nullptr;
        const char* value = nullptr;
        char shown[64];
        // A lone - is a line's name and not an option, and so is every word after --, which lets a
        // name begin with a dash.
        if (optionsEnded || word[0] != '-' || word[1] == '\0') {
            if (*lineName != nullptr) {
                fail("more than one line: %s and %s", *lineName, word);
                return false;
            }
            *lineName = word;
            continue;
        }
        if (strcmp(word, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        if (word[1] == '-') {
            const char* name = word + 2;
            // The first = ends the name, so later ones belong to the value: --drive=D=/tmp gives
            // the name drive and the value D=/tmp.
            const char* equals = strchr(name, '=');
            size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : strlen(name);
            o = findLong(name, length);
            if (o == nullptr) {
                fail("unknown option %s", word);
                return false;
            }
            if (equals != nullptr) {
                if (o->argument == nullptr) {
                    fail("--%s takes no value", o->longName);
                    return false;
                }
                value = equals + 1;
            }
            snprintf(shown, sizeof shown, "--%s", o->longName);
        } else {
            o = findShort(word[1]);
            if (o == nullptr) {
                fail("unknown option %s", word);
                return false;
            }
            // What follows a short letter is its value, as in -b9600. Letters cannot be joined, so
            // -hV is an unknown option, because h takes no value.
            if (word[2] != '\0') {
                if (o->argument == nullptr) {
                    fail("unknown option %s", word);
                    return false;
                }
                value = word + 2;
            }
            snprintf(shown, sizeof shown, "-%c", o->shortName);
        }
        // Without a value in the same word the next word is taken whatever it looks like, even
        // when it begins with a dash. Moving i on keeps that word from being read again as an
        // option or a line.
        if (o->argument != nullptr && value == nullptr) {
            if (i + 1 >= argc) {
                fail("%s needs a value (%s)", shown, o->argument);
                return false;
            }
            value = argv[++i];
        }
        // The first flag settles the outcome and the words after it are not looked at. False here
        // means that parse is to stop, not that something is wrong.
        if (o->target == kFlag) {
            result.outcome = o->shortName == 'h' ? kHelp : o->shortName == 'V' ? kVersion : kList;
            return false;
        }
        // Checked now, so that a bad word before help or version is told.
        Export scratch{};
        if (const char* wrong = o->take(value, &scratch)) {
            refuse(shown, value, wrong);
            return false;
        }
        if (givenCount >= kMaxTaken) {
            fail("%s: too many options", shown);
            return false;
        }
        Given& g = given[givenCount++];
        g.option = o;
        g.value = value;
        snprintf(g.shown, sizeof g.shown, "%s", shown);
    }
    return true;
}

}  // namespace

Result parse(int argc, char** argv, Environment environment) {
    takenCount = 0;
    exportCount = 0;
    givenCount = 0;
    captureName = nullptr;
    // Starts from a good run with no exports. The returns on an error or a flag below leave the
    // export count at 0, even when accept has already filled some entries.
    result = Result{kRun, {}, exports, 0};
    const char* lineName = nullptr;
    if (!readWords(argc, argv, &lineName)) return result;
    // The environment's values first, so that the command line's come after
    // them; a setting the command line gives is not read from it at all.
    for (const Option& o : kOptions) {
        // An option without a variable is not looked for, and a caller may pass a null environment
        // to have none read.
        if (o.target == kFlag || o.envName == nullptr || environment == nullptr) continue;
        if (givenOnCommandLine(o)) continue;
        const char* value = environment(o.envName);
        // A variable that is set but empty counts as not set. A bad value stops the parse, and the
        // message names the variable as its source.
        if (value != nullptr && value[0] != '\0' && !accept(o, value, o.envName)) return result;
    }
    for (int i = 0; i < givenCount; ++i)
        if (!accept(*given[i].option, given[i].value, given[i].shown)) return result;
    const char* line = lineName;
    const char* lineSource = "line";
    // VASTREL_LINE is asked for only when the command line names no line. It gets the same check,
    // and lineSource makes the message say where a bad name came from.
    if (line == nullptr && environment != nullptr) {
        line = environment("VASTREL_LINE");
        lineSource = "VASTREL_LINE";
    }
    if (line != nullptr && line[0] != '\0') {
        if (const char* wrong = wrongLine(line)) {
            refuse(lineSource, line, wrong);
            return result;
        }
    }
    if (lineName != nullptr) exportLine(lineName);
    result.exportCount = exportCount;
    return result;
}

// Runs the take functions once more, so the values are stored over whatever Settings holds by
// then. The order of taken is kept, so a repeated option ends with its last value: -b 300 -b 9600
// leaves 9600. What take returns can be ignored, as accept has already passed each value.
void apply() {
    for (int i = 0; i < takenCount; ++i) {
        Export unused{};
        taken[i].option->take(taken[i].value, &unused);
    }
}

const char* captureFile() { return captureName; }

const char* checkLine(const char* value) { return wrongLine(value); }

// Wants the whole long name without its dashes, and gives nullptr when there is none.
const Option* find(const char* longName) { return findLong(longName, strlen(longName)); }

const char* check(const Option& o, const char* value) {
    if (o.target == kFlag) return "not a setting";
    // Take functions store while they check, so Settings and captureName are saved first and put
    // back after, whether the value was good or not.
    const SettingsRecord kept = Settings;
    const char* keptCapture = captureName;
    Export out{};
    const char* wrong = o.take(value, &out);
    Settings = kept;
    captureName = keptCapture;
    return wrong;
}

const char* take(const Option& o, const char* value) {
    // Stores the value at once when it is good. Platform options are refused because their result
    // is an Export, and the one here is dropped on return.
    if (o.target != kSetting) return "not a setting";
    Export out{};
    return o.take(value, &out);
}

void usage(void (*out)(const char* line)) {
    // One buffer serves every option's line, so out must be done with the text before it returns.
    // The lines carry no line end; that is for out to add.
    char text[256];
    out("usage: vastrel [OPTIONS] [LINE]");
    out("");
    out("LINE is a serial port (/dev/ttyUSB0), exec:COMMAND, tcp:HOST:PORT or");
    out("telnet:HOST:PORT; without it, VASTREL_LINE, else your shell on a pty.");
    out("NAME opens the entry of that name in the phone directory.");
    out("");
    for (const Option& o : kOptions) {
        char names[64];
        // Four blanks, as wide as "-b, ", keep the long names in one column for options without a
        // short letter.
        char shortPart[8] = "    ";
        if (o.shortName != 0) snprintf(shortPart, sizeof shortPart, "-%c, ", o.shortName);
        snprintf(names, sizeof names, "%s--%s%s%s", shortPart, o.longName,
                 o.argument != nullptr ? " " : "", o.argument != nullptr ? o.argument : "");
        snprintf(text, sizeof text, "  %-24s %s", names, o.help);
        out(text);
    }
    out("");
    out("The command line wins over the environment variables (VASTREL_BAUD ...),");
    out("which win over the patch area.  See vastrel(1).");
}

}  // namespace CommandLine
