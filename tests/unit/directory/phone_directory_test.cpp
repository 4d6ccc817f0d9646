// The phone directory file: what good files give, and the file name, line
// number and reason told for each kind of bad line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/settings.h"
#include "directory/phone_directory.h"
#include "platform/sim/sim.h"

namespace {

// Feeds directory text from memory to PhoneDirectory::parse under a fixed file name and checks
// what it leaves behind. A good text returns 0 and fills the static entries and keys tables; a bad
// one returns -1, sets the error text and leaves no entries. These tables are shared by the tests,
// so a result must be checked before the next parse replaces it. Later tests go through load(),
// which takes text and path from the simulated platform, and through isEntryName(), which judges a
// word by its spelling.
int Parse(const std::string& text) {
    return PhoneDirectory::parse(text.data(), text.size(), "/cfg/Vastrel.P");
}

// The entry's option keys as "key=value" words.
std::vector<std::string> KeysOf(const PhoneDirectory::Entry& e) {
    std::vector<std::string> out;
    // The option keys of the entries share one array, and an entry owns the run of keyCount items
    // from firstKey. An entry without options has a count of 0 and gives an empty list.
    for (int i = e.firstKey; i < e.firstKey + e.keyCount; ++i)
        out.push_back(std::string(PhoneDirectory::keys[i].option->longName) + "=" +
                      PhoneDirectory::keys[i].value);
    return out;
}

TEST(PhoneDirectory, AGoodFileGivesEveryEntryAndItsKeys) {
    // The text mixes forms that must read alike: a CR LF line end, both comment signs, blanks
    // around a name or none around the equals sign, and a last line without a newline.
    const std::string text =
        "# boards and systems\r\n"
        "; a comment too\n"
        "\n"
        "[board]\n"
        "line = /dev/ttyUSB0\n"
        "baud = 115200\n"
        "framing=8N1\n"
        "mode = kermit\n"
        "kermit-packets = 1000\n"
        "description = \"  the board on my desk\"\n"
        "\n"
        "  [ bbs ]  \n"
        "line = telnet:bbs.example.org:23\n"
        "terminal = vt102\n"
        "term = vt220\n"
        "script = login.lua\n"
        "[modem]\n"
        "line=/dev/ttyS0\n"
        "number = 555-1234\n"
        "init = AT&F E1 V1\n"
        "redial = 5\n"
        "dial-wait = 90\n"
        "baud = 9600\n"
        "baud = 2400\n"  // the last one wins, as on the command line
        "[bare]";
    // An ASSERT, because the checks below index entries that would not be there after a failed
    // parse.
    ASSERT_EQ(Parse(text), 0) << PhoneDirectory::error;
    ASSERT_EQ(PhoneDirectory::entryCount, 4);
    const PhoneDirectory::Entry& board = PhoneDirectory::entries[0];
    EXPECT_STREQ(board.name, "board");
    EXPECT_STREQ(board.line, "/dev/ttyUSB0");
    // Keys the entry leaves out get their defaults: no number, ATZ, 3 redials and a wait of 60
    // seconds.
    EXPECT_EQ(board.number, nullptr);
    EXPECT_STREQ(board.init, "ATZ");
    EXPECT_EQ(board.redial, 3);
    EXPECT_EQ(board.dialWait, 60);
    // The quotes are dropped, but the two blanks they protect stay.
    EXPECT_STREQ(board.description, "  the board on my desk");
    // Keys kept as fields of the entry, such as line and description, do not appear among its
    // options; the options stay in file order.
    EXPECT_EQ(KeysOf(board),
              (std::vector<std::string>{"baud=115200", "framing=8N1", "mode=kermit", "kermit-packets=1000"}));
    const PhoneDirectory::Entry& bbs = PhoneDirectory::entries[1];
    EXPECT_STREQ(bbs.name, "bbs");
    EXPECT_STREQ(bbs.script, "login.lua");
    EXPECT_EQ(KeysOf(bbs), (std::vector<std::string>{"terminal=vt102", "term=vt220"}));
    EXPECT_STREQ(bbs.description, "");
    const PhoneDirectory::Entry& modem = PhoneDirectory::entries[2];
    EXPECT_STREQ(modem.number, "555-1234");
    EXPECT_STREQ(modem.init, "AT&F E1 V1");
    EXPECT_EQ(modem.redial, 5);
    EXPECT_EQ(modem.dialWait, 90);
    // Both rates are kept in file order, and the later one wins when they are applied in turn. The
    // parser itself does not merge duplicates.
    EXPECT_EQ(KeysOf(modem), (std::vector<std::string>{"baud=9600", "baud=2400"}));
    // An entry without a line is accepted as long as it has no number; its line is then null, so
    // callers must check before using it.
    EXPECT_EQ(PhoneDirectory::entries[3].line, nullptr);
    EXPECT_EQ(PhoneDirectory::find("modem"), 2);
    // Names are compared with their case, and -1 means not found, so the result must be tested
    // before it is used as an index.
    EXPECT_EQ(PhoneDirectory::find("Modem"), -1);
    EXPECT_EQ(PhoneDirectory::find("nothing"), -1);
}

TEST(PhoneDirectory, CheckingAValueLeavesTheSettingsAlone) {
    // Known values that differ from the file's, so that a parse which applied the baud rate
    // instead of just checking it would show.
    Settings.baud = 1200;
    Settings.transferMode = 1;
    ASSERT_EQ(Parse("[a]\nbaud = 57600\nmode = zmodem\ncapture = log.txt\n"), 0);
    EXPECT_EQ(Settings.baud, 1200u);
    EXPECT_EQ(Settings.transferMode, 1);
    EXPECT_EQ(CommandLine::captureFile(), nullptr);
}

// One bad text and the whole message expected for it, compared to the last character, so rewording
// a message in the parser means changing it here too.
struct BadFile {
    const char* text;
    const char* told;
};

TEST(PhoneDirectory, ABadLineIsToldWithTheFileAndItsNumber) {
    const BadFile cases[] = {
        {"line = /dev/ttyS0\n", "/cfg/Vastrel.P:1: key 'line' before the first [name]"},
        {"[a]\nline = x\nspeed = 9600\n", "/cfg/Vastrel.P:3: unknown key 'speed'"},
        {"[a]\nbaud = fast\n", "/cfg/Vastrel.P:2: baud 'fast': not a rate from 50 to 4000000"},
        {"[a]\n\n\nparity = weird\n", "/cfg/Vastrel.P:4: parity 'weird': not none, odd, even, zero or mark"},
        {"[a]\nkermit-window = 40\n",
         "/cfg/Vastrel.P:2: kermit-window '40': not 1 (no sliding windows) to 31 window slots"},
        {"[a]\nline = tcp:host\n", "/cfg/Vastrel.P:2: line 'tcp:host': not HOST:PORT"},
        {"[a]\nline = exec:\n", "/cfg/Vastrel.P:2: line 'exec:': exec: needs a command"},
        {"[a]\nline =\n", "/cfg/Vastrel.P:2: line '': an empty line"},
        {"[a]\njust words\n", "/cfg/Vastrel.P:2: not [name] nor key = value"},
        {"[a\n", "/cfg/Vastrel.P:1: not a [name] line"},
        {"[a] x\n", "/cfg/Vastrel.P:1: not a [name] line"},
        {"[]\n", "/cfg/Vastrel.P:1: '' is no entry name (1 to 24 characters, no blank, / or :)"},
        {"[my board]\n", "/cfg/Vastrel.P:1: 'my board' is no entry name (1 to 24 characters, no blank, / or :)"},
        {"[dev/tty]\n", "/cfg/Vastrel.P:1: 'dev/tty' is no entry name (1 to 24 characters, no blank, / or :)"},
        {"[exec:sh]\n", "/cfg/Vastrel.P:1: 'exec:sh' is no entry name (1 to 24 characters, no blank, / or :)"},
        {"[-b]\n", "/cfg/Vastrel.P:1: '-b' is no entry name (1 to 24 characters, no blank, / or :)"},
        {"[a]\n[b]\n[a]\n", "/cfg/Vastrel.P:3: a second entry [a]"},
        {"[a]\n= 3\n", "/cfg/Vastrel.P:2: a value without its key"},
        {"[a]\nredial = many\n", "/cfg/Vastrel.P:2: redial 'many': not 0 to 99 tries"},
        {"[a]\nredial = 100\n", "/cfg/Vastrel.P:2: redial '100': not 0 to 99 tries"},
        {"[a]\ndial-wait = 0\n", "/cfg/Vastrel.P:2: dial-wait '0': not 1 to 255 seconds"},
        {"[a]\nterm = \"two words\"\n", "/cfg/Vastrel.P:2: term 'two words': not a terminal name such as xterm-256color, linux or vt220"},
        {"[a]\nhelp = yes\n", "/cfg/Vastrel.P:2: unknown key 'help'"},
        {"[a]\ndirectory = other\n", "/cfg/Vastrel.P:2: unknown key 'directory'"},
        {"[a]\ninit = AT\x1b\n", "/cfg/Vastrel.P:2: a control character in the line"},
        // A number is dialed through the modem on the entry's own line.
        {"[a]\nnumber = 555\n[b]\n", "/cfg/Vastrel.P:2: [a]: a number needs the line of its modem"},
        {"[a]\nline = /dev/ttyS0\n[b]\nnumber = 555\n",
         "/cfg/Vastrel.P:4: [b]: a number needs the line of its modem"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parse(c.text), -1);
        EXPECT_STREQ(PhoneDirectory::error, c.told);
        EXPECT_EQ(PhoneDirectory::entryCount, 0) << "nothing half-read is kept";
    }
}

TEST(PhoneDirectory, TooMuchIsRefusedNotCut) {
    std::string many;
    for (int i = 0; i <= PhoneDirectory::kMaxEntries; ++i) many += "[e" + std::to_string(i) + "]\n";
    EXPECT_EQ(Parse(many), -1);
    EXPECT_STREQ(PhoneDirectory::error, "/cfg/Vastrel.P:101: more than 100 entries");
    // One byte over the limit, and otherwise a harmless comment line, so size is the sole reason
    // to refuse it. The message has no line number because it concerns the file as a whole.
    std::string big(PhoneDirectory::kTextSize + 1, '#');
    EXPECT_EQ(Parse(big), -1);
    EXPECT_STREQ(PhoneDirectory::error, "/cfg/Vastrel.P: larger than 65536 bytes");
    // The explicit length of 6 keeps the NUL and the newline after it; without it the string would
    // end after the first four characters.
    EXPECT_EQ(Parse(std::string("[a]\n\0\n", 6)), -1);
    EXPECT_STREQ(PhoneDirectory::error, "/cfg/Vastrel.P: not a text file");
}

TEST(PhoneDirectory, LoadReadsThePlatformsFile) {
    Sim::reset();
    // load() has three results: 0 when there is no file, 1 when one was read and -1 when it is
    // bad. A caller that tests just for nonzero would take an error for success.
    EXPECT_EQ(PhoneDirectory::load(), 0) << "no file: no entries, no error";
    EXPECT_EQ(PhoneDirectory::entryCount, 0);
    Sim::setPhoneDirectory("[a]\nline = exec:cat\n", "/x/dir.ini");
    EXPECT_EQ(PhoneDirectory::load(), 1);
    EXPECT_EQ(PhoneDirectory::entryCount, 1);
    // path holds the name the platform gave, which is also the one that begins the error message
    // below.
    EXPECT_STREQ(PhoneDirectory::path, "/x/dir.ini");
    Sim::setPhoneDirectory("[a]\nbaud = 0\n", "/x/dir.ini");
    EXPECT_EQ(PhoneDirectory::load(), -1);
    EXPECT_STREQ(PhoneDirectory::error, "/x/dir.ini:2: baud '0': not a rate from 50 to 4000000");
}

// The word is judged by its form and not looked up: "board" passes though this test parses no
// entry of that name. The refused words each hold a slash or a colon, which the parser also bars
// from entry names, so a path or line such as exec:sh cannot clash with an entry.
TEST(PhoneDirectory, AWordNamesAnEntryUnlessItIsAPathOrALine) {
    EXPECT_TRUE(PhoneDirectory::isEntryName("board"));
    EXPECT_TRUE(PhoneDirectory::isEntryName("ttyUSB0"));
    EXPECT_FALSE(PhoneDirectory::isEntryName("/dev/ttyUSB0"));
    EXPECT_FALSE(PhoneDirectory::isEntryName("./board"));
    EXPECT_FALSE(PhoneDirectory::isEntryName("exec:sh"));
    EXPECT_FALSE(PhoneDirectory::isEntryName("tcp:host:23"));
}

}  // namespace
