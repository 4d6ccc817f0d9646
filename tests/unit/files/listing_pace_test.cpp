// Listings and deletes pause only when asked: the look at the keyboard for
// each line takes no time, so a long file or directory costs no ticks.
#include <string>

#include "files/directory_listing.h"
#include "files/file_commands.h"
#include "files_fixture.h"

namespace {

class ListingPaceTest : public FilesTest {};

TEST_F(ListingPaceTest, LongListingsTakeNoTimeUntilTheyWait) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\r\n";
    makeFile("BIG.TXT", text);
    for (int i = 0; i < 400; ++i) makeFile("F" + std::to_string(i) + ".DAT", "x");
    struct Case {
        const char* what;
        void (*run)();
        const char* answer;
        const char* last;  // what the screen shows when the listing is through
    };
    const Case cases[] = {
        {"type 3000 lines", TypeFile, "big.txt\r", "line 2999"},
        {"list 400 entries", ListDirectory, "*.dat\r", "for 400 files"},
        {"delete 400 files", DeleteFiles, "*.dat\r", "Deleted 400 files"},
    };
    // "Type ESCape to continue: " is answered at the look that finds it.
    Sim::setLookHook([] {
        if (!Sim::keysPending() &&
            Sim::screenRow(1).find("Type ESCape to continue: ") != std::string::npos)
            Sim::pushKey(Settings.cancelKey);
    });
    for (const Case& c : cases) {
        openPrompt();
        Sim::consoleClear();
        Sim::pushKeys(c.answer);
        uint64_t start = Sim::ticks();
        c.run();
        EXPECT_NE(Sim::consoleWritten().find(c.last), std::string::npos) << c.what;
        EXPECT_LE(Sim::ticks() - start, 2u) << c.what;
    }
    Sim::setLookHook(nullptr);
}

}  // namespace
