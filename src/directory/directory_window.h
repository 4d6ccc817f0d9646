// The D command: the phone directory's entries in a framed window, one
// picked with the arrow keys or by its number, Enter opening its line.
#pragma once

#include "core/settings.h"

void DirectoryCommand();

// Opens the entry's line (closing the line in use) with the entry's
// settings, and dials its number.  1 when the line is open (and, for an
// entry with a number, connected), else 0; told on the message line.
int OpenEntry(int index);

// The settings before an entry took its keys and with them: the next entry
// opened starts again from the former, keeping what was changed by hand.
void EntryTaken(const SettingsRecord& before, const SettingsRecord& with);

// For the entry opened by its name on the command line, whose settings and
// line start-up has already taken: dials its number.
int StartEntry(int index);

// Runs the entry's script, if it names one, once its line is open (a
// login): a relative name is taken beside the directory file.  Its failure
// is told on the message line; exit() in it ends the program.
void RunEntryScript(int index);
