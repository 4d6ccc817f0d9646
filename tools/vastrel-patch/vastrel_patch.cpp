// vastrel-patch: shows and sets the start values stored in the patch area of
// a copy of the vastrel program.
//
//   vastrel-patch FILE                 show every field
//   vastrel-patch FILE NAME            show one field's value
//   vastrel-patch FILE NAME=VALUE ...  set fields, in place
//
// The block is found by its marker; a file with no marker, with more than
// one, or too short to hold the whole block is refused.  Only the bytes of
// the block are ever written.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "ui/transfer_modes.h"

namespace {

// Kept backwards so that this tool's own file holds no marker that could be
// taken for a patch area.
const char kMarkerBackwards[] = "aerA hctaP lertsaV";

std::string markerText() { return std::string(std::rbegin(kMarkerBackwards) + 1, std::rend(kMarkerBackwards)); }
constexpr int kPhoneLength = 80;

enum class Kind { kKey, kWord, kText, kBaud };

struct Name {
    const char* word;
    unsigned value;
};

const Name kTerminalTypes[] = {{"none", 0}, {"filter", 1}, {"vt102", 2}, {"monitor", 3}, {nullptr, 0}};
const Name kOnOff[] = {{"off", 0}, {"on", 1}, {"no", 0}, {"yes", 1}, {nullptr, 0}};
const Name kDuplex[] = {{"full", 0}, {"half", 1}, {nullptr, 0}};
#define MODE_NAME(id, number, word, name, key, label, send, receive) {word, number},
const Name kTransferModes[] = {VASTREL_TRANSFER_MODES(MODE_NAME){nullptr, 0}};
#undef MODE_NAME
const Name kParities[] = {{"none", 0}, {"odd", 1}, {"even", 2}, {"zero", 3}, {"space", 3},
                          {"mark", 4}, {nullptr, 0}};
const Name kKermitStreaming[] = {{"off", 0}, {"reliable", 1}, {"on", 2}, {nullptr, 0}};
const Name kNoNames[] = {{nullptr, 0}};

struct Field {
    const char* name;  // as shown; given on the command line with - or _ or blanks, any case
    int offset;        // from the first byte of the marker
    Kind kind;
    const Name* names;
};

const Field kFields[] = {
    {"command key", PatchArea::kCommandKey, Kind::kKey, kNoNames},
    {"cancel key", PatchArea::kCancelKey, Kind::kKey, kNoNames},
    {"terminal type", PatchArea::kTerminalType, Kind::kWord, kTerminalTypes},
    {"line feeds", PatchArea::kLinefeeds, Kind::kWord, kOnOff},
    {"duplex", PatchArea::kHalfDuplex, Kind::kWord, kDuplex},
    {"modem type", PatchArea::kModemType, Kind::kWord, kNoNames},
    {"transfer mode", PatchArea::kTransferMode, Kind::kWord, kTransferModes},
    {"crc", PatchArea::kUseCrc, Kind::kWord, kOnOff},
    {"baud", PatchArea::kBaud, Kind::kBaud, kNoNames},
    {"parity", PatchArea::kParity, Kind::kWord, kParities},
    {"phone directory", PatchArea::kPhoneDirectory, Kind::kText, kNoNames},
    {"kermit packet length", PatchArea::kKermitPacketLength, Kind::kWord, kNoNames},
    {"kermit window", PatchArea::kKermitWindow, Kind::kWord, kNoNames},
    {"kermit check", PatchArea::kKermitCheck, Kind::kWord, kNoNames},
    {"kermit streaming", PatchArea::kKermitStreaming, Kind::kWord, kKermitStreaming},
    {"kermit attributes", PatchArea::kKermitAttributes, Kind::kWord, kOnOff},
    {"1k blocks", PatchArea::kUse1K, Kind::kWord, kOnOff},
    {"ymodem streaming", PatchArea::kYmodemStreaming, Kind::kWord, kOnOff},
    {"kermit autodownload", PatchArea::kKermitAutoDownload, Kind::kWord, kOnOff},
    {"zmodem resume", PatchArea::kZmodemResume, Kind::kWord, kOnOff},
};

std::string squeeze(const std::string& text) {
    std::string out;
    for (char ch : text)
        if (ch != '-' && ch != '_' && ch != ' ') out += static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    return out;
}

const Field* findField(const std::string& name) {
    std::string wanted = squeeze(name);
    for (const Field& f : kFields)
        if (squeeze(f.name) == wanted) return &f;
    // A few other spellings users reach for.
    if (wanted == "linefeed" || wanted == "lf") return &kFields[3];
    if (wanted == "halfduplex") return &kFields[4];
    if (wanted == "usecrc") return &kFields[7];
    if (wanted == "phone" || wanted == "phonedir") return &kFields[10];
    return nullptr;
}

std::optional<unsigned long> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    unsigned long value = strtoul(text.c_str(), &end, 0);
    if (*end != '\0' || text[0] == '-' || text[0] == '+') return std::nullopt;
    return value;
}

