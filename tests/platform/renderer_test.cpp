// The renderer's output parsed back by a small terminal of our own and
// compared with the console model's cells.
#include "platform/real/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console_model.h"
#include "platform/real/charset.h"
#include "host_screen.h"

namespace {

// What the user must see for a model cell.
uint32_t expectedGlyph(const ConsoleModel::Cell& cell, bool utf8, Charset::Set set) {
    if (cell.attr & kConcealed) return ' ';
    if (cell.attr & ConsoleModel::kLineDrawing) return Charset::lineDrawing(cell.ch);
    if (cell.ch < 32 || cell.ch == 127) return ' ';
    uint32_t cp = Charset::toUnicode(set, cell.ch);
    if (cp == 0) return '?';
    if (!utf8 && cp > 255) return '?';
    return cp;
}

void put(const std::string& s) {
    for (unsigned char c : s) ConsoleModel::put(c);
}

std::string render() {
    std::string out(Renderer::kCapacity, '\0');
    out.resize(Renderer::render(out.data(), out.size()));
    return out;
}

void expectSameAsModel(HostScreen& host, bool utf8, Charset::Set set, int rows = 24, int cols = 80) {
    ASSERT_EQ(host.faults, "");
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const ConsoleModel::Cell& cell = ConsoleModel::cell(r, c);
            ASSERT_EQ(host.at(r, c).cp, expectedGlyph(cell, utf8, set)) << "cell " << r << "," << c;
            ASSERT_EQ(host.at(r, c).attr, cell.attr & kShown) << "cell " << r << "," << c;
            ASSERT_EQ(host.at(r, c).fg, cell.fg) << "cell " << r << "," << c;
            ASSERT_EQ(host.at(r, c).bg, cell.bg) << "cell " << r << "," << c;
        }
    }
    EXPECT_EQ(host.row, ConsoleModel::cursorRow());
    EXPECT_EQ(host.col, ConsoleModel::cursorCol());
    EXPECT_EQ(host.cursorShown, ConsoleModel::cursorVisible());
}

// A screen of the kind the program draws: a frame in line drawing, text in
// attributes, 8-bit characters, the bottom right cell, the cursor inside.
void drawSampleScreen() {
    ConsoleModel::reset();
    put("\x1b)0\x1b[1;1H\x0elqqqqqqqqqqk\x0f\x1b[2;1H\x0ex\x0f\x1b[1mVastrel\x1b[0m \x1b[7mmenu\x1b[0m\x0ex\x0f");
    put("\x1b[3;1H\x0emqqqqqqqqqqj\x0f");
    put("\x1b[5;3H\xe9t\xe9 \xc9\xcd\xbb \x80\x9f end\x01\x7f");
    put("\x1b[4;5mblink under\x1b[0m");
    put("\x1b[?7l\x1b[24;80HZ\x1b[?7h");  // the last cell: the host must not scroll
    put("\x1b[10;20Hhere");
}

TEST(Renderer, WholeScreenParsesBackToTheModel) {
    struct {
        bool utf8;
        Charset::Set set;
    } const modes[] = {{true, Charset::kLatin1}, {true, Charset::kCp437},
                       {false, Charset::kLatin1}, {false, Charset::kCp437}};
    for (const auto& m : modes) {
        SCOPED_TRACE(std::string(m.utf8 ? "utf-8 " : "8-bit ") + (m.set == Charset::kCp437 ? "cp437" : "latin1"));
        drawSampleScreen();
        Renderer::reset(m.utf8, m.set, 24, 80);
        HostScreen host(24, 80, m.utf8);
        std::string out = render();
        host.feed(out);
        EXPECT_EQ(host.clears, 1);
        expectSameAsModel(host, m.utf8, m.set);
        // Line drawing goes out as box drawing in UTF-8, as DEC graphics otherwise.
        EXPECT_EQ(out.find("\x1b(0") != std::string::npos, !m.utf8);
        EXPECT_EQ(out.find("\xe2\x94\x8c") != std::string::npos, m.utf8);  // U+250C
    }
}

