// A terminal of our own for the tests: it understands what the renderer
// sends (cursor position, SGR with colours, erase, character set switching,
// UTF-8) and records every cell written, so a test can tell what a draw
// touched.  Colours are kept as the console model keeps them (0 default,
// 1 + n palette colour n, kTrueColour | 0xRRGGBB).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/console_model.h"
#include "platform/real/charset.h"

// What a host terminal shows of a cell's attributes (concealed cells are
// drawn as blanks, so the host never hides anything).
inline constexpr uint16_t kShown = ConsoleModel::kBold | ConsoleModel::kUnderline | ConsoleModel::kReverse |
                                   ConsoleModel::kBlink | kDim | kItalic | kCrossedOut;

struct HostScreen {
    struct Cell {
        uint32_t cp = ' ';
        uint16_t attr = 0;
        uint32_t fg = 0;
        uint32_t bg = 0;
    };
    int rows, cols;
    bool utf8;
    std::vector<Cell> cells;
    std::vector<std::pair<int, int>> written;
    int row = 0, col = 0;
    uint16_t attr = 0;
    uint32_t fg = 0;
    uint32_t bg = 0;
    bool graphics = false;
    bool cursorShown = true;
    int bells = 0;
    int clears = 0;
    std::string faults;
    // The DEC private modes of pastes and mouse reports, as last set.
    std::map<int, bool> modes;
    std::string title;  // as last set, in the host's encoding
    int titlesPushed = 0;  // CSI 22;2t less CSI 23;2t
    std::vector<std::string> history;  // rows a line feed at the bottom pushed off the top
    std::vector<std::vector<Cell>> historyCells;  // the same rows, cell by cell

    HostScreen(int r, int c, bool u) : rows(r), cols(c), utf8(u), cells(r * c) {}
    Cell& at(int r, int c) { return cells[r * cols + c]; }

    void print(uint32_t cp) {
        if (row < 0 || row >= rows || col >= cols) {
            faults += "write outside the screen at " + std::to_string(row) + "," + std::to_string(col) + "\n";
            return;
        }
        if (graphics) cp = Charset::lineDrawing(static_cast<uint8_t>(cp));
        at(row, col) = Cell{cp, attr, fg, bg};
        written.emplace_back(row, col);
        ++col;  // at the last column the terminal waits to wrap; we never write there twice
    }

    void csi(const std::string& params, char final) {
        std::vector<int> p;
        int v = 0;
        bool any = false;
        bool priv = !params.empty() && params[0] == '?';
        for (char c : params.substr(priv ? 1 : 0)) {
            if (c == ';') {
                p.push_back(any ? v : 0);
                v = 0;
                any = false;
            } else {
                v = v * 10 + (c - '0');
                any = true;
            }
        }
        p.push_back(any ? v : 0);
        if (priv && p[0] == 25 && (final == 'h' || final == 'l')) {
            cursorShown = final == 'h';
        } else if (priv && (final == 'h' || final == 'l') &&
                   (p[0] == 2004 || p[0] == 1000 || p[0] == 1002 || p[0] == 1003 || p[0] == 1006)) {
            modes[p[0]] = final == 'h';
        } else if (final == 'H') {
            row = (p.size() > 0 && p[0] > 0 ? p[0] : 1) - 1;
            col = (p.size() > 1 && p[1] > 0 ? p[1] : 1) - 1;
            if (row >= rows || col >= cols) faults += "cursor moved outside the screen\n";
        } else if (final == 'J' && p[0] == 2) {
            for (Cell& c : cells) c = Cell{' ', 0, 0, bg};
            ++clears;
        } else if (final == 'm') {
            sgr(p);
        } else if (final == 't' && p.size() == 2 && p[1] == 2 && (p[0] == 22 || p[0] == 23)) {
            titlesPushed += p[0] == 22 ? 1 : -1;
        } else {
            faults += std::string("unexpected CSI ") + params + final + "\n";
        }
    }

