// The parser: received bytes become characters (decoded in the chosen
// character set), control characters, and ESC and CSI sequences with their
// parameters, handed to the state.  Monitor's rendering of control bytes
// and the capture of what is shown also happen here, on the way in.
#include "core/settings.h"
#include "platform/platform.h"
#include "platform/unicode.h"
#include "screen/screen.h"
#include "screen/terminal.h"

namespace Terminal {

int state = kText;

namespace {
const bool kNeverOn = false;
}  // namespace

CaptureHook captureHook = {&kNeverOn, nullptr};

namespace {

constexpr int kMaxParams = 40;
constexpr int kMaxValue = 9999;
constexpr uint16_t kTypeMonitor = 3;

// One slot past the list catches the digits of parameters beyond the
// fortieth, which are dropped.
int params[kMaxParams + 1];
// Whether parameter i came after a ':' (a sub-parameter, as in 38:2::r:g:b).
bool subParams[kMaxParams + 1];
int count = 0;
int readPosition = 0;
bool digitSeen = false;
uint8_t marker = 0;
uint8_t inter = 0;
Utf8::Decoder decoder;
bool stringC2 = false;  // inside a string, the last byte was the first of U+0080-U+00BF
// An operating-system command's text (ESC ] ... BEL or ST), kept while it
// comes: the window title is one.
constexpr int kStringMax = 256;
uint8_t stringText[kStringMax];
int stringLength = 0;
bool stringIsOsc = false;

bool decoding() { return Platform::characterSet() == Platform::kUtf8; }

// A UTF-8 sequence cut short by a control character shows as U+FFFD.
void abandonCharacter() {
    if (decoder.needed == 0) return;
    decoder = Utf8::Decoder{};
    putCharacter(Utf8::kReplacement);
}

void afterEscape(uint8_t ch);

// A C1 control (U+0080 to U+009F in UTF-8): in the VT102 type it does what
// ESC and its 7-bit form do, as on a VT220 (CSI, OSC, IND, NEL, RI, HTS ...);
// the plain types drop it.  It is never a character.
void c1Control(uint32_t ch) {
    if (!isVt102()) return;
    state = kEscape;
    afterEscape(static_cast<uint8_t>(ch - 0x40));
}

void text(uint8_t ch) {
    if ((ch < 0x80 && decoder.needed == 0) || !decoding()) {
        putCharacter(ch);
        return;
    }
    uint32_t out[2];
    int n = Utf8::decode(decoder, ch, out);
    for (int i = 0; i < n; ++i) {
        if (out[i] >= 0x80 && out[i] < 0xA0)
            c1Control(out[i]);
        else
            putCharacter(out[i]);
    }
}

void startSequence() {
    count = 0;
    readPosition = 0;
    digitSeen = false;
    marker = 0;
    inter = 0;
    params[0] = 0;
    subParams[0] = false;
    state = kCsi;
}

// VT52 ESC Y: the row's byte, then the column's, each 32 + the number.
int vt52Row = 0;

void afterEscape(uint8_t ch) {
    ch &= 0x7F;
    inter = 0;
    if (vt52 && isVt102()) {
        forgetLastPrinted();
        if (ch == 'Y') {
            state = kVt52Row;
            return;
        }
        state = kText;
        vt52Escape(ch);
        return;
    }
    if (ch == '[') {
        startSequence();
        return;
    }
    forgetLastPrinted();
    if (!isVt102()) {
        // The plain types never start a sequence; after a change of type
        // ESC and the byte after it are swallowed, as in the subset.
        state = kText;
    } else if (ch == ']' || ch == 'P' || ch == 'X' || ch == '^' || ch == '_') {
        state = kString;
        stringIsOsc = ch == ']';
        stringLength = 0;
    } else if (ch >= 0x20 && ch <= 0x2F) {
        inter = ch;
        state = kEscapeIntermediate;
    } else {
        state = kText;
        escapeFinal(0, ch);
    }
}

void afterIntermediate(uint8_t ch) {
    ch &= 0x7F;
    if (ch >= 0x20 && ch <= 0x2F) {
        inter = ch;
        return;
    }
    state = kText;
    forgetLastPrinted();
    escapeFinal(inter, ch);
}

void endSequence(uint8_t final) {
    if (digitSeen && count < kMaxParams) ++count;
    state = kText;
    finish(final);
    forgetLastPrinted();
    // A change of look moves nothing; every other sequence puts the console
    // cursor back on the terminal cursor.
    if (final == 'm' && isVt102()) return;
    ScreenBuffer::padToCursor();
    ScreenBuffer::placeCursor();
}

void inSequence(uint8_t ch) {
    ch &= 0x7F;
    if (ch >= '<' && ch <= '?') {
        if (count == 0 && !digitSeen) marker = ch;
        return;
    }
    if (ch >= '0' && ch <= '9') {
        int& p = params[count];
        p = p * 10 + (ch - '0');
        if (p > kMaxValue) p = kMaxValue;
        digitSeen = true;
        return;
    }
    if (ch == ';' || ch == ':') {
        if (count < kMaxParams) ++count;
        params[count] = 0;
        subParams[count] = ch == ':';
        digitSeen = false;
        return;
    }
    if (ch >= 0x20 && ch <= 0x2F && isVt102()) {
        inter = ch;
        return;
    }
    endSequence(ch);
}

// A string ended by BEL or ST: an operating-system command is carried out.
void endString() {
    state = kText;
    if (stringIsOsc) operatingSystemCommand(stringText, stringLength);
    stringIsOsc = false;
}

void inString(uint8_t ch) {
    // ST as a C1 control, U+009C, ends the string too.
    const bool afterC2 = stringC2;
    stringC2 = decoding() && ch == 0xC2 && !afterC2;
    if (afterC2 && ch == 0x9C) {
        if (stringLength > 0) --stringLength;  // the C2 was kept
        endString();
        return;
    }
    if (state == kStringEscape) {
        if ((ch & 0x7F) == '\\') {
            endString();
        } else {
            stringIsOsc = false;
            state = kEscape;
            afterEscape(ch);
        }
        return;
    }
    if (ch == 7) {
        endString();
    } else if (ch == 24 || ch == 26) {
        stringIsOsc = false;  // abandoned
        state = kText;
    } else if (ch == 27) {
        state = kStringEscape;
    } else if (stringLength < kStringMax) {
        stringText[stringLength++] = ch;
    }
}

// Monitor: control characters as <nn>, bit 7 as ~.  Returns true when the
// byte was rendered whole.
bool monitorShown(uint8_t& ch) {
    auto low = static_cast<uint8_t>(ch & 0x7F);
    if (low < 32 && ch != '\r' && ch != '\n') {
        show('<');
        if ((ch & 0x80) != 0) show('~');
        show(static_cast<uint8_t>('0' + low / 10));
        show(static_cast<uint8_t>('0' + low % 10));
        show('>');
        return true;
    }
    if ((ch & 0x80) != 0) {
        show('~');
        ch = low;
    }
    return false;
}

}  // namespace

int nextParam() { return readPosition < count ? params[readPosition++] : 1; }
int hasParam() { return readPosition < count ? 1 : 0; }
uint8_t privateMarker() { return marker; }
uint8_t intermediate() { return inter; }
int param(int i) { return i < count ? params[i] : 0; }
int paramCount() { return count; }
bool subParam(int i) { return i < count && subParams[i]; }

namespace {

void showByte(uint8_t ch) {
    if (Settings.terminalType == kTypeMonitor && monitorShown(ch)) return;
    if (*captureHook.on) captureHook.take(ch);
    if (state == kString || state == kStringEscape) {
        inString(ch);
        return;
    }
    if (ch < 32) {
        abandonCharacter();
        control(ch);
        return;
    }
    switch (state) {
    case kText:
        text(ch);
        break;
    case kEscape:
        afterEscape(ch);
        break;
    case kEscapeIntermediate:
        afterIntermediate(ch);
        break;
    case kVt52Row:
        vt52Row = (ch & 0x7F) - 32;
        state = kVt52Column;
        break;
    case kVt52Column:
        state = kText;
        vt52Address(vt52Row, (ch & 0x7F) - 32);
        break;
    default:
        inSequence(ch);
        break;
    }
}

void showBytes(const uint8_t* bytes, int count) {
    int i = 0;
    while (i < count) {
        // The parameters and final of an ESC [ sequence, as show would hand
        // them on; controls inside it go the general way.
        if (state == kCsi && !*captureHook.on && Settings.terminalType != kTypeMonitor) {
            while (i < count && state == kCsi && bytes[i] >= 32) inSequence(bytes[i++]);
            if (i < count && state == kCsi) show(bytes[i++]);
            continue;
        }
        if (state == kText && decoder.needed == 0 && isVt102() && !*captureHook.on) {
            // ASCII the plain way in either character set; UTF-8 from its
            // first byte above 127.
            const int n = decoding() && bytes[i] >= 0x80 ? putUtf8Run(bytes + i, count - i)
                                                         : putAsciiRun(bytes + i, count - i);
            if (n > 0) {
                i += n;
                continue;
            }
        }
        show(bytes[i++]);
    }
}

}  // namespace

// Beneath the program's own drawing the copy takes the text alone, and the
// rows it changed are shown afterwards where nothing covers them.
void show(uint8_t ch) {
    if (ScreenBuffer::coveredRows == 0 && !hostModesPending) {
        showByte(ch);
        if (hostModesPending) syncHostModes();
        return;
    }
    const bool covered = ScreenBuffer::beginCovered();
    showByte(ch);
    if (covered) ScreenBuffer::endCovered();
    syncHostModes();
}

void showRun(const uint8_t* bytes, int count) {
    // Most text comes with nothing over the screen and nothing new to tell
    // the host: the runs go straight on.
    if (ScreenBuffer::coveredRows == 0 && !hostModesPending) {
        showBytes(bytes, count);
        if (hostModesPending) syncHostModes();
        return;
    }
    const bool covered = ScreenBuffer::beginCovered();
    showBytes(bytes, count);
    if (covered) ScreenBuffer::endCovered();
    syncHostModes();
}

void resetParser() {
    state = kText;
    decoder = Utf8::Decoder{};
}

}  // namespace Terminal