// Characters joined to a cell go out right after its own, plain letters as
// well; an 8-bit host gets the cell's own alone.
TEST(Renderer, JoinedCharactersFollowTheirCell) {
    ConsoleModel::reset();
    ConsoleModel::setUtf8(true);
    put("\x1b[2;1Hcafe\xcc\x81 \xe4\xb8\xad\xcc\x81 \xf0\x9f\x87\xab\xf0\x9f\x87\xb7|");
    Renderer::reset(true, Charset::kUtf8, 24, 80);
    std::string out = render();
    EXPECT_NE(out.find("cafe\xcc\x81"), std::string::npos) << out;
    EXPECT_NE(out.find("\xe4\xb8\xad\xcc\x81"), std::string::npos) << out;
    EXPECT_NE(out.find("\xf0\x9f\x87\xab\xf0\x9f\x87\xb7|"), std::string::npos) << out;
    // A mark added later redraws its cell.
    put("\x1b[2;3H\xcc\x82");
    out = render();
    EXPECT_NE(out.find("a\xcc\x82"), std::string::npos) << out;
    Renderer::reset(false, Charset::kUtf8, 24, 80);
    out = render();
    EXPECT_EQ(out.find("\xcc"), std::string::npos) << out;
    ConsoleModel::setUtf8(false);
}

TEST(Renderer, SpotGlyphs) {
    drawSampleScreen();
    Renderer::reset(true, Charset::kCp437, 24, 80);
    HostScreen host(24, 80, true);
    host.feed(render());
    EXPECT_EQ(host.at(0, 0).cp, 0x250Cu);  // l: upper left corner
    EXPECT_EQ(host.at(0, 1).cp, 0x2500u);  // q: horizontal line
    EXPECT_EQ(host.at(2, 11).cp, 0x2518u); // j: lower right corner
    EXPECT_EQ(host.at(1, 1).cp, static_cast<uint32_t>('V'));
    EXPECT_EQ(host.at(1, 1).attr, ConsoleModel::kBold);
    EXPECT_EQ(host.at(23, 79).cp, static_cast<uint32_t>('Z'));
    int row = -1;
    for (int r = 0; r < 24; ++r)
        if (host.at(r, 2).cp == 0x0398u) row = r;  // cp437 0xE9 is Theta
    ASSERT_GE(row, 0);
    EXPECT_EQ(host.at(row, 6).cp, 0x2554u);  // cp437 0xC9: double upper left
    Renderer::reset(true, Charset::kLatin1, 24, 80);
    HostScreen latin(24, 80, true);
    latin.feed(render());
    EXPECT_EQ(latin.at(row, 2).cp, 0xE9u);  // e acute
    EXPECT_EQ(latin.at(row, 10).cp, static_cast<uint32_t>('?'));  // a C1 control has no glyph
    // Cells read as code points: 0x80 and 0x9F are C1 controls there too,
    // and never go out in their UTF-8 form for the host to act on.
    Renderer::reset(true, Charset::kUtf8, 24, 80);
    const std::string bytes = render();
    HostScreen unicode(24, 80, true);
    unicode.feed(bytes);
    EXPECT_EQ(unicode.at(row, 10).cp, static_cast<uint32_t>('?'));
    EXPECT_EQ(unicode.at(row, 11).cp, static_cast<uint32_t>('?'));
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        EXPECT_FALSE(static_cast<uint8_t>(bytes[i]) == 0xC2 && static_cast<uint8_t>(bytes[i + 1]) < 0xA0)
            << "a C1 control at byte " << i;
}

