// The keyboard decoder: a small state machine over the host's key bytes.
#include "platform/real/key_decoder.h"

#include "platform/unicode.h"

namespace KeyDecoder {

namespace {

using namespace Keys;

enum State : char {
    kGround = 'G',
    kEscape = 'E',   // ESC seen
    kCsi = 'C',      // ESC [
    kSs3 = 'O',      // ESC O
    kBracket = 'B',  // ESC [ [  (Linux console F1..F5)
    kUtf8 = 'U',
};

constexpr int kQueueSize = 64;
constexpr int kSequenceMax = 16;
constexpr int kMouseQueue = 16;

struct Mouse {
    int button;
    int col;
    int row;
    bool release;
};

struct Decoder {
    bool hostUtf8 = false;
    uint64_t escapeWait = kEscapeWait;
    int refused = 0;
    Charset::Set set = Charset::kLatin1;
    State state = kGround;
    uint64_t lastMs = 0;
    uint8_t sequence[kSequenceMax] = {};
    int sequenceLength = 0;
    uint32_t codePoint = 0;
    int utf8Left = 0;
    uint32_t utf8Minimum = 0;
    int queue[kQueueSize] = {};
    bool keypad[kQueueSize] = {};
    bool lastFromKeypad = false;
    int head = 0;
    int count = 0;
    Mouse mice[kMouseQueue] = {};
    int mouseHead = 0;
    int mouseCount = 0;
};

Decoder d;

struct KeyMap {
    uint8_t code;
    uint8_t scan;
};

// CSI n ~ (VT220 editing keys and function keys; rxvt's 7 and 8).
const KeyMap kTildeKeys[] = {
    {1, kScanHome},  {2, kScanInsert}, {3, kScanDelete}, {4, kScanEnd},   {5, kScanPageUp},
    {6, kScanPageDown}, {7, kScanHome}, {8, kScanEnd},   {11, 59},        {12, 60},
    {13, 61},        {14, 62},         {15, 63},         {17, 64},        {18, 65},
    {19, 66},        {20, 67},         {21, kScanF10},   {23, kScanF11},  {24, kScanF12},
};

// The final letter of CSI and SS3 cursor and function keys.
const KeyMap kLetterKeys[] = {
    {'A', kScanUp}, {'B', kScanDown}, {'C', kScanRight}, {'D', kScanLeft}, {'H', kScanHome},
    {'F', kScanEnd}, {'P', 59},       {'Q', 60},         {'R', 61},        {'S', 62},
};

// A plain key and its codes with Shift, Alt and Ctrl (0: the PC has none, the
// plain key is taken).
struct Modified {
    uint8_t plain;
    uint8_t shift;
    uint8_t alt;
    uint8_t ctrl;
};
const Modified kModifiedKeys[] = {
    {kScanUp, kScanShiftUp, kScanAltUp, kScanCtrlUp},
    {kScanDown, kScanShiftDown, kScanAltDown, kScanCtrlDown},
    {kScanRight, kScanShiftRight, kScanAltRight, kScanCtrlRight},
    {kScanLeft, kScanShiftLeft, kScanAltLeft, kScanCtrlLeft},
    {kScanHome, 0, kScanAltHome, kScanCtrlHome},
    {kScanEnd, 0, kScanAltEnd, kScanCtrlEnd},
    {kScanPageUp, 0, kScanAltPageUp, kScanCtrlPageUp},
    {kScanPageDown, 0, kScanAltPageDown, kScanCtrlPageDown},
    {kScanInsert, 0, kScanAltInsert, kScanCtrlInsert},
    {kScanDelete, 0, kScanAltDelete, kScanCtrlDelete},
    {kScanF1, kScanShiftF1, kScanAltF1, kScanCtrlF1},
    {kScanF1 + 1, kScanShiftF1 + 1, kScanAltF1 + 1, kScanCtrlF1 + 1},
    {kScanF1 + 2, kScanShiftF1 + 2, kScanAltF1 + 2, kScanCtrlF1 + 2},
    {kScanF1 + 3, kScanShiftF1 + 3, kScanAltF1 + 3, kScanCtrlF1 + 3},
    {kScanF1 + 4, kScanShiftF1 + 4, kScanAltF1 + 4, kScanCtrlF1 + 4},
    {kScanF1 + 5, kScanShiftF1 + 5, kScanAltF1 + 5, kScanCtrlF1 + 5},
    {kScanF1 + 6, kScanShiftF1 + 6, kScanAltF1 + 6, kScanCtrlF1 + 6},
    {kScanF1 + 7, kScanShiftF1 + 7, kScanAltF1 + 7, kScanCtrlF1 + 7},
    {kScanF1 + 8, kScanShiftF1 + 8, kScanAltF1 + 8, kScanCtrlF1 + 8},
    {kScanF10, kScanShiftF1 + 9, kScanAltF1 + 9, kScanCtrlF1 + 9},
    {kScanF11, kScanShiftF11, kScanAltF11, kScanCtrlF11},
    {kScanF12, kScanShiftF12, kScanAltF12, kScanCtrlF12},
};

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).  Ctrl counts
// first, then Alt, then Shift.
int withModifier(int scan, int modifier) {
    if (modifier < 2) return scan;
    int bits = modifier - 1;
    for (const Modified& m : kModifiedKeys) {
        if (m.plain != scan) continue;
        int code = (bits & 4) != 0 ? m.ctrl : (bits & 2) != 0 ? m.alt : m.shift;
        return code != 0 ? code : scan;
    }
    return scan;
}

// SS3 keypad keys in application mode: the characters they stand for.
const KeyMap kKeypadKeys[] = {
    {'M', '\r'}, {'X', '='}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'},
    {'o', '/'},  {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'},
    {'v', '6'},  {'w', '7'}, {'x', '8'}, {'y', '9'},
};

template <int N>
int lookUp(const KeyMap (&table)[N], int code) {
    for (const KeyMap& entry : table) {
        if (entry.code == code) return entry.scan;
    }
    return -1;
}

void push(int key, bool keypad = false) {
    if (d.count == kQueueSize) return;
    d.queue[(d.head + d.count) % kQueueSize] = key;
    d.keypad[(d.head + d.count) % kQueueSize] = keypad;
    ++d.count;
}

void pushExtended(int scan) {
    push(0);
    push(scan);
}

void startSequence(uint8_t byte, State state) {
    d.state = state;
    d.sequence[0] = 27;
    d.sequence[1] = byte;
    d.sequenceLength = 2;
}

// The n-th numeric parameter of the collected CSI sequence (0 when none).
int parameter(int n) {
    int value = 0;
    int index = 0;
    for (int i = 2; i < d.sequenceLength; ++i) {
        uint8_t c = d.sequence[i];
        if (c == ';') {
            if (index == n) return value;
            ++index;
            value = 0;
        } else if (c >= '0' && c <= '9') {
            if (value < 1000) value = value * 10 + (c - '0');
        } else {
            return index == n ? value : 0;
        }
    }
    return index == n ? value : 0;
}

// The escape prefix, then what followed the ESC as plain keys: how a key that
// is not known here goes to the line as typed.
void passThrough() {
    pushExtended(kScanEscapePrefix);
    for (int i = 1; i < d.sequenceLength; ++i) push(d.sequence[i]);
}

// ESC [ < b ; x ; y M or m: the mouse report of xterm's SGR encoding.
bool finishMouse(uint8_t final) {
    if (d.sequenceLength < 3 || d.sequence[2] != '<' || (final != 'M' && final != 'm')) return false;
    int values[3] = {0, 0, 0};
    int n = 0;
    for (int i = 3; i < d.sequenceLength; ++i) {
        const uint8_t c = d.sequence[i];
        if (c == ';') {
            if (++n > 2) return false;
        } else if (c >= '0' && c <= '9') {
            if (values[n] < 10000) values[n] = values[n] * 10 + (c - '0');
        } else {
            return false;
        }
    }
    if (n != 2) return false;
    if (d.mouseCount < kMouseQueue && d.count + 2 <= kQueueSize) {
        d.mice[(d.mouseHead + d.mouseCount) % kMouseQueue] = Mouse{values[0], values[1], values[2], final == 'm'};
        ++d.mouseCount;
        pushExtended(kScanMouse);
    }
    d.state = kGround;
    return true;
}

void finishCsi(uint8_t final) {
    if (finishMouse(final)) return;
    if (final == '~' && (parameter(0) == 200 || parameter(0) == 201) && d.sequenceLength <= 5) {
        pushExtended(parameter(0) == 200 ? kScanPasteStart : kScanPasteEnd);
        d.state = kGround;
        return;
    }
    int scan = final == '~' ? lookUp(kTildeKeys, parameter(0)) : lookUp(kLetterKeys, final);
    if (scan >= 0) {
        pushExtended(withModifier(scan, parameter(1)));
    } else if (d.sequenceLength < kSequenceMax) {
        d.sequence[d.sequenceLength++] = final;
        passThrough();
    } else {
        passThrough();
        push(final);
    }
    d.state = kGround;
}

void ground(uint8_t byte);

// A byte that cannot continue the sequence starts afresh.
void abandon(uint8_t byte) {
    d.state = kGround;
    ground(byte);
}

void escape(uint8_t byte) {
    if (byte == '[') {
        startSequence(byte, kCsi);
    } else if (byte == 'O') {
        startSequence(byte, kSs3);
    } else if (byte == 27) {
        push(27);  // ESC ESC: the first is a key of its own
    } else {
        // ESC x: Alt+x as terminals send it, or a sequence of its own.
        pushExtended(kScanEscapePrefix);
        d.state = kGround;
        ground(byte);
    }
}

void csi(uint8_t byte) {
    if (d.sequenceLength == 2 && byte == '[') {
        d.state = kBracket;
        return;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        finishCsi(byte);
    } else if (byte >= 0x20 && byte <= 0x3F && d.sequenceLength < kSequenceMax) {
        d.sequence[d.sequenceLength++] = byte;
    } else {
        passThrough();
        abandon(byte);
    }
}

void ss3(uint8_t byte) {
    int scan = lookUp(kLetterKeys, byte);
    if (scan >= 0) {
        pushExtended(scan);
    } else {
        int key = lookUp(kKeypadKeys, byte);
        if (key >= 0) {
            push(key, true);
        } else if (byte < 0x20 || byte > 0x7E) {
            passThrough();
            return abandon(byte);
        } else {
            passThrough();
            push(byte);
        }
    }
    d.state = kGround;
}

void bracket(uint8_t byte) {
    if (byte >= 'A' && byte <= 'E') {
        pushExtended(kScanF1 + (byte - 'A'));
        d.state = kGround;
    } else {
        pushExtended(kScanEscapePrefix);
        push('[');
        push('[');
        abandon(byte);
    }
}

void typeCharacter(uint32_t codePoint) {
    if (d.set == Charset::kUtf8) {
        // The remote reads UTF-8 too: the character goes out as its bytes.
        char bytes[4];
        size_t n = Utf8::encode(codePoint, bytes);
        for (size_t i = 0; i < n; ++i) push(static_cast<uint8_t>(bytes[i]));
        return;
    }
    int key = Charset::fromUnicode(d.set, codePoint);
    if (key >= 0) push(key);
    else ++d.refused;
}

void utf8(uint8_t byte) {
    if ((byte & 0xC0) != 0x80) return abandon(byte);
    d.codePoint = (d.codePoint << 6) | (byte & 0x3F);
    if (--d.utf8Left > 0) return;
    d.state = kGround;
    bool valid = d.codePoint >= d.utf8Minimum && d.codePoint <= 0x10FFFF &&
                 (d.codePoint < 0xD800 || d.codePoint > 0xDFFF);
    if (valid) typeCharacter(d.codePoint);
}

void startUtf8(uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) {
        d.codePoint = byte & 0x1F;
        d.utf8Left = 1;
        d.utf8Minimum = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        d.codePoint = byte & 0x0F;
        d.utf8Left = 2;
        d.utf8Minimum = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        d.codePoint = byte & 0x07;
        d.utf8Left = 3;
        d.utf8Minimum = 0x10000;
    } else {
        return;  // not a lead byte: dropped
    }
    d.state = kUtf8;
}

void ground(uint8_t byte) {
    if (byte == 0) {
        // A typed NUL (Ctrl-Space, Ctrl-@) is the PC's extended key 3: as a
        // plain 0 it would announce a key that never follows.
        pushExtended(kScanCtrlSpace);
        return;
    }
    if (byte == 27) {
        d.state = kEscape;
    } else if (byte >= 0x80 && d.hostUtf8) {
        startUtf8(byte);
    } else {
        push(byte);
    }
}

// Nothing followed in time: a pending ESC is the key itself, a sequence cut
// short is delivered as typed, a partial UTF-8 key is dropped.
void settle() {
    switch (d.state) {
    case kEscape:
        push(27);
        break;
    case kCsi:
    case kSs3:
        passThrough();
        break;
    case kBracket:
        pushExtended(kScanEscapePrefix);
        push('[');
        push('[');
        break;
    default:
        break;
    }
    d.state = kGround;
}

}  // namespace

