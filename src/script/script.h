// Scripts: a Lua 5.4 program that talks to the line.  Its functions:
//   send(text)                      the text to the line
//   expect(pattern [, seconds])     waits for a Lua pattern in what arrived
//                                   since the last match: the match (and its
//                                   captures), or nil after the time (10 s)
//   wait(seconds)                   the line runs on meanwhile
//   transfer(way, mode, names...)   "send" or "receive" with a transfer mode;
//                                   true when every file went whole
//   set{key = value, ...}           settings by the long options' names
//   capture(file), capture()        conversation capture on and off
//   log(text)                       the message line, or standard error
//   exit(code)                      ends the program with that status
// Only Lua's safe libraries are opened: no io, no os but its clock, no
// loading of files or of compiled chunks.  Its memory is a fixed arena.
//
// With a screen the session is shown as usual while the script runs and
// the command key stops the script, handing the line to the user.  Without
// one, what arrives goes to standard output as text and no key is read.
#pragma once

namespace Script {

enum Ending {
    kEnded,    // the script ran to its end
    kStopped,  // the command key stopped it: the line is the user's
    kFailed,   // it did not compile, raised an error, or its file is missing
};

constexpr int kErrorSize = 300;

// Runs the script in the file at path (a path of the host).  kFailed leaves
// "FILE:LINE: what" (or "FILE: why") in error.  exit() ends the program.
Ending run(const char* path, char* error, int errorSize);

// The same for a script in text, named name in its messages (the tests).
Ending runText(const char* text, int size, const char* name, char* error, int errorSize);

// Ends the program as the quit command does, with the status code.
[[noreturn]] void endProgram(int code);

}  // namespace Script
