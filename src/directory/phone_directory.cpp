// The phone directory file: INI sections, one an entry, keys named after the
// long options and the entry's own.
#include "directory/phone_directory.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace PhoneDirectory {

// Turns the directory file's text into the entry and key tables without copying a string: the
// lines are cut in place in one static buffer, and names and values stay pointers into it. Each
// line either opens an entry or adds to the newest one, so an entry's option keys lie side by side
// in the key table. A bad line ends the parse and leaves no entries. The next parse or load
// overwrites the buffer, so pointers taken from an entry must not be kept past it.
Entry entries[kMaxEntries];
int entryCount = 0;
Key keys[kMaxKeys];
char error[kErrorSize] = "";
char path[512] = "";

namespace {

// One byte over the limit, so that a text of exactly kTextSize bytes still has room for its
// closing null.
char text[kTextSize + 1];
char kDefaultInit[] = "ATZ";
char kEmpty[] = "";
constexpr int kMaxRedial = 99;
constexpr int kMaxDialWait = 255;
// Keys used by all entries so far, not the count within one entry; freshEntry takes it as the new
// entry's firstKey.
int keyCount = 0;

// The keys of an entry that are no option of the command line.
enum OwnKey { kNumber, kInit, kRedial, kDialWait, kDescription, kScript, kLine, kNotOwn };
struct OwnKeyName {
    const char* name;
    OwnKey key;
};
const OwnKeyName kOwnKeys[] = {
    {"number", kNumber},   {"init", kInit},   {"redial", kRedial}, {"dial-wait", kDialWait},
    {"description", kDescription}, {"script", kScript}, {"line", kLine},
};
// Options that say what the program does rather than how a line is used.
const char* const kNotKeys[] = {"help", "version", "directory", "list", "script"};

OwnKey ownKey(const char* name) {
    for (const OwnKeyName& k : kOwnKeys)
        if (strcmp(k.name, name) == 0) return k.key;
    return kNotOwn;
}

bool notKey(const char* name) {
    for (const char* n : kNotKeys)
        if (strcmp(n, name) == 0) return true;
    return false;
}

bool blank(char ch) { return ch == ' ' || ch == '\t'; }

// Cuts the blanks on both sides of [start, end); returns the new start and
// ends the text there.
char* trim(char* start, char* end) {
    while (start < end && blank(*start)) ++start;
    while (end > start && blank(end[-1])) --end;
    *end = '\0';
    return start;
}

// The format must consume both strings; callers with only one to tell end theirs in %s for the
// empty why. Returns -1 so that a caller can pass the failure straight up.
int fail(const char* fileName, int lineNumber, const char* format, const char* what,
         const char* why = "") {
    char told[kErrorSize];
    snprintf(told, sizeof told, format, what, why);
    snprintf(error, sizeof error, "%.160s:%d: %.120s", fileName, lineNumber, told);
    entryCount = 0;
    keyCount = 0;
    return -1;
}

// A decimal number from 0 to high; -1 when it is not one.
int smallNumber(const char* value, int high) {
    // Without this an empty value would pass as 0.
    if (*value == '\0') return -1;
    int n = 0;
    for (; *value != '\0'; ++value) {
        if (*value < '0' || *value > '9') return -1;
        n = n * 10 + (*value - '0');
        // Tested after each digit, so a long run of digits cannot overflow: with high 255, n
        // reaches 2559 at most before it is refused.
        if (n > high) return -1;
    }
    return n;
}

bool goodName(const char* name) {
    if (*name == '\0' || *name == '-' || strlen(name) > static_cast<size_t>(kNameLength)) return false;
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '/' || *p == ':' || blank(*p) || *p == '[' || *p == ']') return false;
    return true;
}

// A value in double quotes keeps its blanks; the quotes go.
char* unquote(char* value) {
    size_t n = strlen(value);
    // At least two characters, or a lone quote would count as both the opening and the closing
    // one.
    if (n >= 2 && value[0] == '"' && value[n - 1] == '"') {
        value[n - 1] = '\0';
        return value + 1;
    }
    return value;
}

// A tab counts too: trim drops it at the ends of a line, but one further in is refused. Bytes are
// read unsigned so that those from 128 up pass.
bool hasControl(const char* value) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p != '\0'; ++p)
        if (*p < 32 || *p == 127) return true;
    return false;
}

Entry freshEntry(const char* name) {
    return Entry{name, nullptr, nullptr, kDefaultInit, kEmpty, nullptr,
                 kDefaultRedial, kDefaultDialWait, keyCount, 0};
}

// An entry is whole: a number is dialed through the modem on its line.
int finishEntry(const char* fileName, int lineNumber) {
    // Called when the next header or the end of the text closes a section, since the line key may
    // come after the number.
    if (entryCount == 0) return 0;
    const Entry& e = entries[entryCount - 1];
    if (e.number != nullptr && e.line == nullptr)
        return fail(fileName, lineNumber, "[%s]: a number needs the line of its modem", e.name);
    return 0;
}

