// Names of received files, confined to the chosen directory.
#pragma once
#include <cstddef>

// out = directory and the name part of sent (what follows its last '/', '\'
// or ':'), in the sender's case, with control characters (C0, DEL, C1 as a
// UTF-8 character or a lone byte) and the option character mapped to '$'.  False for a name that is empty, begins with a dot, or
// does not fit.
bool TakeReceivedName(const char* directory, const char* sent, char* out, size_t size);