// A key: a number, "esc", "^X" or "ctrl-X".
std::optional<unsigned> parseKey(const std::string& text) {
    std::string lower = squeeze(text);
    if (lower == "esc" || lower == "escape") return 27;
    std::string rest;
    if (text.size() == 2 && text[0] == '^') rest = text.substr(1);
    if (lower.size() == 5 && lower.compare(0, 4, "ctrl") == 0) rest = text.substr(text.size() - 1);
    if (!rest.empty()) {
        auto c = static_cast<unsigned char>(toupper(static_cast<unsigned char>(rest[0])));
        if (c == '?') return 127;
        if (c >= '@' && c <= '_') return c - '@';
        return std::nullopt;
    }
    auto n = parseNumber(text);
    if (!n || *n > 255) return std::nullopt;
    return static_cast<unsigned>(*n);
}

std::optional<unsigned> parseWord(const Field& f, const std::string& text) {
    std::string lower = squeeze(text);
    for (const Name* n = f.names; n->word != nullptr; ++n)
        if (lower == n->word) return n->value;
    auto v = parseNumber(text);
    if (!v || *v > 65535) return std::nullopt;
    return static_cast<unsigned>(*v);
}

std::string keyName(unsigned key) {
    if (key == 27) return "ESC";
    if (key < 32) return std::string("^") + static_cast<char>('@' + key);
    if (key == 127) return "DEL";
    if (key < 127) return std::string(1, static_cast<char>(key));
    return "";
}

class Block {
public:
    explicit Block(uint8_t* marker) : m_(marker) {}
    unsigned word(int offset) const { return m_[offset] | (m_[offset + 1] << 8); }
    void setWord(int offset, unsigned value) {
        m_[offset] = static_cast<uint8_t>(value & 0xFF);
        m_[offset + 1] = static_cast<uint8_t>(value >> 8);
    }
    std::string text(int offset) const {
        std::string s;
        for (int i = 0; i < kPhoneLength && m_[offset + i] != 0; ++i) s += static_cast<char>(m_[offset + i]);
        return s;
    }
    void setText(int offset, const std::string& s) {
        for (int i = 0; i < kPhoneLength; ++i)
            m_[offset + i] = i < static_cast<int>(s.size()) ? static_cast<uint8_t>(s[i]) : 0;
    }

private:
    uint8_t* m_;
};

std::string valueText(const Block& b, const Field& f) {
    switch (f.kind) {
    case Kind::kText:
        return "\"" + b.text(f.offset) + "\"";
    case Kind::kKey: {
        unsigned key = b.word(f.offset) & 0xFF;
        std::string name = keyName(key);
        return std::to_string(key) + (name.empty() ? "" : " (" + name + ")");
    }
    case Kind::kBaud: {
        // By rate; a code is named after it.
        unsigned v = b.word(f.offset);
        uint32_t rate = BaudCode::rateOf(static_cast<uint16_t>(v));
        if (rate == v) return std::to_string(v);
        return std::to_string(rate) + " (code " + std::to_string(v) + ")";
    }
    case Kind::kWord:
    default: {
        unsigned v = b.word(f.offset);
        std::string out = std::to_string(v);
        for (const Name* n = f.names; n->word != nullptr; ++n) {
            if (n->value == v) {
                out += std::string(" (") + n->word + ")";
                break;
            }
        }
        return out;
    }
    }
}

bool setField(Block& b, const Field& f, const std::string& value) {
    switch (f.kind) {
    case Kind::kText:
        if (value.size() >= kPhoneLength) {
            std::cerr << "vastrel-patch: the phone directory name is longer than " << kPhoneLength - 1
                      << " characters\n";
            return false;
        }
        b.setText(f.offset, value);
        return true;
    case Kind::kKey: {
        auto key = parseKey(value);
        if (!key) {
            std::cerr << "vastrel-patch: " << f.name << ": not a key: " << value
                      << " (a number 0-255, esc, ^X or ctrl-X)\n";
            return false;
        }
        b.setWord(f.offset, *key);
        return true;
    }
    case Kind::kBaud: {
        // A rate up to 65535 is stored as it is; a higher one by its code.
        auto v = parseNumber(value);
        long word = v && *v <= BaudCode::kHighestRate ? BaudCode::wordOf(static_cast<uint32_t>(*v)) : -1;
        if (word < 0) {
            std::cerr << "vastrel-patch: baud: not a value: " << value
                      << " (a rate up to 65535, or one of";
            for (const BaudCode::Entry& e : BaudCode::kCodes)
                if (e.code > 2) std::cerr << " " << e.rate;
            std::cerr << ")\n";
            return false;
        }
        b.setWord(f.offset, static_cast<unsigned>(word));
        return true;
    }
    case Kind::kWord:
    default: {
        auto v = parseWord(f, value);
        if (!v) {
            std::cerr << "vastrel-patch: " << f.name << ": not a value: " << value << "\n";
            return false;
        }
        b.setWord(f.offset, *v);
        return true;
    }
    }
}

