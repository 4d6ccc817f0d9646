// The command line: vastrel [OPTIONS] [LINE].
//
// One const table, one row per option.  A row either sets a field of
// Settings (after the patch area has been copied, so the environment and the
// command line win over the patch area, in that order) or names an
// environment variable that the platform reads at its start (the line, the
// character set, the drives, the ESC wait): the command line's value is
// handed to the platform under that name, over the user's own.
//
//   CommandLine::parse     words and environment -> run, help, version or error
//   CommandLine::apply     the accepted settings into Settings (start-up)
//   CommandLine::usage     the help text
#pragma once
#include <cstddef>

namespace CommandLine {

enum Outcome : char { kRun = 'R', kHelp = 'H', kVersion = 'V', kList = 'L', kError = 'E' };

// How a row's value is taken: into Settings by its setter, or handed to the
// platform as an environment variable (the row's envName, or the name the
// setter builds for a row such as --drive).
enum Target : char { kSetting = 'S', kPlatform = 'P', kFlag = 'F' };

// A value for the platform: set the variable name to value before it starts.
struct Export {
    char name[40];
    const char* value;
};

struct Option {
    char shortName;          // 0 when the option has only its long name
    const char* longName;    // without the dashes
    const char* argument;    // the value's name in the usage, nullptr for a flag
    const char* envName;     // the environment variable of the same setting, or nullptr
    Target target;
    // Checks a value and, for kSetting, stores it in Settings; for kPlatform
    // out comes holding envName and the value, and the row may change them.
    // Returns nullptr when the value is good, else what is wrong with it.
    const char* (*take)(const char* value, Export* out);
    const char* help;
};

extern const Option kOptions[];
extern const size_t kOptionCount;

struct Result {
    Outcome outcome;
    char message[256];       // for kError: the one-line reason
    const Export* exports;   // kRun: what the platform must be given
    int exportCount;
};

// Lookup of an environment variable (std::getenv on the real platform).
using Environment = const char* (*)(const char* name);

// Reads argv (argv[0] is the program's name) and the environment; the words
// must stay valid for the whole run.  A second call forgets the first.
Result parse(int argc, char** argv, Environment environment);

// Stores the accepted environment values, then the command line's values,
// into Settings.  Start-up calls it after copying the patch area.
void apply();

// Writes the help text through out, one line per call.
void usage(void (*out)(const char* line));

// The name of a capture file given on the command line, nullptr when none.
const char* captureFile();

// The row of a long option name, nullptr when there is none.
const Option* find(const char* longName);
// Whether the row takes value, as the command line would: nullptr when it
// does, else what is wrong with it.  Nothing is stored anywhere.
const char* check(const Option& o, const char* value);
// What is wrong with a line's name (exec: without a command, tcp: or
// telnet: without HOST:PORT), nullptr when nothing.
const char* checkLine(const char* value);
// Stores a setting row's value into Settings now (a phone directory entry
// opened at run time); nullptr, or what is wrong with it.
const char* take(const Option& o, const char* value);

}  // namespace CommandLine
