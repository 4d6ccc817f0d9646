// The phone directory: named lines in a file of INI sections, one section an
// entry.  The keys of an entry are the long options' names (line, baud,
// framing, parity, mode, kermit-*, ...) and the entry's own: number (dialed
// through a Hayes modem on the entry's line), init, redial, dial-wait,
// description and script.
//
//   PhoneDirectory::parse   the file's text into the fixed tables; a bad line
//                           is told with the file's name and the line's number
//   PhoneDirectory::load    the file as the platform reads it, then parse
//   PhoneDirectory::find    an entry by name
//
// Everything lives in fixed tables: the text is kept in the module's own
// buffer and the entries point into it.
#pragma once
#include <cstddef>

#include "core/command_line.h"

namespace PhoneDirectory {

constexpr int kMaxEntries = 100;
constexpr int kMaxKeys = 1000;    // option keys of all entries together
constexpr int kTextSize = 65536;  // the file's bytes, at most
constexpr int kNameLength = 24;   // longest entry name
constexpr int kErrorSize = 300;
constexpr int kDefaultRedial = 3;
constexpr int kDefaultDialWait = 60;  // seconds the modem has to answer the dial

// An option key of an entry, as the command line would take it.
struct Key {
    const CommandLine::Option* option;
    const char* value;
};

struct Entry {
    const char* name;
    const char* line;         // nullptr: none given
    const char* number;       // nullptr: not dialed
    const char* init;         // the modem's set-up string
    const char* description;  // "" when none
    const char* script;       // nullptr: none
    int redial;               // more tries after BUSY or NO CARRIER
    int dialWait;             // seconds
    int firstKey;             // its option keys: keys[firstKey .. firstKey + keyCount)
    int keyCount;
};

extern Entry entries[kMaxEntries];
extern int entryCount;
extern Key keys[kMaxKeys];
// The file's path as load last read it ("" before).
extern char path[512];
// Why the last parse or load failed: "FILE:LINE: what", or "FILE: what".
extern char error[kErrorSize];

// Parses size bytes of text, the file named fileName (for the messages).
// 0, or -1 with error set and no entries.
int parse(const char* text, size_t size, const char* fileName);

// Reads the directory file through the platform and parses it.  1 when it
// was read and parsed, 0 when there is no file (no entries), -1 with error
// set when it cannot be read or holds a bad line.
int load();

// The entry's index, or -1.
int find(const char* name);

// A word of the command line that names an entry rather than a line: no
// path (no slash) and no line of another kind (no colon).
bool isEntryName(const char* word);

}  // namespace PhoneDirectory