    // An extended colour (38 or 48 already read) from p at i; false when malformed.
    bool extendedColour(const std::vector<int>& p, size_t& i, uint32_t& colour) {
        if (i + 2 < p.size() && p[i + 1] == 5) {
            colour = static_cast<uint32_t>(p[i + 2]) + 1;
            i += 2;
            return true;
        }
        if (i + 4 < p.size() && p[i + 1] == 2) {
            colour = ConsoleModel::kTrueColour | static_cast<uint32_t>(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4]);
            i += 4;
            return true;
        }
        return false;
    }

    void sgr(const std::vector<int>& p) {
        struct Code {
            int on, off;
            uint16_t bit;
        };
        static const Code codes[] = {{1, 22, ConsoleModel::kBold},     {2, 22, kDim},
                                     {3, 23, kItalic},                 {4, 24, ConsoleModel::kUnderline},
                                     {5, 25, ConsoleModel::kBlink},    {7, 27, ConsoleModel::kReverse},
                                     {9, 29, kCrossedOut}};
        for (size_t i = 0; i < p.size(); ++i) {
            int n = p[i];
            bool known = false;
            if (n == 0) {
                attr = 0;
                fg = bg = 0;
                known = true;
            }
            for (const Code& code : codes) {
                if (n == code.on) attr |= code.bit;
                if (n == code.off) attr &= static_cast<uint16_t>(~code.bit);
                known = known || n == code.on || n == code.off;
            }
            if (n >= 30 && n <= 37) fg = static_cast<uint32_t>(n - 30) + 1;
            if (n >= 40 && n <= 47) bg = static_cast<uint32_t>(n - 40) + 1;
            if (n >= 90 && n <= 97) fg = static_cast<uint32_t>(n - 90) + 9;
            if (n >= 100 && n <= 107) bg = static_cast<uint32_t>(n - 100) + 9;
            if (n == 39) fg = 0;
            if (n == 49) bg = 0;
            known = known || (n >= 30 && n <= 37) || (n >= 40 && n <= 47) || (n >= 90 && n <= 97) ||
                    (n >= 100 && n <= 107) || n == 39 || n == 49;
            if ((n == 38 || n == 48) && extendedColour(p, i, n == 38 ? fg : bg)) known = true;
            if (!known) faults += "unexpected SGR " + std::to_string(n) + "\n";
        }
    }

    void feed(const std::string& s) {
        written.clear();
        for (size_t i = 0; i < s.size(); ++i) {
            unsigned char c = s[i];
            if (c == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
                size_t j = i + 2;
                std::string params;
                while (j < s.size() && (s[j] == '?' || s[j] == ';' || (s[j] >= '0' && s[j] <= '9')))
                    params += s[j++];
                if (j >= s.size()) return;
                csi(params, s[j]);
                i = j;
            } else if (c == 0x1b && i + 1 < s.size() && s[i + 1] == ']') {
                // The window title: printable text up to BEL, nothing else.
                size_t j = i + 2;
                std::string osc;
                while (j < s.size() && s[j] != '\a') {
                    if (static_cast<unsigned char>(s[j]) < 32 || s[j] == 127)
                        faults += "control " + std::to_string(static_cast<unsigned char>(s[j])) + " in a title\n";
                    osc += s[j++];
                }
                if (osc.rfind("2;", 0) == 0) title = osc.substr(2);
                else faults += "unexpected OSC " + osc + "\n";
                i = j;
            } else if (c == 0x1b && i + 2 < s.size() && s[i + 1] == '(') {
                graphics = s[i + 2] == '0';
                i += 2;
            } else if (c == 7) {
                ++bells;
            } else if (c == 0x0f) {
                graphics = false;
            } else if (c == '\r') {
                col = 0;
            } else if (c == '\n') {
                if (row < rows - 1) {
                    ++row;
                } else {
                    history.push_back(text(0));
                    historyCells.emplace_back(cells.begin(), cells.begin() + cols);
                    cells.erase(cells.begin(), cells.begin() + cols);
                    // The new row takes the background in use, as tmux and xterm do.
                    cells.resize(static_cast<size_t>(rows * cols), Cell{' ', 0, 0, bg});
                }
            } else if (c < 32 || c == 127) {
                faults += "unexpected control " + std::to_string(c) + "\n";
            } else if (c >= 0x80 && utf8) {
                int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
                uint32_t cp = c & (0x3F >> extra);
                for (int k = 0; k < extra && i + 1 < s.size(); ++k) cp = (cp << 6) | (s[++i] & 0x3F);
                print(cp);
            } else {
                print(c);
            }
        }
    }
    // The rows as text (code points above 127 as '?').
    std::string text(int r) {
        std::string s;
        for (int c = 0; c < cols; ++c) s += at(r, c).cp < 128 ? static_cast<char>(at(r, c).cp) : '?';
        return s;
    }
};
