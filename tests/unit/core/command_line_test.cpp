// The command line: each option into its setting, bad words refused with a
// reason, help and version, the line word, what the platform is handed, and
// the order command line over environment over patch area.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/settings.h"
#include "core/startup.h"
#include "platform/sim/sim.h"
#include "support/program.h"

namespace {

std::map<std::string, std::string> Env;

const char* LookUp(const char* name) {
    auto it = Env.find(name);
    return it == Env.end() ? nullptr : it->second.c_str();
}

// Parses the words (after the program's name) with the environment Env; the
// words are kept alive for apply, as argv is in a real run.
CommandLine::Result Parse(const std::vector<std::string>& words) {
    static std::vector<std::string> kept;
    static std::vector<char*> argv;
    kept = words;
    kept.insert(kept.begin(), "vastrel");
    argv.clear();
    for (std::string& w : kept) argv.push_back(w.data());
    argv.push_back(nullptr);
    return CommandLine::parse(static_cast<int>(kept.size()), argv.data(), LookUp);
}

// Start-up's order: the patch area, then what parse accepted.
void ApplyOverPatchArea() {
    PatchArea::copyToSettings();
    CommandLine::apply();
}

std::map<std::string, std::string> Exports(const CommandLine::Result& r) {
    std::map<std::string, std::string> out;
    for (int i = 0; i < r.exportCount; ++i) out[r.exports[i].name] = r.exports[i].value;
    return out;
}

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override { Env.clear(); }
};

struct SettingCase {
    std::vector<std::string> words;
    uint32_t SettingsRecord::*wide;   // the field to look at (one of the two)
    uint16_t SettingsRecord::*narrow;
    uint32_t expected;
};

TEST_F(CommandLineTest, EachOptionSetsItsSetting) {
    const SettingCase cases[] = {
        {{"-b", "115200"}, &SettingsRecord::baud, nullptr, 115200},
        {{"--baud", "921600"}, &SettingsRecord::baud, nullptr, 921600},
        {{"--baud=4000000"}, &SettingsRecord::baud, nullptr, 4000000},
        {{"-b50"}, &SettingsRecord::baud, nullptr, 50},
        {{"-b", "250000"}, &SettingsRecord::baud, nullptr, 250000},
        {{"--framing", "7E1"}, nullptr, &SettingsRecord::dataBits, 7},
        {{"--framing", "7e1"}, nullptr, &SettingsRecord::lineParity, 2},
        {{"-F", "8N2"}, nullptr, &SettingsRecord::stopBits, 2},
        {{"-F", "8O1"}, nullptr, &SettingsRecord::lineParity, 1},
        {{"-F", "5S1"}, nullptr, &SettingsRecord::lineParity, 3},
        {{"-F", "8M1"}, nullptr, &SettingsRecord::lineParity, 4},
        {{"-f", "rts"}, nullptr, &SettingsRecord::flowControl, 2},
        {{"--flow=xon"}, nullptr, &SettingsRecord::flowControl, 1},
        {{"--flow", "RTS/CTS"}, nullptr, &SettingsRecord::flowControl, 2},
        {{"-p", "even"}, nullptr, &SettingsRecord::parity, 2},
        {{"--parity", "space"}, nullptr, &SettingsRecord::parity, 3},
        {{"-t", "monitor"}, nullptr, &SettingsRecord::terminalType, 3},
        {{"--terminal", "None"}, nullptr, &SettingsRecord::terminalType, 0},
        {{"-m", "kermit"}, nullptr, &SettingsRecord::transferMode, 5},
        {{"--mode", "xmodem"}, nullptr, &SettingsRecord::transferMode, 3},
        {{"--mode", "ymodem"}, nullptr, &SettingsRecord::transferMode, 6},
        {{"--mode", "ZMODEM"}, nullptr, &SettingsRecord::transferMode, 7},
        {{"--check", "checksum"}, nullptr, &SettingsRecord::useCrc, 0},
        {{"--linefeeds", "on"}, nullptr, &SettingsRecord::linefeeds, 1},
        {{"--duplex", "half"}, nullptr, &SettingsRecord::halfDuplex, 1},
        {{"--kermit-packets", "94"}, nullptr, &SettingsRecord::kermitPacketLength, 94},
        {{"--kermit-packets=9024"}, nullptr, &SettingsRecord::kermitPacketLength, 9024},
        {{"--kermit-window", "1"}, nullptr, &SettingsRecord::kermitWindow, 1},
        {{"--kermit-check", "2"}, nullptr, &SettingsRecord::kermitCheck, 2},
        {{"--kermit-stream", "off"}, nullptr, &SettingsRecord::kermitStreaming, 0},
        {{"--kermit-stream", "On"}, nullptr, &SettingsRecord::kermitStreaming, 2},
        {{"--kermit-attrs", "off"}, nullptr, &SettingsRecord::kermitAttributes, 0},
    };
    for (const SettingCase& c : cases) {
        CommandLine::Result r = Parse(c.words);
        ASSERT_EQ(r.outcome, CommandLine::kRun) << c.words[0] << ": " << r.message;
        ApplyOverPatchArea();
        uint32_t got = c.wide != nullptr ? Settings.*c.wide : Settings.*c.narrow;
        EXPECT_EQ(got, c.expected) << c.words[0] << " " << (c.words.size() > 1 ? c.words[1] : "");
    }
}

