// What the fuzz targets of the program share:
// the program brought up fresh on the simulated platform for every input,
// and a far end that hands the input to the program a piece at a time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"

namespace Fuzz {

// Fresh simulated platform and program (start-up done, loop set up), with
// drive C: a directory of its own inside a directory that nothing else
// writes to, so that a file made outside C: can be seen.  Settings as the
// patch area gives them.  More than tickBudget ticks from here abort.
void StartProgramFresh(uint64_t tickBudget);
// The directory of drive C: and the one around it.
const std::string& DriveDirectory();
const std::string& OuterDirectory();

// Every entry below dir, as paths relative to it ("SUB/" for a directory).
std::vector<std::string> Entries(const std::string& dir);
std::string ReadFile(const std::string& path);

// With VASTREL_FUZZ_SHOW set in the environment: prints the transfer
// window's status row, the files below drive C: with their sizes and the
// bytes the program sent (escaped), to see
// what an input (a seed, say) makes the program do.
void ShowOutcome(const char* what, const std::string& sent = "");

// The sender or peer at the far end of the line: a list of pieces handed to
// the program one at a time, the next as soon as the program has written
// something (and a tick passed without more), or after a quiet time, as a
// sender that times out would.
// When the pieces run out the cancel key is typed once; "Keep trying?" is
// answered yes while pieces are left and no after.  Installed as the tick
// hook of the simulated platform.
class Remote {
public:
    static constexpr uint64_t kQuietTicks = 200;

    std::vector<std::string> pieces;
    std::string sent;       // every byte the program wrote on the line
    std::string delivered;  // every byte handed to the program

    void install();
    void uninstall();
    bool exhausted() const { return next_ >= pieces.size(); }
    // Ticks the conversation may take at most before the program is taken to
    // be hanging.
    uint64_t budget() const;

private:
    void tick();
    size_t next_ = 0;
    uint64_t lastDelivery_ = 0;
    bool cancelled_ = false;
    bool answering_ = false;
};

}  // namespace Fuzz