void reset(bool hostUtf8, Charset::Set set) {
    d = Decoder{};
    d.hostUtf8 = hostUtf8;
    d.set = set;
}

void setEscapeWait(uint64_t ms) { d.escapeWait = ms; }

bool fromKeypad() { return d.lastFromKeypad; }

bool takeMouse(int* button, int* col, int* row, bool* release) {
    if (d.mouseCount == 0) return false;
    const Mouse& m = d.mice[d.mouseHead];
    *button = m.button;
    *col = m.col;
    *row = m.row;
    *release = m.release;
    d.mouseHead = (d.mouseHead + 1) % kMouseQueue;
    --d.mouseCount;
    return true;
}

int refused() {
    int n = d.refused;
    d.refused = 0;
    return n;
}

void feed(uint8_t byte, uint64_t nowMs) {
    d.lastMs = nowMs;
    switch (d.state) {
    case kGround: ground(byte); break;
    case kEscape: escape(byte); break;
    case kCsi: csi(byte); break;
    case kSs3: ss3(byte); break;
    case kBracket: bracket(byte); break;
    case kUtf8: utf8(byte); break;
    }
}

int next(uint64_t nowMs) {
    if (d.count == 0 && d.state != kGround && nowMs - d.lastMs >= d.escapeWait) settle();
    if (d.count == 0) return -1;
    int key = d.queue[d.head];
    d.lastFromKeypad = d.keypad[d.head];
    d.head = (d.head + 1) % kQueueSize;
    --d.count;
    return key;
}

bool room() { return kQueueSize - d.count >= kSequenceMax + 4; }

uint64_t settlesAt() { return d.count == 0 && d.state != kGround ? d.lastMs + d.escapeWait : 0; }

bool empty() { return d.count == 0; }

}  // namespace KeyDecoder
