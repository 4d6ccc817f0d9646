#include <gtest/gtest.h>

#include <string>

#include "machine/console.h"
#include "platform/sim/sim.h"

namespace {

TEST(ConsoleKeys, ReadKeyTable) {
    Sim::reset();
    EXPECT_EQ(Console::readKey(), 0);
    Sim::pushExtended(59);
    EXPECT_EQ(Console::readKey(), 187);
    Sim::pushKey('a');
    EXPECT_EQ(Console::readKey(), 97);
    Sim::pushKey(27);
    EXPECT_EQ(Console::readKey(), 27);
    Sim::pushKey(200);
    EXPECT_EQ(Console::readKey(), 200);
    // A scan code that already has bit 7 keeps it.
    Sim::pushExtended(133);
    EXPECT_EQ(Console::readKey(), 133);
    EXPECT_EQ(Console::readKey(), 0);
}

TEST(ConsoleOutput, PrintAndPrintfReachTheConsole) {
    Sim::reset();
    Console::print("ab\r\n");
    Console::printf("%s=%03d", "x", 7);
    Console::put(0);
    EXPECT_EQ(Sim::consoleWritten(), std::string("ab\r\nx=007") + '\0');
}

TEST(ConsoleOutput, PrintfStopsAtItsBuffer) {
    Sim::reset();
    std::string longText(600, 'z');
    Console::printf("%s", longText.c_str());
    EXPECT_EQ(Sim::consoleWritten(), std::string(401, 'z'));
}

TEST(ConsoleOutput, MakeVisibleShowsEveryControlByteAndCutsAtTheBuffer) {
    const struct {
        const char* text;
        unsigned size;
        const char* shown;
    } cases[] = {
        {"plain text", 40, "plain text"},
        {"A\x1b[2JB", 40, "A^[[2JB"},
        {"NEW\nLINE\r", 40, "NEW^JLINE^M"},
        {"\x01\x1f\x7f", 40, "^A^_^?"},
        {"caf\xc3\xa9", 40, "caf\xc3\xa9"},  // bytes above DEL are the console's to draw
        {"abc\x1b", 5, "abc"},                // a caret pair that does not fit is left out
        {"abcdef", 4, "abc"},
        {"x", 1, ""},
    };
    for (const auto& c : cases) {
        char out[64];
        EXPECT_STREQ(Console::makeVisible(out, c.size, c.text), c.shown) << c.text;
    }
}

}  // namespace
