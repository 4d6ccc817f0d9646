// The transfer status window, the shared tries, bells and time estimate.
// The window's record is in ui/transfer_record.h; its operations are here.
#pragma once
#include <cstdint>

#include "ui/transfer_estimate.h"
#include "ui/transfer_record.h"

namespace TransferWindow {
void open();
void showProtocol(bool crc);
void update(const char* fileName, uint32_t block, int16_t triesLeft, int64_t bytesLeft,
            const char* status);
void poll();
// The file row names the file and the backup an older file of that name
// was kept as (nothing more when kept is empty).
void showKept(const char* fileName, const char* kept);
// "old file kept as" or "old files kept as", for the backups' names in kept
// (", " between them), as CreateKeepingBackup (files/file_names.h) gives them.
const char* KeptWords(const char* kept);

// While a command runs a transfer: poll looks at the keyboard at most once
// per tick of the clock (a look that finds nothing costs a wait on the host;
// typed keys stay queued until the next look).  Without it every poll looks.
// With cancelUsesTries (KERMIT) the cancel key pushes the tries past the
// limit, so the question comes as when they run out.
void limitLooks(bool cancelUsesTries = false);
void endLimitLooks();

// A transfer that started itself from what the terminal received (not from
// the prompt) is over: the remote's rows the window covered are drawn
// again, and the window's report stands as a command's does, so that the
// remote shell's prompt that follows at once does not scroll it away.
void endStartedFromTerminal();
}  // namespace TransferWindow

void Beep(int count);
