#include <gtest/gtest.h>

#include <string>

#include "machine/console.h"
#include "platform/platform.h"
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

// C1 controls are controls of the character set in use: the two bytes of
// U+0080-U+009F in UTF-8, a byte 128-159 in Latin-1; CP437 draws letters there.
TEST(ConsoleOutput, MakeVisibleShowsTheC1ControlsOfTheCharacterSet) {
    const struct {
        int set;
        const char* text;
        unsigned size;
        const char* shown;
    } cases[] = {
        {Platform::kUtf8, "A\xc2\x9b" "2JB\xc2\x9d" "0;T\x07", 40, "AM-^[2JBM-^]0;T^G"},
        {Platform::kUtf8, "\xc2\x80\xc2\x9f\xc2\xa0", 40, "M-^@M-^_\xc2\xa0"},
        {Platform::kUtf8, "\x9b", 40, "\x9b"},            // not UTF-8: shown as the replacement it is
        {Platform::kUtf8, "ab\xc2\x9b", 6, "ab"},        // M-^[ does not fit
        {Platform::kLatin1, "A\x9b" "2J\xe9", 40, "AM-^[2J\xe9"},
        {Platform::kCp437, "\x80\x9b", 40, "\x80\x9b"},  // Ç and ¢
    };
    for (const auto& c : cases) {
        Sim::reset();
        Sim::setCharacterSet(c.set);
        char out[64];
        EXPECT_STREQ(Console::makeVisible(out, c.size, c.text), c.shown) << c.text;
    }
    Sim::setCharacterSet(Platform::kLatin1);
}

}  // namespace