void writeUsage(std::ostream& out) {
    out << "usage: vastrel-patch FILE [NAME | NAME=VALUE ...]\n"
           "names:";
    for (const Field& f : kFields) {
        std::string name = f.name;
        for (char& ch : name)
            if (ch == ' ') ch = '-';
        out << " " << name;
    }
    out << "\n";
}

int usage() {
    writeUsage(std::cerr);
    return 2;
}

// The listing's names take the width of the longest and one blank more.
int nameWidth() {
    size_t width = 0;
    for (const Field& f : kFields) width = std::max(width, strlen(f.name));
    return static_cast<int>(width + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string path = argv[1];
    if (path == "--help" || path == "-h") {
        writeUsage(std::cout);
        return 0;
    }
    // Only a regular file can be a copy of the program: reading a directory
    // throws inside the stream, and a FIFO or a device would block or never end.
    std::error_code error;
    if (std::filesystem::exists(path, error) && !std::filesystem::is_regular_file(path, error)) {
        std::cerr << "vastrel-patch: " << path << " is not a regular file\n";
        return 1;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "vastrel-patch: cannot read " << path << "\n";
        return 1;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();

    const std::string marker_ = markerText();
    const size_t markerLength = marker_.size() + 1;  // with its zero byte
    std::vector<size_t> found;
    for (size_t i = 0; i + markerLength <= data.size(); ++i)
        if (memcmp(&data[i], marker_.c_str(), markerLength) == 0) found.push_back(i);
    if (found.empty()) {
        std::cerr << "vastrel-patch: " << path << " has no patch area (marker \"" << marker_
                  << "\" not found)\n";
        return 1;
    }
    if (found.size() > 1) {
        std::cerr << "vastrel-patch: " << path << " holds the marker " << found.size()
                  << " times; refusing to guess which is the patch area\n";
        return 1;
    }
    const size_t marker = found[0];
    if (marker < static_cast<size_t>(PatchArea::kMarkerOffset) ||
        marker - PatchArea::kMarkerOffset + PatchArea::kSize > data.size()) {
        std::cerr << "vastrel-patch: " << path << ": the patch area is cut off\n";
        return 1;
    }
    Block block(&data[marker]);

    bool setting = false;
    for (int i = 2; i < argc; ++i)
        if (strchr(argv[i], '=') != nullptr) setting = true;

    if (!setting) {
        if (argc == 2) {
            for (const Field& f : kFields)
                printf("%-*s%s\n", nameWidth(), f.name, valueText(block, f).c_str());
            return 0;
        }
        for (int i = 2; i < argc; ++i) {
            const Field* f = findField(argv[i]);
            if (f == nullptr) {
                std::cerr << "vastrel-patch: no field named " << argv[i] << "\n";
                return usage();
            }
            printf("%s\n", valueText(block, *f).c_str());
        }
        return 0;
    }

    for (int i = 2; i < argc; ++i) {
        const char* eq = strchr(argv[i], '=');
        if (eq == nullptr) {
            std::cerr << "vastrel-patch: " << argv[i] << ": shows and sets cannot be mixed\n";
            return usage();
        }
        std::string name(argv[i], static_cast<size_t>(eq - argv[i]));
        const Field* f = findField(name);
        if (f == nullptr) {
            std::cerr << "vastrel-patch: no field named " << name << "\n";
            return usage();
        }
        if (!setField(block, *f, eq + 1)) return 1;
    }

    // Write back the block's bytes only.
    const size_t start = marker - PatchArea::kMarkerOffset;
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!out) {
        std::cerr << "vastrel-patch: cannot write " << path << "\n";
        return 1;
    }
    out.seekp(static_cast<std::streamoff>(start));
    out.write(reinterpret_cast<const char*>(&data[start]), PatchArea::kSize);
    out.close();
    if (!out) {
        std::cerr << "vastrel-patch: writing " << path << " failed\n";
        return 1;
    }
    return 0;
}