TEST_F(CommandLineTest, CommandKeySpellings) {
    const struct {
        const char* word;
        uint8_t key;
    } cases[] = {{"esc", 27}, {"ESC", 27}, {"^]", 29}, {"^a", 1}, {"ctrl-b", 2},
                 {"^?", 127}, {"29", 29}, {"0x1d", 29}, {"0", 0},   {"255", 255}};
    for (const auto& c : cases) {
        ASSERT_EQ(Parse({"-k", c.word}).outcome, CommandLine::kRun) << c.word;
        ApplyOverPatchArea();
        EXPECT_EQ(Settings.commandKey, c.key) << c.word;
        EXPECT_EQ(Settings.cancelKey, 27) << "the cancel key stays";
    }
}

TEST_F(CommandLineTest, BadWordsAreRefusedWithTheReason) {
    const struct {
        std::vector<std::string> words;
        const char* reason;  // a piece of the message
    } cases[] = {
        {{"-b", "49"}, "-b '49': not a rate from 50 to 4000000"},
        {{"--baud", "4000001"}, "not a rate"},
        {{"--baud", "99999999999999999999"}, "not a rate"},
        {{"--baud", "fast"}, "not a rate"},
        {{"--baud="}, "not a rate"},
        {{"-b"}, "-b needs a value (RATE)"},
        {{"--framing", "9N1"}, "not a framing"},
        {{"--framing", "8X1"}, "not a framing"},
        {{"--framing", "8N3"}, "not a framing"},
        {{"--framing", "8N1x"}, "not a framing"},
        {{"--flow", "maybe"}, "not none, xon or rts"},
        {{"-p", "odd-ish"}, "not none, odd, even"},
        {{"-k", "256"}, "not a key"},
        {{"-k", "0x100"}, "not a key"},
        {{"-k", "^1"}, "not a key"},
        {{"-t", "vt52"}, "not vt102"},
        {{"-m", "zmodem7"}, "not solvar"},
        {{"--check", "md5"}, "not crc or checksum"},
        {{"--charset", "ebcdic"}, "not latin1"},
        {{"-d", "1=/tmp"}, "not a drive"},
        {{"-d", "D=/tmp"}, ""},  // good: the next word is the bad one
        {{"--esc-wait", "-5"}, "not a time"},
        {{"--term", ""}, "not a terminal name"},
        {{"--term", "xterm;rm -rf"}, "not a terminal name"},
        {{"--term", std::string(41, 'x').c_str()}, "not a terminal name"},
        {{"--capture", ""}, "an empty file name"},
        {{"--kermit-packets", "93"}, "not a packet length of 94"},
        {{"--kermit-packets", "9025"}, "not a packet length"},
        {{"--kermit-window", "0"}, "not 1 (no sliding windows) to 31"},
        {{"--kermit-window", "32"}, "not 1"},
        {{"--kermit-check", "B"}, "not a block check of 1, 2 or 3"},
        {{"--kermit-stream", "always"}, "not off, reliable or on"},
        {{"--kermit-attrs", "2"}, "not on or off"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"-z"}, "unknown option -z"},
        {{"-hV"}, "unknown option -hV"},
        {{"--help=yes"}, "--help takes no value"},
        {{"/dev/ttyS0", "/dev/ttyS1"}, "more than one line: /dev/ttyS0 and /dev/ttyS1"},
    };
    for (const auto& c : cases) {
        CommandLine::Result r = Parse(c.words);
        if (c.reason[0] == '\0') {
            EXPECT_EQ(r.outcome, CommandLine::kRun) << c.words[0];
            continue;
        }
        EXPECT_EQ(r.outcome, CommandLine::kError) << c.words[0];
        EXPECT_NE(std::string(r.message).find(c.reason), std::string::npos)
            << c.words[0] << ": " << r.message;
    }
}

TEST_F(CommandLineTest, HelpAndVersionWinOverEverythingAfterThem) {
    EXPECT_EQ(Parse({"-h"}).outcome, CommandLine::kHelp);
    EXPECT_EQ(Parse({"--help", "--bogus"}).outcome, CommandLine::kHelp);
    EXPECT_EQ(Parse({"-b", "9600", "-V"}).outcome, CommandLine::kVersion);
    EXPECT_EQ(Parse({"--version"}).outcome, CommandLine::kVersion);
    // A bad word before them is reported first.
    EXPECT_EQ(Parse({"-b", "1", "--help"}).outcome, CommandLine::kError);
}