int takeKey(Entry& e, char* name, char* value, const char* fileName, int lineNumber) {
    switch (ownKey(name)) {
    case kLine:
        if (const char* wrong = CommandLine::checkLine(value)) {
            // fail takes two strings, so key and value are joined into one here.
            char told[120];
            snprintf(told, sizeof told, "line '%.80s'", value);
            return fail(fileName, lineNumber, "%s: %s", told, wrong);
        }
        if (*value == '\0') return fail(fileName, lineNumber, "line '%s': an empty line%s", value);
        e.line = value;
        return 0;
    case kNumber: e.number = value; return 0;
    case kInit: e.init = value; return 0;
    case kDescription: e.description = value; return 0;
    case kScript: e.script = value; return 0;
    case kRedial:
        e.redial = smallNumber(value, kMaxRedial);
        if (e.redial < 0) return fail(fileName, lineNumber, "redial '%s': not 0 to 99 tries", value);
        return 0;
    case kDialWait:
        e.dialWait = smallNumber(value, kMaxDialWait);
        // Catches both 0 and the -1 of a value that is no number or is too large.
        if (e.dialWait < 1)
            return fail(fileName, lineNumber, "dial-wait '%s': not 1 to 255 seconds", value);
        return 0;
    case kNotOwn: break;
    }
    const CommandLine::Option* o = notKey(name) ? nullptr : CommandLine::find(name);
    if (o == nullptr) return fail(fileName, lineNumber, "unknown key '%s'", name);
    if (const char* wrong = CommandLine::check(*o, value)) {
        char told[120];
        snprintf(told, sizeof told, "%.40s '%.60s'", name, value);
        return fail(fileName, lineNumber, "%s: %s", told, wrong);
    }
    if (keyCount >= kMaxKeys) return fail(fileName, lineNumber, "more than %s keys", "1000");
    // A key given twice is stored twice; OpenEntry applies them in order, so the later one wins.
    keys[keyCount++] = Key{o, value};
    ++e.keyCount;
    return 0;
}

// One line, cut out of the text: a comment, [name], or key = value.
int parseLine(char* start, char* end, const char* fileName, int lineNumber) {
    char* line = trim(start, end);
    if (*line == '\0' || *line == '#' || *line == ';') return 0;
    if (hasControl(line)) return fail(fileName, lineNumber, "a control character in the line%s", "");
    if (*line == '[') {
        // The first ] must end the line: "[a]b" and "[a]]" are both refused.
        char* close = strchr(line, ']');
        if (close == nullptr || close[1] != '\0')
            return fail(fileName, lineNumber, "not a [name] line%s", "");
        char* name = trim(line + 1, close);
        if (!goodName(name))
            return fail(fileName, lineNumber,
                        "'%s' is no entry name (1 to 24 characters, no blank, / or :)", name);
        if (find(name) >= 0) return fail(fileName, lineNumber, "a second entry [%s]", name);
        // The header closes the section before it, so the message gives the line above this one.
        if (finishEntry(fileName, lineNumber - 1) < 0) return -1;
        if (entryCount >= kMaxEntries) return fail(fileName, lineNumber, "more than %s entries", "100");
        entries[entryCount++] = freshEntry(name);
        return 0;
    }
    // Split at the first =, so a value may hold more of them.
    char* equals = strchr(line, '=');
    if (equals == nullptr) return fail(fileName, lineNumber, "not [name] nor key = value%s", "");
    char* name = trim(line, equals);
    char* value = unquote(trim(equals + 1, equals + 1 + strlen(equals + 1)));
    if (*name == '\0') return fail(fileName, lineNumber, "a value without its key%s", "");
    if (entryCount == 0) return fail(fileName, lineNumber, "key '%s' before the first [name]", name);
    return takeKey(entries[entryCount - 1], name, value, fileName, lineNumber);
}

}  // namespace

bool isEntryName(const char* word) {
    return strchr(word, '/') == nullptr && strchr(word, ':') == nullptr;
}

int parse(const char* source, size_t size, const char* fileName) {
    entryCount = 0;
    keyCount = 0;
    error[0] = '\0';
    if (size > static_cast<size_t>(kTextSize)) {
        snprintf(error, sizeof error, "%.200s: larger than %d bytes", fileName, kTextSize);
        return -1;
    }
    // load has already read into this buffer and passes it as the source.
    if (source != text) memmove(text, source, size);
    text[size] = '\0';
    // A null inside the text would cut a line short unnoticed; the closing one lies just outside
    // the search.
    if (memchr(text, '\0', size) != nullptr) {
        snprintf(error, sizeof error, "%.200s: not a text file", fileName);
        return -1;
    }
    int lineNumber = 1;
    char* start = text;
    char* const stop = text + size;
    while (start < stop) {
        char* end = static_cast<char*>(memchr(start, '\n', static_cast<size_t>(stop - start)));
        if (end == nullptr) end = stop;
        // Taken before end steps back over a carriage return and before parseLine writes its null
        // there.
        char* next = end < stop ? end + 1 : stop;
        if (end > start && end[-1] == '\r') --end;
        if (parseLine(start, end, fileName, lineNumber) < 0) return -1;
        start = next;
        ++lineNumber;
    }
    // The loop leaves the count one past the last line: after three lines it is 4, and the message
    // says 3.
    return finishEntry(fileName, lineNumber - 1);
}

int load() {
    int n = Platform::readPhoneDirectory(text, kTextSize + 1, path, sizeof path);
    // The read may have overwritten the text the old entries point into, so they go whatever the
    // outcome.
    entryCount = 0;
    keyCount = 0;
    if (n == -1) {
        error[0] = '\0';
        return 0;
    }
    // Below -1 the path buffer supplies the text of the message.
    if (n < 0) {
        snprintf(error, sizeof error, "%.290s", path);
        return -1;
    }
    return parse(text, static_cast<size_t>(n), path) < 0 ? -1 : 1;
}

int find(const char* name) {
    for (int i = 0; i < entryCount; ++i)
        if (strcmp(entries[i].name, name) == 0) return i;
    return -1;
}

}  // namespace PhoneDirectory