TEST(Renderer, LaterDrawsSendOnlyTheChangedCells) {
    drawSampleScreen();
    Renderer::reset(true, Charset::kLatin1, 24, 80);
    HostScreen host(24, 80, true);
    host.feed(render());
    EXPECT_FALSE(Renderer::changed());

    put("\x1b[7;10HAB\x1b[20;1HC");
    ASSERT_TRUE(Renderer::changed());
    std::string out = render();
    host.feed(out);
    EXPECT_EQ(host.clears, 1);
    EXPECT_EQ(host.written, (std::vector<std::pair<int, int>>{{6, 9}, {6, 10}, {19, 0}}));
    expectSameAsModel(host, true, Charset::kLatin1);
    EXPECT_LT(out.size(), 60u);

    // Writing the same characters again changes nothing on the host.
    put("\x1b[7;10HAB");
    host.feed(render());
    EXPECT_TRUE(host.written.empty());
    expectSameAsModel(host, true, Charset::kLatin1);

    // A cursor move alone is drawn.
    put("\x1b[3;3H");
    EXPECT_TRUE(Renderer::changed());
    host.feed(render());
    EXPECT_EQ(host.row, 2);
    EXPECT_EQ(host.col, 2);
}

TEST(Renderer, ScrollingRedrawsTheMovedRows) {
    drawSampleScreen();
    Renderer::reset(false, Charset::kLatin1, 24, 80);
    HostScreen host(24, 80, false);
    host.feed(render());
    put("\x1b[24;1H\n\nnew line");
    host.feed(render());
    expectSameAsModel(host, false, Charset::kLatin1);
}

// Lines the program hands on while its frame covers the top rows (the
// console's own screen does not scroll): they reach the host's scrollback
// in order, and the host's screen is the model's again after each draw,
// the frame's unchanged rows included.
TEST(Renderer, LinesHandedOnBeneathAFrameGoToTheScrollback) {
    for (int perDraw : {1, 5, 40}) {
        SCOPED_TRACE("lines per draw " + std::to_string(perDraw));
        ConsoleModel::reset();
        Renderer::reset(true, Charset::kLatin1, 24, 80);
        HostScreen host(24, 80, true);
        put("\x1b)0\x1b[1;1H\x0elqqqqk\x0f\x1b[2;1H\x0ex\x0f report \x0ex\x0f\x1b[3;1H\x0emqqqqj\x0f");
        host.feed(render());
        std::vector<std::string> expected;
        for (int i = 0; i < 40; ++i) {
            const std::string text = "beneath " + std::to_string(i);
            Platform::ScrolledCell line[80];
            for (int c = 0; c < 80; ++c)
                line[c] = Platform::ScrolledCell{c < static_cast<int>(text.size()) ? static_cast<uint32_t>(text[c]) : 32u, 0, 0, 0};
            ConsoleModel::keepScrolled(line, 80);
            put("\x1b[" + std::to_string(4 + i % 20) + ";1Hrow " + std::to_string(i));
            expected.push_back(text);
            if ((i + 1) % perDraw == 0) {
                host.feed(render());
                expectSameAsModel(host, true, Charset::kLatin1);
            }
        }
        std::vector<std::string> pushed;
        for (const std::string& row : host.history) pushed.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
        EXPECT_EQ(pushed, expected);
    }
    // While the program says its drawing covers the top rows, the lines
    // wait and the host's rows stay as drawn; they go once it is gone.
    ConsoleModel::reset();
    Renderer::reset(true, Charset::kLatin1, 24, 80);
    HostScreen host(24, 80, true);
    put("\x1b[2;1Hreport");
    host.feed(render());
    ConsoleModel::setCovered(3);
    Platform::ScrolledCell line[1] = {{'w', 0, 0, 0}};
    for (int i = 0; i < 5; ++i) ConsoleModel::keepScrolled(line, 1);
    EXPECT_FALSE(Renderer::changed());
    std::string out(Renderer::kCapacity, '\0');
    EXPECT_EQ(Renderer::pushLines(out.data(), out.size()), 0u);
    host.feed(render());
    EXPECT_TRUE(host.history.empty());
    ConsoleModel::setCovered(0);
    EXPECT_TRUE(Renderer::changed());
    host.feed(render());
    EXPECT_EQ(host.history.size(), 5u);
    expectSameAsModel(host, true, Charset::kLatin1);
}

