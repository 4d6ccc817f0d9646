// The program on Linux: the command line, the phone directory, the drives,
// the host terminal and the line, then the program's own start-up.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/command_line.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/terminal_loop.h"
#include "directory/directory_window.h"
#include "directory/phone_directory.h"
#include "platform/platform.h"
#include "script/script.h"
#include "platform/common/drives.h"
#include "platform/real/platform_real.h"

namespace {

void printLine(const char* line) { printf("%s\n", line); }

const char* environment(const char* name) { return getenv(name); }

// What the command line hands the platform under name, else the environment's.
const char* exported(const CommandLine::Result& r, const char* name) {
    for (int i = 0; i < r.exportCount; ++i)
        if (strcmp(r.exports[i].name, name) == 0) return r.exports[i].value;
    return nullptr;
}

int refuse(const char* message) {
    fprintf(stderr, "vastrel: %s\nTry 'vastrel --help' for the options.\n", message);
    return 2;
}

// An entry opened by name: its keys become options ahead of the user's own,
// which therefore win, and its line takes the name's place.
constexpr int kMaxWords = 1200;
constexpr int kWordsText = 80000;
char* words[kMaxWords + 1];
char wordsText[kWordsText];
SettingsRecord withoutEntry;

int entryWords(int index, int argc, char** argv, const char* name) {
    const PhoneDirectory::Entry& e = PhoneDirectory::entries[index];
    int n = 0;
    size_t used = 0;
    auto add = [&](const char* a, const char* b) {
        int length = snprintf(wordsText + used, sizeof wordsText - used, "%s%s", a, b);
        if (length < 0 || used + length + 1 > sizeof wordsText || n >= kMaxWords) return false;
        words[n++] = wordsText + used;
        used += static_cast<size_t>(length) + 1;
        return true;
    };
    if (!add(argv[0], "")) return -1;
    for (int i = e.firstKey; i < e.firstKey + e.keyCount; ++i) {
        char option[64];
        snprintf(option, sizeof option, "--%s=", PhoneDirectory::keys[i].option->longName);
        if (!add(option, PhoneDirectory::keys[i].value)) return -1;
    }
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        if (!optionsEnded && strcmp(argv[i], "--") == 0) optionsEnded = true;
        if (argv[i] == name) {
            if (e.line != nullptr && !optionsEnded && !add("--", "")) return -1;
            if (e.line != nullptr && !add(e.line, "")) return -1;
            optionsEnded = true;
            continue;
        }
        if (!add(argv[i], "")) return -1;
    }
    words[n] = nullptr;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    RealPlatform::openStandardDescriptors();
    CommandLine::Result r = CommandLine::parse(argc, argv, environment);
    switch (r.outcome) {
    case CommandLine::kHelp:
        CommandLine::usage(printLine);
        return 0;
    case CommandLine::kVersion:
        printf("vastrel %s\n", kVersionText);
        return 0;
    case CommandLine::kList:
        RealPlatform::listPorts(printLine);
        return 0;
    case CommandLine::kError:
        return refuse(r.message);
    default:
        break;
    }
    // The directory's name: --directory, else the patch area's.
    PatchArea::copyToSettings();
    const char* given = exported(r, "VASTREL_DIRECTORY");
    if (given == nullptr || given[0] == '\0') given = getenv("VASTREL_DIRECTORY");
    if (given != nullptr && given[0] == '\0') given = nullptr;
    char patchName[sizeof Settings.phoneDirectory + 1] = {};
    memcpy(patchName, Settings.phoneDirectory, sizeof Settings.phoneDirectory);
    RealPlatform::settlePhoneDirectory(given, patchName);
    const int loaded = PhoneDirectory::load();
    if (loaded < 0) {
        fprintf(stderr, "vastrel: %s\n", PhoneDirectory::error);
        return 2;
    }
    char message[600];
    if (loaded == 0 && given != nullptr) {
        snprintf(message, sizeof message, "%.500s: no such file", PhoneDirectory::path);
        return refuse(message);
    }
    int entry = -1;
    const char* lineWord = exported(r, "VASTREL_LINE");
    // A bare word is an entry's name, unless it names a device where it lies.
    if (lineWord != nullptr && PhoneDirectory::isEntryName(lineWord) && !RealPlatform::isDevice(lineWord)) {
        entry = PhoneDirectory::find(lineWord);
        if (entry < 0) {
            snprintf(message, sizeof message, "no line or entry '%.60s' (the phone directory is %.400s)",
                     lineWord, PhoneDirectory::path);
            return refuse(message);
        }
        // The settings without the entry and with it, as start-up will take
        // them, so that an entry opened later at D starts from the former.
        CommandLine::apply();
        withoutEntry = Settings;
        int n = entryWords(entry, argc, argv, lineWord);
        if (n < 0) return refuse("the entry's options are too long");
        r = CommandLine::parse(n, words, environment);
        if (r.outcome != CommandLine::kRun) return refuse(r.message);
        PatchArea::copyToSettings();
        CommandLine::apply();
        EntryTaken(withoutEntry, Settings);
    }
    // What the platform reads from its environment, the command line's value first.
    for (int i = 0; i < r.exportCount; ++i) setenv(r.exports[i].name, r.exports[i].value, 1);
    const char* script = exported(r, "VASTREL_SCRIPT");
    Drives::initFromEnvironment();
    // A script in CI has no terminal: then there is no screen and no keyboard.
    RealPlatform::start(script == nullptr || (isatty(0) != 0 && isatty(1) != 0));
    BringUp(argc, argv);
    TerminalLoopSetUp();
    if (entry >= 0) {
        const bool connected = StartEntry(entry) == 1;
        if (connected && script == nullptr) RunEntryScript(entry);
        // A script for a call that did not connect would talk to the modem
        // and could end as if it had done its work: it does not run.
        if (!connected && script != nullptr) {
            snprintf(message, sizeof message, "vastrel: %.60s: not connected; %.400s did not run", lineWord,
                     script);
            Platform::setExitMessage(message);
            Script::endProgram(1);
        }
    }
    if (script != nullptr) {
        char error[Script::kErrorSize];
        switch (Script::run(script, error, sizeof error)) {
        case Script::kEnded: Script::endProgram(0);
        case Script::kFailed:
            snprintf(message, sizeof message, "vastrel: %s", error);
            Platform::setExitMessage(message);
            Script::endProgram(1);
        case Script::kStopped: break;
        }
    }
    for (;;) TerminalPass();
}
