// The program on Linux: the command line, the drives, the host terminal and
// the line, then the program's own start-up, which never returns.
#include <stdio.h>
#include <stdlib.h>

#include "core/command_line.h"
#include "core/startup.h"
#include "platform/common/drives.h"
#include "platform/real/platform_real.h"

namespace {

void printLine(const char* line) { printf("%s\n", line); }

const char* environment(const char* name) { return getenv(name); }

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
    case CommandLine::kError:
        fprintf(stderr, "vastrel: %s\nTry 'vastrel --help' for the options.\n", r.message);
        return 2;
    default:
        break;
    }
    // What the platform reads from its environment, the command line's value first.
    for (int i = 0; i < r.exportCount; ++i) setenv(r.exports[i].name, r.exports[i].value, 1);
    Drives::initFromEnvironment();
    RealPlatform::start();
    StartUp(argc, argv);
}