// Lines that leave the top of the whole screen reach the host's own
// scrollback in order, whether a draw comes after each line or after a
// burst longer than the screen; a region's scroll and a delete line do not.
TEST(Renderer, ScrolledLinesGoToTheHostScrollback) {
    for (int perDraw : {1, 7, 30, 120}) {
        SCOPED_TRACE("lines per draw " + std::to_string(perDraw));
        ConsoleModel::reset();
        Renderer::reset(true, Charset::kLatin1, 24, 80);
        HostScreen host(24, 80, true);
        host.feed(render());
        put("\x1b[24;1H");
        std::vector<std::string> expected;
        for (int i = 0; i < 150; ++i) {
            put("\x1b[1mline " + std::to_string(i) + "\x1b[0m\r\n");
            if (i >= 23) expected.push_back(std::string("line ") + std::to_string(i - 23));
            if ((i + 1) % perDraw == 0) host.feed(render());
        }
        host.feed(render());
        // The empty rows above the text went first.
        std::vector<std::string> pushed;
        for (const std::string& row : host.history) {
            std::string t = row.substr(0, row.find_last_not_of(' ') + 1);
            if (!t.empty()) pushed.push_back(t);
        }
        ASSERT_EQ(pushed, expected);
        EXPECT_EQ(host.history.size(), 150u);
        expectSameAsModel(host, true, Charset::kLatin1);
        // A region's scroll and deleted lines stay off the scrollback.
        size_t before = host.history.size();
        put("\x1b[5;20r\x1b[20;1H\n\n\n\x1b[r\x1b[1;1H\x1b[3M");
        host.feed(render());
        EXPECT_EQ(host.history.size(), before);
        expectSameAsModel(host, true, Charset::kLatin1);
    }
}

HostScreen* burstHost = nullptr;
size_t burstBytes = 0;

void pushIntoBurstHost() {
    std::string out(Renderer::kCapacity, '\0');
    for (;;) {
        size_t n = Renderer::pushLines(out.data(), out.size());
        if (n == 0) return;
        burstBytes += n;
        burstHost->feed(out.substr(0, n));
    }
}

// A burst far longer than the lines the model keeps, with no draw between:
// the model hands its kept lines on before it would lose one, so the host's
// scrollback holds every line in order, at both widths.
TEST(Renderer, LongBurstLosesNoScrolledLine) {
    for (int cols : {80, 255}) {
        SCOPED_TRACE("columns " + std::to_string(cols));
        ConsoleModel::resize(24, cols);
        ConsoleModel::reset();
        Renderer::reset(true, Charset::kLatin1, 24, cols);
        HostScreen host(24, cols, true);
        burstHost = &host;
        host.feed(render());
        ConsoleModel::setRingFullHandler(pushIntoBurstHost);
        burstBytes = 0;
        put("\x1b[24;1H");
        const int lines = 5000;
        size_t sent = 0;
        for (int i = 0; i < lines; ++i) {
            std::string line = "\x1b[3" + std::to_string(i % 8) + "m" + std::to_string(i) + " " +
                               std::string(static_cast<size_t>(cols - 8), 'a' + i % 26) + "\x1b[0m\r\n";
            sent += line.size();
            put(line);
        }
        std::string last = render();
        burstBytes += last.size();
        host.feed(last);
        ConsoleModel::setRingFullHandler(nullptr);
        std::vector<std::string> pushed;
        std::vector<uint32_t> colours;
        for (size_t h = 0; h < host.history.size(); ++h) {
            const std::string& row = host.history[h];
            std::string t = row.substr(0, row.find(' '));
            if (t.empty()) continue;
            pushed.push_back(t);
            colours.push_back(host.historyCells[h][0].fg);
        }
        ASSERT_EQ(pushed.size(), static_cast<size_t>(lines - 23));
        for (int i = 0; i < lines - 23; ++i) {
            ASSERT_EQ(pushed[static_cast<size_t>(i)], std::to_string(i));
            ASSERT_EQ(colours[static_cast<size_t>(i)], static_cast<uint32_t>(i % 8 + 1)) << "line " << i;
        }
        expectSameAsModel(host, true, Charset::kLatin1, 24, cols);
        // The burst goes out as its text and line ends: no more bytes than
        // the remote sent, bar a screenful of slack.
        EXPECT_LE(burstBytes, sent + static_cast<size_t>(24 * cols));
    }
    ConsoleModel::resize(24, 80);
}