TEST_F(CommandLineTest, UsageNamesEveryOption) {
    static std::string text;
    text.clear();
    CommandLine::usage([](const char* line) { text += std::string(line) + "\n"; });
    for (size_t i = 0; i < CommandLine::kOptionCount; ++i) {
        const CommandLine::Option& o = CommandLine::kOptions[i];
        EXPECT_NE(text.find(std::string("--") + o.longName), std::string::npos) << o.longName;
        if (o.shortName != 0) {
            EXPECT_NE(text.find(std::string("-") + o.shortName + ", --"), std::string::npos);
        }
    }
    EXPECT_EQ(text.rfind("usage: vastrel [OPTIONS] [LINE]\n", 0), 0u);
}

TEST_F(CommandLineTest, LineAndPlatformValuesAreHandedOver) {
    CommandLine::Result r = Parse({"--charset", "cp437", "-d", "d=/srv/files", "--drive",
                                   "E:/mnt", "--esc-wait", "150", "--term", "linux", "tcp:host:23"});
    ASSERT_EQ(r.outcome, CommandLine::kRun) << r.message;
    std::map<std::string, std::string> expected = {{"VASTREL_CHARSET", "cp437"},
                                                   {"VASTREL_DRIVE_D", "d=/srv/files"},
                                                   {"VASTREL_DRIVE_E", "E:/mnt"},
                                                   {"VASTREL_ESC_WAIT", "150"},
                                                   {"VASTREL_TERM", "linux"},
                                                   {"VASTREL_LINE", "tcp:host:23"}};
    // The drive's value is the directory alone.
    expected["VASTREL_DRIVE_D"] = "/srv/files";
    expected["VASTREL_DRIVE_E"] = "/mnt";
    EXPECT_EQ(Exports(r), expected);
    // "--" ends the options: a line whose name starts with a dash.
    r = Parse({"--", "-odd-name"});
    ASSERT_EQ(r.outcome, CommandLine::kRun);
    EXPECT_EQ(Exports(r)["VASTREL_LINE"], "-odd-name");
    r = Parse({});
    EXPECT_EQ(r.exportCount, 0);
}

TEST_F(CommandLineTest, CommandLineOverEnvironmentOverPatchArea) {
    PatchArea::copyToSettings();
    ASSERT_EQ(Settings.baud, 1200u);  // the patch area's value
    Env = {{"VASTREL_BAUD", "57600"}, {"VASTREL_MODE", "kermit"}, {"VASTREL_FRAMING", "7E1"}};
    ASSERT_EQ(Parse({"--baud", "115200"}).outcome, CommandLine::kRun);
    ApplyOverPatchArea();
    EXPECT_EQ(Settings.baud, 115200u);        // command line
    EXPECT_EQ(Settings.transferMode, 5);      // environment
    EXPECT_EQ(Settings.dataBits, 7);          // environment
    EXPECT_EQ(Settings.terminalType, 2);      // patch area
    // Without the command line's word the environment's value holds.
    ASSERT_EQ(Parse({}).outcome, CommandLine::kRun);
    ApplyOverPatchArea();
    EXPECT_EQ(Settings.baud, 57600u);
    // An empty variable counts as unset; a bad one is refused by name.
    Env = {{"VASTREL_BAUD", ""}};
    ASSERT_EQ(Parse({}).outcome, CommandLine::kRun);
    ApplyOverPatchArea();
    EXPECT_EQ(Settings.baud, 1200u);
    Env = {{"VASTREL_FLOW", "sideways"}};
    CommandLine::Result r = Parse({});
    EXPECT_EQ(r.outcome, CommandLine::kError);
    EXPECT_NE(std::string(r.message).find("VASTREL_FLOW 'sideways'"), std::string::npos) << r.message;
    // The command line's value wins: the bad variable is not read at all.
    r = Parse({"-f", "rts"});
    ASSERT_EQ(r.outcome, CommandLine::kRun) << r.message;
    ApplyOverPatchArea();
    EXPECT_EQ(Settings.flowControl, 2);
}

