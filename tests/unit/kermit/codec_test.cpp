// The encoder and decoder of packet data, and the file buffer beneath them.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kermit/kermit_codec.h"
#include "kermit_fixture.h"
#include "kermit_peer.h"
#include "platform/dos.h"

using ktest::KermitTest;

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

class CodecTest : public KermitTest {
protected:
    void SetUp() override {
        KermitTest::SetUp();
        ResetKermitTransfer();
    }

    // The prefixes as a send-init exchange with a peer of MAXL 94 leaves them.
    void Use(bool repeating, bool binQuoting) {
        Settings.parity = binQuoting ? 2 : 0;
        ResetKermitTransfer();
        const std::string field = std::string("~H @-#Y1") + (repeating ? "~" : " ");
        AdoptInitParams(Bytes(field), 9);
        ASSERT_EQ(KermitTransfer.repeating, repeating);
        ASSERT_EQ(KermitTransfer.binQuoting, binQuoting);
    }

    kpeer::Prefixes PeerPrefixes() const {
        kpeer::Prefixes p;
        p.repeat = KermitTransfer.repeating ? '~' : 0;
        p.bin = KermitTransfer.binQuoting ? '&' : 0;
        return p;
    }

    // Every data field the encoder makes of a file with this content.
    std::vector<std::string> EncodeAll(const std::string& content) {
        ktest::WriteHostFile("SOURCE.BIN", content);
        const int handle = Dos::open("SOURCE.BIN", Dos::kRead);
        EXPECT_GE(handle, 5);
        KermitFile.handle = static_cast<uint16_t>(handle);
        KermitFile.position = 0;
        KermitFile.count = 0;
        KermitFile.failed = false;
        KermitTransfer.lookahead = -1;
        KermitTransfer.outLength = 0;
        KermitTransfer.repeatCount = 0;
        std::vector<std::string> fields;
        size_t consumed = 0;
        while (EncodeData() > 0) {
            fields.emplace_back(reinterpret_cast<const char*>(KermitTransfer.outData),
                                KermitTransfer.outLength);
            consumed += KermitTransfer.consumed;
        }
        EXPECT_EQ(consumed, content.size());
        CloseKermitFile();
        return fields;
    }

    std::string Joined(const std::string& content) {
        std::string all;
        for (const std::string& f : EncodeAll(content)) all += f;
        return all;
    }

    // What DecodeData writes to a file for these fields.
    std::string DecodeAll(const std::vector<std::string>& fields) {
        const int handle = Dos::create("OUT.BIN");
        EXPECT_GE(handle, 5);
        KermitFile.handle = static_cast<uint16_t>(handle);
        KermitFile.count = 0;
        KermitFile.failed = false;
        KermitTransfer.repeatCount = 0;
        for (const std::string& f : fields) {
            EXPECT_EQ(CheckData(Bytes(f), static_cast<int>(f.size())), 0) << f;
            DecodeData(Bytes(f), static_cast<int>(f.size()));
        }
        FlushFile();
        EXPECT_FALSE(KermitFile.failed);
        CloseKermitFile();
        std::string out;
        EXPECT_TRUE(ktest::ReadHostFile("OUT.BIN", &out));
        return out;
    }
};

struct EncodeCase {
    const char* name;
    bool repeating;
    bool binQuoting;
    std::string bytes;
    std::string data;
};

class EncodeTest : public CodecTest, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(EncodeTest, BytesBecomeData) {
    const EncodeCase& c = GetParam();
    Use(c.repeating, c.binQuoting);
    EXPECT_EQ(Joined(c.bytes), c.data);
}

TEST_P(EncodeTest, DataBecomeBytes) {
    const EncodeCase& c = GetParam();
    Use(c.repeating, c.binQuoting);
    EXPECT_EQ(DecodeAll({c.data}), c.bytes);
}