// A reset (ESC c) clears the screen, not the lines that already left it:
// those not yet pushed still reach the scrollback whole and in order.
TEST(Renderer, AResetKeepsTheLinesWaitingForTheScrollback) {
    for (int lines : {30, 151, 400}) {
        SCOPED_TRACE("lines " + std::to_string(lines));
        ConsoleModel::reset();
        Renderer::reset(true, Charset::kLatin1, 24, 80);
        HostScreen host(24, 80, true);
        burstHost = &host;
        host.feed(render());
        ConsoleModel::setRingFullHandler(pushIntoBurstHost);
        put("\x1b[24;1H");
        for (int i = 0; i < lines; ++i) put("line " + std::to_string(i) + "\r\n");
        put("\x1b" "cafter");
        host.feed(render());
        ConsoleModel::setRingFullHandler(nullptr);
        std::vector<std::string> pushed;
        for (const std::string& row : host.history) {
            std::string t = row.substr(0, row.find_last_not_of(' ') + 1);
            if (!t.empty()) pushed.push_back(t);
        }
        std::vector<std::string> expected;
        for (int i = 0; i < lines - 23; ++i) expected.push_back("line " + std::to_string(i));
        ASSERT_EQ(pushed, expected);
        expectSameAsModel(host, true, Charset::kLatin1);
        EXPECT_EQ(host.at(0, 0).cp, static_cast<uint32_t>('a'));
    }
}

// A draw that comes while a line is half received shows the half; the
// line reaches the scrollback whole all the same, also when it is pushed
// later in a burst.
TEST(Renderer, ALineDrawnHalfReceivedIsPushedWhole) {
    ConsoleModel::reset();
    Renderer::reset(true, Charset::kLatin1, 24, 80);
    HostScreen host(24, 80, true);
    burstHost = &host;
    host.feed(render());
    ConsoleModel::setRingFullHandler(pushIntoBurstHost);
    put("\x1b[24;1H");
    std::vector<std::string> lines;
    for (int i = 0; i < 600; ++i) {
        std::string line = "half " + std::to_string(i) + " " + std::string(30, 'a' + i % 26);
        lines.push_back(line + std::string(40, 'z'));
        put(line);
        if (i % 50 == 3 || i % 50 == 4) host.feed(render());
        put(std::string(40, 'z') + "\r\n");
    }
    host.feed(render());
    ConsoleModel::setRingFullHandler(nullptr);
    std::vector<std::string> pushed;
    for (const std::string& row : host.history) {
        std::string t = row.substr(0, row.find_last_not_of(' ') + 1);
        if (!t.empty()) pushed.push_back(t);
    }
    lines.resize(lines.size() - 23);
    EXPECT_EQ(pushed, lines);
    expectSameAsModel(host, true, Charset::kLatin1);
}