// Bad values from the environment and the line's name are refused as bad
// words are, with control characters and C1 bytes shown, not sent; the
// command line's own value hides the environment's.
TEST_F(CommandLineTest, BadEnvironmentValuesAndLinesAreRefusedVisibly) {
    const struct {
        std::map<std::string, std::string> env;
        std::vector<std::string> words;
        const char* message;  // the whole message; nullptr: the run goes ahead
    } cases[] = {
        {{{"VASTREL_ESC_WAIT", "soon"}}, {}, "VASTREL_ESC_WAIT 'soon': not a time of 0 to 10000 ms"},
        {{{"VASTREL_ESC_WAIT", "soon"}}, {"--esc-wait", "40"}, nullptr},
        {{{"VASTREL_BAUD", "junk"}}, {"-b", "9600"}, nullptr},
        {{{"VASTREL_BAUD", "\x1b[2J\x1b]0;T\x07"}}, {},
         "VASTREL_BAUD '^[[2J^[]0;T^G': not a rate from 50 to 4000000"},
        {{}, {"-b", "96\xc2\x9b" "2J\x9d"}, "-b '96\\xC2\\x9B2J\\x9D': not a rate from 50 to 4000000"},
        {{}, {"-t", "caf\xc3\xa9"}, "-t 'caf\xc3\xa9': not vt102, none, filter or monitor"},
        {{{"VASTREL_CHARSET", "klingon"}}, {}, "VASTREL_CHARSET 'klingon': not latin1, cp437 or utf-8"},
        {{{"VASTREL_CHARSET", "klingon"}}, {"--charset", "utf-8"}, nullptr},
        {{{"VASTREL_CHARSET", "ISO-8859-1"}}, {}, nullptr},
        {{}, {"tcp:host:99999"}, "line 'tcp:host:99999': not a port from 1 to 65535"},
        {{}, {"telnet:host:0"}, "line 'telnet:host:0': not a port from 1 to 65535"},
        {{}, {"tcp:host"}, "line 'tcp:host': not HOST:PORT"},
        {{}, {"tcp:host:telnet"}, nullptr},
        {{}, {"telnet:[::1]:2323"}, nullptr},
        {{}, {"exec:"}, "line 'exec:': exec: needs a command"},
        {{}, {"exec:  "}, "line 'exec:  ': exec: needs a command"},
        {{{"VASTREL_LINE", "exec:"}}, {}, "VASTREL_LINE 'exec:': exec: needs a command"},
        {{{"VASTREL_LINE", "exec:"}}, {"exec:sh"}, nullptr},
        {{}, {"/dev/ttyUSB0"}, nullptr},
    };
    for (const auto& c : cases) {
        Env = c.env;
        const CommandLine::Result r = Parse(c.words);
        const std::string what = c.words.empty() ? c.env.begin()->second : c.words.back();
        if (c.message == nullptr) {
            EXPECT_EQ(r.outcome, CommandLine::kRun) << what << ": " << r.message;
        } else {
            EXPECT_EQ(r.outcome, CommandLine::kError) << what;
            EXPECT_STREQ(r.message, c.message) << what;
        }
    }
    Env.clear();
    ASSERT_EQ(Parse({}).outcome, CommandLine::kRun);
}

// The banner names the command key in force.
TEST_F(CommandLineTest, TheBannerNamesTheCommandKey) {
    const struct {
        const char* key;
        const char* banner;
    } cases[] = {
        {"esc", "Type ESCape for Menu"}, {"^]", "Type ^] for Menu"}, {"ctrl-a", "Type ^A for Menu"},
        {"96", "Type ` for Menu"},       {"127", "Type ^? for Menu"}, {"0xb0", "Type 0xb0 for Menu"},
    };
    for (const auto& c : cases) {
        Sim::reset();
        ASSERT_EQ(Parse({"-k", c.key}).outcome, CommandLine::kRun) << c.key;
        StartProgram();
        EXPECT_NE(Sim::screenRow(1).find(std::string("v3.4    -    ") + c.banner), std::string::npos)
            << c.key << ": " << Sim::screenRow(1);
    }
    ASSERT_EQ(Parse({}).outcome, CommandLine::kRun);  // leave nothing for the next start
}

// Start-up applies the accepted values after copying the patch area, sets
// the rate and framing on the port, and starts a capture named on the
// command line at once.
TEST_F(CommandLineTest, StartUpUsesTheAcceptedValues) {
    Sim::reset();
    ASSERT_EQ(Parse({"-b", "921600", "-F", "8E1", "-f", "rts", "-c", "talk.log"}).outcome,
              CommandLine::kRun);
    StartProgram();
    Sim::LineFraming line = Sim::lineFraming();
    EXPECT_EQ(line.rate, 921600u);
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_EQ(line.parity, 2);
    EXPECT_EQ(line.stopBits, 1);
    EXPECT_EQ(line.flow, 2);
    EXPECT_NE(Sim::screenRow(2).find("Now saving text in TALK.LOG"), std::string::npos)
        << Sim::screenRow(2);
    ASSERT_EQ(Parse({}).outcome, CommandLine::kRun);  // leave nothing for the next start
}

}  // namespace
