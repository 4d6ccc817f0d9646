// The KERMIT data encoder and decoder, and the file buffer beneath them.
#include "kermit/kermit_codec.h"

#include "kermit/kermit_packet.h"
#include "platform/dos.h"

namespace {

constexpr int kFileBuffer = 512;
constexpr int kLongestRun = 94;

void Append(uint8_t ch) {
    KermitTransferRecord& k = KermitTransfer;
    if (k.outLength < kKermitMaxLong) k.outData[k.outLength++] = ch;
}

void WriteBuffer() {
    KermitFileRecord& f = KermitFile;
    if (f.count > 0 && f.handle != 0 && !f.failed) {
        const int stored = Dos::write(f.handle, f.buffer, static_cast<unsigned>(f.count));
        if (stored != f.count) f.failed = true;
    }
    f.count = 0;
}

// One decoded byte for the file; in a text file CR LF becomes LF.
void StoreByte(uint8_t byte) {
    KermitFileRecord& f = KermitFile;
    ++f.written;
    if (!f.text) {
        WriteFileByte(byte);
        return;
    }
    if (f.heldCr) {
        f.heldCr = false;
        if (byte != '\n') WriteFileByte('\r');
    }
    if (byte == '\r') {
        f.heldCr = true;
        return;
    }
    WriteFileByte(byte);
}

void WriteRepeated(uint8_t byte) {
    KermitTransferRecord& k = KermitTransfer;
    if (k.repeatCount <= 0) {
        k.repeatCount = 0;
        StoreByte(byte);
        return;
    }
    while (k.repeatCount > 0) {
        StoreByte(byte);
        --k.repeatCount;
    }
}

// Where DecodeText puts what it decodes.
struct TextSink {
    char* out;
    int size;
    int length;
};

// Walks a data field the way the decoder reads it; writes the bytes when
// asked (to the file, or to text when it is given).  -1 when a prefix
// sequence is cut off by the end of the field or a repeat count lies below
// the blank; nothing is ever read past the field.
int WalkData(const uint8_t* data, int length, bool write, TextSink* text = nullptr) {
    const KermitTransferRecord& k = KermitTransfer;
    int i = 0;
    while (i < length) {
        int a = data[i++];
        int count = 1;
        if (k.repeating && a == k.repeatPrefix) {
            if (i + 2 > length || data[i] < ' ') return -1;
            count = UnChar(data[i]);
            if (write && text == nullptr) KermitTransfer.repeatCount = static_cast<int16_t>(count);
            a = data[i + 1];
            i += 2;
        }
        int b8 = 0;
        if (k.binQuoting && a == k.binQuote) {
            if (i >= length) return -1;
            b8 = 0x80;
            a = data[i++];
        }
        if (a == k.ctlQuote) {
            if (i >= length) return -1;
            a = data[i++];
            const int low = a & 0x7F;
            if ((low >= 0x40 && low <= 0x5F) || low == 0x3F) a = Ctl(a);
        }
        if (text != nullptr) {
            for (; count > 0 && text->length + 1 < text->size; --count)
                text->out[text->length++] = static_cast<char>(a | b8);
        } else if (write) {
            WriteRepeated(static_cast<uint8_t>(a | b8));
        }
    }
    return 0;
}

}  // namespace

int ReadFileByte() {
    KermitFileRecord& f = KermitFile;
    if (f.position >= f.count) {
        f.position = 0;
        int n = Dos::read(f.handle, f.buffer, kFileBuffer);
        if (n < 0) {
            // A read that fails must not pass for the end of the file.
            f.failed = true;
            n = 0;
        }
        f.count = static_cast<int16_t>(n);
        if (n == 0) return -1;
    }
    return f.buffer[f.position++];
}

namespace {

// The control characters that stay prefixed when the others go bare, with
// their eight-bit twins: NUL, the packet mark, ^C, CR, shift-out and -in
// (modem commands), DLE, XON and XOFF, ESC, the escapes of telnet, rlogin
// and terminal servers (28 to 30), and DEL (255, telnet's IAC, is its twin).
bool AlwaysPrefixed(int b7) {
    switch (b7) {
        case 0: case 1: case 3: case 13: case 14: case 15: case 16: case 17: case 19:
        case 27: case 28: case 29: case 30: case 127:
            return true;
        default:
            return false;
    }
}

}  // namespace

void EncodeChar(int byte) {
    const KermitTransferRecord& k = KermitTransfer;
    int b = byte;
    const int b7 = byte & 0x7F;
    if (k.binQuoting && (b & 0x80) != 0) {
        Append(static_cast<uint8_t>(k.binQuote));
        b = b7;
    }
    if ((b7 < 32 || b7 == 127) && (!k.bareControls || AlwaysPrefixed(b7))) {
        Append(k.ctlQuote);
        b = Ctl(b);
    }
    if (b7 == k.ctlQuote) Append(k.ctlQuote);
    if (k.repeating && b7 == k.repeatPrefix) Append(k.ctlQuote);
    if (k.binQuoting && b7 == k.binQuote) Append(k.ctlQuote);
    Append(static_cast<uint8_t>(b));
}

void EncodeByte(int byte) {
    KermitTransferRecord& k = KermitTransfer;
    if (!k.repeating) {
        EncodeChar(byte);
        return;
    }
    if (byte == k.lookahead) {
        if (++k.repeatCount < kLongestRun) return;
        Append(static_cast<uint8_t>(k.repeatPrefix));
        Append(ToChar(kLongestRun));
        k.repeatCount = 0;
        EncodeChar(byte);
    } else if (k.repeatCount == 1) {
        k.repeatCount = 0;
        EncodeChar(byte);
        EncodeChar(byte);
    } else if (k.repeatCount > 1) {
        Append(static_cast<uint8_t>(k.repeatPrefix));
        Append(ToChar(k.repeatCount + 1));
        k.repeatCount = 0;
        EncodeChar(byte);
    } else {
        EncodeChar(byte);
    }
}

int EncodeData() {
    KermitTransferRecord& k = KermitTransfer;
    k.outLength = 0;
    k.consumed = 0;
    if (k.lookahead == -1) k.current = static_cast<int16_t>(ReadFileByte());
    while (k.current != -1 && k.outLength < k.fillLimit) {
        k.lookahead = static_cast<int16_t>(ReadFileByte());
        EncodeByte(k.current);
        ++k.consumed;
        k.current = k.lookahead;
    }
    k.outData[k.outLength] = 0;
    return k.outLength;
}

int EncodeText(const char* text, int limit) {
    KermitTransferRecord& k = KermitTransfer;
    k.outLength = 0;
    for (const char* p = text; *p != '\0' && k.outLength < limit; ++p) EncodeChar(static_cast<uint8_t>(*p));
    return k.outLength;
}

int CheckData(const uint8_t* data, int length) { return WalkData(data, length, false); }

void DecodeData(const uint8_t* data, int length) { WalkData(data, length, true); }

int DecodeText(const uint8_t* data, int length, char* out, int size) {
    if (size <= 0) return -1;
    TextSink text{out, size, 0};
    const int result = WalkData(data, length, true, &text);
    out[text.length] = '\0';
    return result < 0 ? -1 : text.length;
}

void WriteFileByte(uint8_t byte) {
    KermitFileRecord& f = KermitFile;
    f.buffer[f.count++] = byte;
    if (f.count == kFileBuffer) WriteBuffer();
}

void FlushFile() {
    KermitFileRecord& f = KermitFile;
    // A text file that ends in a CR keeps it.
    if (f.heldCr) {
        f.heldCr = false;
        WriteFileByte('\r');
    }
    WriteBuffer();
}