// Looks and colours of every kind, changed one step at a time: after each
// draw the host shows the model's cells, and a step that changes one thing
// sends that change alone.
TEST(Renderer, ColoursAndLooksFollowEveryChange) {
    struct Step {
        const char* write;
        const char* sgr;  // the SGR the draw must send, or nullptr
    } const steps[] = {
        {"\x1b[1;31mA", "\x1b[1;31m"},
        {"\x1b[44mB", "\x1b[44m"},                     // a background added alone
        {"\x1b[22mC", "\x1b[22m"},                     // bold off, colours kept
        {"\x1b[39mD", "\x1b[39m"},                     // the default foreground
        {"\x1b[0;4;5mE", "\x1b[0;4;5m"},               // from a reset: shorter than the changes
        {"\x1b[24mF", "\x1b[24m"},                     // underline off, blink kept
        {"\x1b[0;38;5;200mG", "\x1b[0;38;5;200m"},
        {"\x1b[48;2;1;2;3mH", "\x1b[48;2;1;2;3m"},
        {"\x1b[0;97;101mI", "\x1b[97;101m"},            // both colours changed, nothing else
        {"\x1b[7mJ\x1b[27mK", nullptr},
        {"\x1b[0;38;2;255;0;128;48;5;17mL\x1b[0mM", nullptr},
        {"\x1b[0;42m\x1b[2K", nullptr},                 // erased cells take the background
        {"\x1b[0m\x1b[5;1H\x1b[1;4;5;7;33;46mN\x1b[0mO", nullptr},
        {"\x1b[2;3;9mP", "\x1b[2;3;9m"},               // dim, italic, crossed out
        {"\x1b[1mQ", "\x1b[1m"},
        {"\x1b[22;2mR", "\x1b[22;2m"},                 // bold off: 22 ends dim too, which comes back
        {"\x1b[23;29mS", "\x1b[0;2m"},               // from a reset: shorter
        {"\x1b[0;8;41mhidden\x1b[28mT", nullptr},      // concealed: blanks in the colours
    };
    ConsoleModel::reset();
    Renderer::reset(true, Charset::kLatin1, 24, 80);
    HostScreen host(24, 80, true);
    host.feed(render());
    put("\x1b[3;1H");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.write + 1);
        put(step.write);
        std::string out = render();
        host.feed(out);
        expectSameAsModel(host, true, Charset::kLatin1);
        if (step.sgr != nullptr) {
            EXPECT_NE(out.find(step.sgr), std::string::npos) << out;
        }
    }
}

TEST(Renderer, ResizeRedrawsEverything) {
    drawSampleScreen();
    Renderer::reset(true, Charset::kLatin1, 24, 80);
    HostScreen host(24, 80, true);
    host.feed(render());
    host.cells.assign(host.cells.size(), HostScreen::Cell{'#', 0});  // the host lost its screen
    Renderer::resize(30, 100);
    HostScreen bigger(30, 100, true);
    bigger.feed(render());
    EXPECT_EQ(bigger.clears, 1);
    expectSameAsModel(bigger, true, Charset::kLatin1);
}

TEST(Renderer, SmallHostShowsWhatFitsAndSaysSo) {
    drawSampleScreen();
    Renderer::reset(true, Charset::kLatin1, 20, 60);
    HostScreen host(20, 60, true);
    host.feed(render());
    ASSERT_EQ(host.faults, "");
    for (int r = 0; r < 19; ++r) {
        for (int c = 0; c < 60; ++c)
            ASSERT_EQ(host.at(r, c).cp, expectedGlyph(ConsoleModel::cell(r, c), true, Charset::kLatin1));
    }
    std::string last;
    for (int c = 0; c < 60; ++c) last += static_cast<char>(host.at(19, c).cp);
    EXPECT_NE(last.find("60x20"), std::string::npos) << last;
    EXPECT_NE(last.find("80x24"), std::string::npos) << last;
    EXPECT_EQ(host.at(19, 0).attr, ConsoleModel::kReverse);

    // The cursor below the visible rows stays on the screen.
    put("\x1b[23;75H");
    host.feed(render());
    EXPECT_EQ(host.faults, "");
    EXPECT_EQ(host.row, 18);
    EXPECT_EQ(host.col, 59);
}

TEST(Renderer, BellsRingOnce) {
    ConsoleModel::reset();
    Renderer::reset(true, Charset::kLatin1, 24, 80);
    HostScreen host(24, 80, true);
    host.feed(render());
    put("\a\a");
    EXPECT_TRUE(Renderer::changed());
    host.feed(render());
    EXPECT_EQ(host.bells, 2);
    host.feed(render());
    EXPECT_EQ(host.bells, 2);
}

