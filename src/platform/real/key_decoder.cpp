// The keyboard decoder: a small state machine over the host's key bytes.
#include "platform/real/key_decoder.h"

namespace KeyDecoder {

namespace {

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

struct Decoder {
    bool hostUtf8 = false;
    Charset::Set set = Charset::kLatin1;
    State state = kGround;
    uint64_t lastMs = 0;
    uint8_t sequence[kSequenceMax] = {};
    int sequenceLength = 0;
    uint32_t codePoint = 0;
    int utf8Left = 0;
    uint32_t utf8Minimum = 0;
    int queue[kQueueSize] = {};
    int head = 0;
    int count = 0;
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
    {19, 66},        {20, 67},         {21, kScanF10},
};

// The final letter of CSI and SS3 cursor and function keys.
const KeyMap kLetterKeys[] = {
    {'A', kScanUp}, {'B', kScanDown}, {'C', kScanRight}, {'D', kScanLeft}, {'H', kScanHome},
    {'F', kScanEnd}, {'P', 59},       {'Q', 60},         {'R', 61},        {'S', 62},
};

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

void push(int key) {
    if (d.count == kQueueSize) return;
    d.queue[(d.head + d.count) % kQueueSize] = key;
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

// The first numeric parameter of the collected CSI sequence (0 when none).
int firstParameter() {
    int value = 0;
    for (int i = 2; i < d.sequenceLength; ++i) {
        uint8_t c = d.sequence[i];
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > 1000) break;
    }
    return value;
}

void finishCsi(uint8_t final) {
    int scan = final == '~' ? lookUp(kTildeKeys, firstParameter()) : lookUp(kLetterKeys, final);
    if (scan >= 0) pushExtended(scan);  // unknown sequences are dropped whole
    d.state = kGround;
}

void ground(uint8_t byte);

// A byte that cannot continue the sequence: the sequence is dropped and the
// byte starts afresh.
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
        push(27);  // ESC x: Alt+x as terminals send it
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
        abandon(byte);
    }
}

void ss3(uint8_t byte) {
    int scan = lookUp(kLetterKeys, byte);
    if (scan >= 0) {
        pushExtended(scan);
    } else {
        int key = lookUp(kKeypadKeys, byte);
        if (key >= 0) push(key);
        else if (byte < 0x20 || byte > 0x7E) return abandon(byte);
    }
    d.state = kGround;
}

void bracket(uint8_t byte) {
    if (byte >= 'A' && byte <= 'E') {
        pushExtended(kScanF1 + (byte - 'A'));
        d.state = kGround;
    } else {
        abandon(byte);
    }
}

void utf8(uint8_t byte) {
    if ((byte & 0xC0) != 0x80) return abandon(byte);
    d.codePoint = (d.codePoint << 6) | (byte & 0x3F);
    if (--d.utf8Left > 0) return;
    d.state = kGround;
    bool valid = d.codePoint >= d.utf8Minimum && d.codePoint <= 0x10FFFF &&
                 (d.codePoint < 0xD800 || d.codePoint > 0xDFFF);
    if (valid && d.set == Charset::kUtf8) {
        // The remote reads UTF-8 too: the character goes out as its bytes.
        char bytes[4];
        size_t n = Charset::encodeUtf8(d.codePoint, bytes);
        for (size_t i = 0; i < n; ++i) push(static_cast<uint8_t>(bytes[i]));
        return;
    }
    int key = valid ? Charset::fromUnicode(d.set, d.codePoint) : -1;
    if (key >= 0) push(key);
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
        // A typed NUL (Ctrl-@) would announce an extended key that never
        // follows: it is dropped.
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
        for (int i = 0; i < d.sequenceLength; ++i) push(d.sequence[i]);
        break;
    case kBracket:
        push(27);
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
    if (d.count == 0 && d.state != kGround && nowMs - d.lastMs >= kEscapeWait) settle();
    if (d.count == 0) return -1;
    int key = d.queue[d.head];
    d.head = (d.head + 1) % kQueueSize;
    --d.count;
    return key;
}

bool room() { return kQueueSize - d.count >= kSequenceMax + 2; }

}  // namespace KeyDecoder