// A file name is a data field too.
TEST_P(EncodeTest, DataBecomeText) {
    const EncodeCase& c = GetParam();
    Use(c.repeating, c.binQuoting);
    char text[256];
    EXPECT_EQ(DecodeText(Bytes(c.data), static_cast<int>(c.data.size()), text, sizeof text),
              static_cast<int>(c.bytes.size()));
    EXPECT_EQ(std::string(text), c.bytes);
    // A text longer than its buffer is cut there, terminated.
    if (c.bytes.size() > 1) {
        EXPECT_EQ(DecodeText(Bytes(c.data), static_cast<int>(c.data.size()), text, 2), 1);
        EXPECT_EQ(std::string(text), c.bytes.substr(0, 1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncodeTest,
    ::testing::Values(
        EncodeCase{"ThreeX", true, false, "XXX", "~#X"},
        EncodeCase{"TwoX", true, false, "XX", "XX"},
        EncodeCase{"TwoHundredA", true, false, std::string(200, 'A'), "~~A~~A~,A"},
        EncodeCase{"NinetyFourA", true, false, std::string(94, 'A'), "~~A"},
        EncodeCase{"NinetyFiveA", true, false, std::string(95, 'A'), "~~AA"},
        EncodeCase{"CarriageReturn", true, false, "\r", "#M"},
        EncodeCase{"Delete", true, false, "\x7f", "#?"},
        EncodeCase{"ControlPrefix", true, false, "#", "##"},
        EncodeCase{"RepeatPrefix", true, false, "~", "#~"},
        EncodeCase{"TwoRepeatPrefixes", true, false, "~~", "#~#~"},
        EncodeCase{"RunOfRepeatPrefixes", true, false, "~~~~", "~$#~"},
        EncodeCase{"RunOfControls", true, false, "\x01\x01\x01", "~##A"},
        EncodeCase{"EightBitPrefixed", true, true, "\x8d", "&#M"},
        EncodeCase{"EightBitAsIs", true, false, "\x8d", "#\xcd"},
        EncodeCase{"AmpersandPrefixed", true, true, "&", "#&"},
        EncodeCase{"AmpersandAsIs", true, false, "&", "&"},
        EncodeCase{"HighAmpersand", true, true, "\xa6", "&#&"},
        EncodeCase{"TwoEightBitControls", true, true, "\x8d\x8d", "&#M&#M"},
        EncodeCase{"HighDelete", false, true, "\xff", "&#?"},
        EncodeCase{"NoRepeatsThreeX", false, false, "XXX", "XXX"},
        EncodeCase{"NoRepeatsTilde", false, false, "~~", "~~"},
        EncodeCase{"Mixed", true, false, "ab\r\nccc", "ab#M#J~#c"}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

TEST_F(CodecTest, EmptyFileGivesNoData) {
    EXPECT_TRUE(EncodeAll("").empty());
}

TEST_F(CodecTest, FieldsStayWithinThePeersLength) {
    for (bool repeating : {false, true}) {
        for (bool binQuoting : {false, true}) {
            Use(repeating, binQuoting);
            std::string content = ktest::RandomBytes(20000, 3);
            // Runs of two eight-bit control characters at every offset: six characters each.
            for (int i = 0; i < 3000; ++i) {
                content += std::string(2, static_cast<char>(0x80 + i % 32));
                if (i % 7 == 0) content += 'x';
            }
            size_t longest = 0;
            for (const std::string& f : EncodeAll(content)) longest = std::max(longest, f.size());
            // LEN = tochar(data + 3) stays printable and within the peer's MAXL.
            EXPECT_LE(longest, 91u) << repeating << binQuoting;
            EXPECT_GE(longest, 88u) << repeating << binQuoting;
        }
    }
}

TEST_F(CodecTest, EveryByteAndLongRunsSurviveEachCombination) {
    std::string content;
    for (int b = 0; b < 256; ++b) content += static_cast<char>(b);
    for (int b : {int{'~'}, int{'#'}, int{'&'}, int{'A'}, 0, 0x8D, 0xA6, 0xFE, 0xFF}) {
        for (int run : {1, 2, 3, 93, 94, 95, 96, 188, 189, 300}) {
            content += std::string(static_cast<size_t>(run), static_cast<char>(b));
            content += 'x';
        }
    }
    content += ktest::RandomBytes(3000, 9);
    content += std::string(1000, '\0');  // a run that ends the file
    for (bool repeating : {false, true}) {
        for (bool binQuoting : {false, true}) {
            Use(repeating, binQuoting);
            const std::vector<std::string> fields = EncodeAll(content);
            EXPECT_EQ(DecodeAll(fields), content) << repeating << binQuoting;
            // A decoder written to the protocol reads the same.
            std::string peer;
            for (const std::string& f : fields) peer += kpeer::Decode(f, PeerPrefixes());
            EXPECT_EQ(peer, content) << repeating << binQuoting;
        }
    }
}

// Beyond the classic link on an eight-bit line only the control characters
// that lines, modems and terminal servers act on keep their prefix, with
// their eight-bit twins; with parity (eight-bit prefixing) and on the
// classic link every control character is prefixed.  Either way the data
// come back whole.
TEST_F(CodecTest, BeyondTheClassicLinkOnlyTheControlsLinesActOnArePrefixed) {
    const std::set<int> kept = {0, 1, 3, 13, 14, 15, 16, 17, 19, 27, 28, 29, 30, 127};
    struct Case {
        const char* name;
        int parity;
        const char* peerInit;
        bool bare;
    };
    const Case cases[] = {
        {"C-Kermit's long packets and windows", 0, "~/ @-#Y3~^>J)0___N\"U1A", true},
        {"the same with even parity", 2, "~/ @-#Y3~^>J)0___N\"U1A", false},
        {"a classic peer", 0, "~H @-#Y1~", false},
        // U-Boot: long packets, no window, no streaming.
        {"long packets alone", 0, "~! @-#N1N\" ~~#", false},
    };
    std::string content;
    for (int b = 0; b < 256; ++b) content += static_cast<char>(b);
    content += ktest::RandomBytes(4000, 5);
    for (const Case& c : cases) {
        Settings.kermitPacketLength = 9024;
        Settings.kermitWindow = 31;
        Settings.parity = c.parity;
        ResetKermitTransfer();
        AdoptInitParams(Bytes(c.peerInit), static_cast<int>(std::strlen(c.peerInit)));
        EXPECT_EQ(KermitTransfer.bareControls, c.bare) << c.name;
        const bool eightBit = KermitTransfer.binQuoting;
        for (int b = 0; b < 256; ++b) {
            const int b7 = b & 0x7F;
            if (b7 >= 32 && b7 != 127) continue;
            KermitTransfer.outLength = 0;
            EncodeChar(b);
            const std::string got(reinterpret_cast<const char*>(KermitTransfer.outData),
                                  KermitTransfer.outLength);
            const int sent = eightBit ? b7 : b;
            std::string expected = eightBit && b7 != b ? "&" : "";
            if (!c.bare || kept.count(b7) != 0) {
                expected += '#';
                expected += static_cast<char>(sent ^ 64);
            } else {
                expected += static_cast<char>(sent);
            }
            EXPECT_EQ(got, expected) << c.name << ", byte " << b;
        }
        const std::vector<std::string> fields = EncodeAll(content);
        EXPECT_EQ(DecodeAll(fields), content) << c.name;
        std::string peer;
        for (const std::string& f : fields) peer += kpeer::Decode(f, PeerPrefixes());
        EXPECT_EQ(peer, content) << c.name;
    }
}

TEST_F(CodecTest, DecodesAPeersEncoding) {
    std::string content = ktest::RandomBytes(5000, 4) + std::string(500, '~') + "##&&";
    for (bool repeating : {false, true}) {
        for (bool binQuoting : {false, true}) {
            Use(repeating, binQuoting);
            EXPECT_EQ(DecodeAll(kpeer::EncodeFields(content, PeerPrefixes(), 94)), content);
        }
    }
}

TEST_F(CodecTest, DecoderEdgeCases) {
    struct Case {
        const char* data;
        bool binQuoting;
        std::string bytes;
    };
    const Case cases[] = {
        {"~ X", false, "X"},          // a count of 0 writes the byte once
        {"~!X", false, "X"},
        {"#a", false, "a"},           // not a control letter: stands for itself
        {"#\xcd", false, "\x8d"},     // without eight-bit prefixing bit 7 rides along
        {"#\xbf", false, "\xff"},
        {"&A", true, "\xc1"},
        {"~#&#M", true, "\x8d\x8d\x8d"},
    };
    for (const Case& c : cases) {
        Use(true, c.binQuoting);
        EXPECT_EQ(DecodeAll({c.data}), c.bytes) << c.data;
    }
}

TEST_F(CodecTest, MalformedFieldsAreFound) {
    struct Case {
        std::string data;
        bool binQuoting;
        int result;
    };
    const Case cases[] = {
        {"AB", true, 0},     {"AB#", false, -1},  {"AB~", false, -1}, {"AB~#", false, -1},
        {"A&", true, -1},    {"A&#", true, -1},   {"~#&", true, -1},  {"~\x1fX", false, -1},
        {"&#M", true, 0},    {"&", false, 0},     {"~#X", false, 0},
    };
    for (const Case& c : cases) {
        Use(true, c.binQuoting);
        EXPECT_EQ(CheckData(Bytes(c.data), static_cast<int>(c.data.size())), c.result) << c.data;
    }
}

TEST_F(CodecTest, DecoderNeverReadsPastTheField) {
    Use(true, true);
    // The bytes after the given length would decode to something else.
    const std::string data = "ab#M~";
    const int handle = Dos::create("CUT.BIN");
    KermitFile.handle = static_cast<uint16_t>(handle);
    KermitFile.count = 0;
    DecodeData(Bytes(data + "#X"), 5);
    FlushFile();
    CloseKermitFile();
    std::string out;
    ASSERT_TRUE(ktest::ReadHostFile("CUT.BIN", &out));
    EXPECT_EQ(out, "ab\r");
}

TEST_F(CodecTest, WritesGoToDiskIn512ByteBlocks) {
    const int handle = Dos::create("BLOCKS.BIN");
    KermitFile.handle = static_cast<uint16_t>(handle);
    KermitFile.count = 0;
    std::string out;
    for (int i = 0; i < 511; ++i) WriteFileByte('a');
    ASSERT_TRUE(ktest::ReadHostFile("BLOCKS.BIN", &out));
    EXPECT_EQ(out.size(), 0u);
    WriteFileByte('b');
    ASSERT_TRUE(ktest::ReadHostFile("BLOCKS.BIN", &out));
    EXPECT_EQ(out, std::string(511, 'a') + "b");
    EXPECT_EQ(KermitFile.count, 0);
    WriteFileByte('c');
    FlushFile();
    FlushFile();
    CloseKermitFile();
    ASSERT_TRUE(ktest::ReadHostFile("BLOCKS.BIN", &out));
    EXPECT_EQ(out, std::string(511, 'a') + "bc");
    EXPECT_FALSE(KermitFile.failed);
}

TEST_F(CodecTest, AFullDiskIsRemembered) {
    const int handle = Dos::create("FULL.BIN");
    KermitFile.handle = static_cast<uint16_t>(handle);
    KermitFile.count = 0;
    KermitFile.failed = false;
    Sim::setDiskRoom(100);
    for (int i = 0; i < 511; ++i) WriteFileByte('a');
    EXPECT_FALSE(KermitFile.failed);
    WriteFileByte('a');
    EXPECT_TRUE(KermitFile.failed);
    CloseKermitFile();
}

TEST_F(CodecTest, AFailedReadIsNotTheEndOfTheFile) {
    KermitFile.handle = 4000;  // no such file
    KermitFile.position = 0;
    KermitFile.count = 0;
    KermitFile.failed = false;
    EXPECT_EQ(ReadFileByte(), -1);
    EXPECT_TRUE(KermitFile.failed);
    KermitFile.handle = 0;
}

}  // namespace