// The modes the program asks of the host: the cursor hidden or shown after
// each draw as the model has it, paste brackets and mouse tracking set and
// reset when they change (reports always asked in the SGR encoding), and all
// of them off again when the terminal is handed back.
TEST(Renderer, HostModesFollowTheModel) {
    ConsoleModel::reset();
    Renderer::reset(true, Charset::kUtf8, 24, 80);
    HostScreen host(24, 80, true);
    host.feed(render());
    EXPECT_TRUE(host.cursorShown);
    EXPECT_FALSE(host.modes[2004]);
    put("\x1b[?25l\x1b[?2004h\x1b[?1000h");
    ASSERT_TRUE(Renderer::changed());
    host.feed(render());
    EXPECT_FALSE(host.cursorShown);
    EXPECT_TRUE(host.modes[2004]);
    EXPECT_TRUE(host.modes[1000]);
    EXPECT_TRUE(host.modes[1006]);
    EXPECT_FALSE(Renderer::changed());
    put("\x1b[?1000l\x1b[?1003h\x1b[?25h");
    host.feed(render());
    EXPECT_TRUE(host.cursorShown);
    EXPECT_FALSE(host.modes[1000]);
    EXPECT_TRUE(host.modes[1003]);
    std::string out(256, '\0');
    out.resize(Renderer::finish(out.data(), out.size()));
    host.feed(out);
    EXPECT_FALSE(host.modes[2004]);
    EXPECT_FALSE(host.modes[1003]);
    EXPECT_FALSE(host.modes[1006]);
    EXPECT_TRUE(host.cursorShown);
    EXPECT_EQ(host.faults, "");
}

// The window title goes to the host as the model holds it, in the host's
// encoding; the host's own title is kept once and given back at the end.
TEST(Renderer, TheTitleReachesTheHostAndTheHostsOwnComesBack) {
    struct Case {
        bool utf8;
        Charset::Set set;
        const char* sent;
        const char* shown;
    };
    const Case cases[] = {
        {true, Charset::kUtf8, "\x1b]2;caf\xc3\xa9 \xe2\x9c\x93\x07", "caf\xc3\xa9 \xe2\x9c\x93"},
        {true, Charset::kLatin1, "\x1b]0;caf\xe9\x07", "caf\xc3\xa9"},
        {false, Charset::kLatin1, "\x1b]2;caf\xe9\x1b\\", "caf\xe9"},
        {true, Charset::kUtf8, "\x1b]2;a\x01\x7f\xc2\x9b" "b\x07", "ab"},
        {true, Charset::kLatin1, "\x1b]2;a\x9b" "b\x07", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent + 2);
        ConsoleModel::reset();
        ConsoleModel::setUtf8(c.set == Charset::kUtf8);
        Renderer::reset(c.utf8, c.set, 24, 80);
        HostScreen host(24, 80, c.utf8);
        host.feed(render());
        EXPECT_EQ(host.titlesPushed, 0);
        put(c.sent);
        ASSERT_TRUE(Renderer::changed());
        host.feed(render());
        EXPECT_EQ(host.title, c.shown);
        EXPECT_EQ(host.titlesPushed, 1);
        put("\x1b]2;second\x07");
        host.feed(render());
        EXPECT_EQ(host.title, "second");
        EXPECT_EQ(host.titlesPushed, 1) << "kept once";
        std::string out(256, '\0');
        out.resize(Renderer::finish(out.data(), out.size()));
        host.feed(out);
        EXPECT_EQ(host.titlesPushed, 0);
        EXPECT_EQ(host.faults, "");
    }
    ConsoleModel::setUtf8(false);
}

TEST(Renderer, FinishResetsModesAndLeavesTheCursorWhereTheProgramHadIt) {
    drawSampleScreen();
    Renderer::reset(false, Charset::kLatin1, 24, 80);
    HostScreen host(24, 80, false);
    put("\x1b[1m\x1b[12;7H");
    host.feed(render());
    std::string out(256, '\0');
    out.resize(Renderer::finish(out.data(), out.size()));
    host.attr = ConsoleModel::kBold;
    host.graphics = true;
    host.cursorShown = false;
    host.feed(out);
    EXPECT_EQ(host.attr, 0);
    EXPECT_FALSE(host.graphics);
    EXPECT_TRUE(host.cursorShown);
    EXPECT_EQ(host.row, 11);
    EXPECT_EQ(host.col, 6);
    EXPECT_TRUE(host.written.empty());
}

}  // namespace
