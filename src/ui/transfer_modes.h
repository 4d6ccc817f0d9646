// The transfer modes: one row each.  A new protocol is one row here and its
// engine; the command line, the patch tool, the settings commands, the
// dispatcher, the transfer window and the engines all read this table.
#pragma once
#include <cstdint>

// A row: the constant the code names the mode by; its number (the value of
// Settings.transferMode and of the patch area's transfer-mode word); its word
// on the command line and in the patch tool; its name as the settings show
// it; its key in the transfer-mode command; its label in the transfer
// window (empty: none); the commands that send and receive with it.  The
// entry points are names only here: the dispatcher and a script's
// transfer(), above every engine, are the places that turn them into calls.
#define VASTREL_TRANSFER_MODES(MODE)                                                      \
    MODE(kSolvar, 1, "solvar", "SOLVAR", 's', " (SOLVAR)", SendBlockFiles, ReceiveBlockFiles)  \
    MODE(kModem7, 2, "modem7", "MODEM7", 'm', " (BATCH) ", SendBlockFiles, ReceiveBlockFiles)  \
    MODE(kXmodem, 3, "xmodem", "XMODEM", 'x', " (XMODEM) ", SendBlockFiles, ReceiveBlockFiles) \
    MODE(kAscii, 4, "ascii", "ASCII ", 'a', "", SendTextFile, ReceiveTextFile)                 \
    MODE(kKermit, 5, "kermit", "KERMIT", 'k', "", SendFiles, ReceiveFiles)                     \
    MODE(kYmodem, 6, "ymodem", "YMODEM", 'y', " (YMODEM) ", SendBlockFiles, ReceiveBlockFiles) \
    MODE(kZmodem, 7, "zmodem", "ZMODEM", 'z', " (ZMODEM) ", SendZmodemFiles, ReceiveZmodemFiles)

namespace TransferModes {

#define VASTREL_MODE_NUMBER(id, number, word, name, key, label, send, receive) id = number,
enum : uint16_t { VASTREL_TRANSFER_MODES(VASTREL_MODE_NUMBER) };
#undef VASTREL_MODE_NUMBER

struct Mode {
    uint16_t number;
    const char* word;
    const char* name;
    char key;
    const char* label;
};

#define VASTREL_MODE_ROW(id, number, word, name, key, label, send, receive) \
    Mode{number, word, name, key, label},
inline constexpr Mode kModes[] = {VASTREL_TRANSFER_MODES(VASTREL_MODE_ROW)};
#undef VASTREL_MODE_ROW

inline constexpr int kCount = sizeof kModes / sizeof kModes[0];

// The row of a mode number, or nullptr when no mode has it.
constexpr const Mode* find(uint16_t number) {
    for (const Mode& m : kModes) {
        if (m.number == number) return &m;
    }
    return nullptr;
}

}  // namespace TransferModes
