// The keyboard decoder of the real platform, with its clock passed in.
// Checked: every key is a byte; every 0 is followed by the scan code of a
// key the decoder knows (the program takes the key after a 0 as a scan
// code); a key per byte at most, two for a sequence; after draining there is
// room to feed again; after a quiet second a plain letter is itself again;
// and typing without ESC passes unchanged (UTF-8 keys turned into the
// character set's bytes, or dropped when the set lacks them; the high bytes
// of an 8-bit host left out when the set is CP437).
//
// Input: one byte of options (bit 0: the host speaks UTF-8, bit 1: CP437
// rather than Latin-1), then pairs of a host byte and a control byte (low
// six bits: milliseconds since the previous byte, high two bits: how many
// keys the caller asks for right after feeding).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/keys.h"
#include "platform/real/charset.h"
#include "platform/real/key_decoder.h"

namespace {

bool KnownScan(int code) {
    static const uint8_t kScans[] = {1,   3,   59,  60,  61,  62,  63,  64,  65,  66,  67,  68,
                                     71,  72,  73,  75,  77,  79,  80,  81,  82,  83,  115, 116,
                                     117, 118, 119, 132, 133, 134, 141, 145, 146, 147, 151, 152,
                                     153, 155, 157, 159, 160, 161, 162, 163, 176, 177, 178, 179};
    for (uint8_t s : kScans) {
        if (s == code) return true;
    }
    // F1 to F10 with Shift, Ctrl and Alt; F11 and F12 with them; the host's
    // paste brackets and mouse reports.
    if (code >= Keys::kScanShiftF1 && code < Keys::kScanAltF1 + 10) return true;
    if (code >= Keys::kScanShiftF11 && code <= Keys::kScanAltF12) return true;
    return code >= Keys::kScanPasteStart && code <= Keys::kScanMouse;
}

// Strict UTF-8 (no overlong forms, no surrogates, at most U+10FFFF); false
// when the bytes are not UTF-8.
bool DecodeUtf8(const std::vector<uint8_t>& bytes, std::vector<uint32_t>* points) {
    for (size_t i = 0; i < bytes.size();) {
        const uint8_t b = bytes[i];
        int extra;
        uint32_t cp;
        uint32_t minimum;
        if (b < 0x80) {
            points->push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1, cp = b & 0x1F, minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0F, minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        if (i + extra >= bytes.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (bytes[i + k] & 0x3F);
        }
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        points->push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input in(data, size);
    const uint8_t options = in.byte();
    const bool utf8 = (options & 1) != 0;
    const Charset::Set set = (options & 2) != 0 ? Charset::kCp437 : Charset::kLatin1;
    KeyDecoder::reset(utf8, set);

    std::vector<uint8_t> fed;
    std::vector<int> keys;
    uint64_t now = 1000;
    bool slow = false;  // some byte came later than the escape wait
    auto ask = [&keys, &now] {
        const int key = KeyDecoder::next(now);
        if (key >= 0) keys.push_back(key);
        return key;
    };
    while (!in.empty()) {
        const uint8_t byte = in.byte();
        const uint8_t control = in.byte();
        const uint64_t delta = control & 0x3F;
        if (delta >= KeyDecoder::kEscapeWait) slow = true;
        now += delta;
        if (!KeyDecoder::room()) {
            while (ask() >= 0) {
            }
            FUZZ_CHECK(KeyDecoder::room(), "no room after every key was taken");
        }
        KeyDecoder::feed(byte, now);
        fed.push_back(byte);
        for (int i = 0; i < control >> 6; ++i) ask();
    }
    now += 1000;
    while (ask() >= 0) {
    }
    FUZZ_CHECK(KeyDecoder::room(), "no room after every key was taken");

    // At most the escape prefix (two keys) and one key per byte after it.
    FUZZ_CHECK(keys.size() <= 2 * fed.size() + 2, "%zu keys from %zu bytes", keys.size(), fed.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        FUZZ_CHECK(keys[i] >= 0 && keys[i] <= 255, "key %d", keys[i]);
        if (keys[i] == 0) {
            FUZZ_CHECK(i + 1 < keys.size() && KnownScan(keys[i + 1]),
                       "key 0 (at %zu of %zu) not followed by a known scan code (%d)", i,
                       keys.size(), i + 1 < keys.size() ? keys[i + 1] : -1);
            ++i;
        }
    }

    // Typing without ESC passes unchanged.  What an 8-bit host's high bytes
    // become in CP437 is the decoder's own choice, so those are left out.
    bool plain = !slow;
    for (uint8_t b : fed) {
        if (b == 27 || b == 0 || (b >= 0x80 && !utf8 && set != Charset::kLatin1)) plain = false;
    }
    if (plain) {
        std::vector<int> expected;
        if (!utf8) {
            expected.assign(fed.begin(), fed.end());
        } else {
            std::vector<uint32_t> points;
            if (!DecodeUtf8(fed, &points)) plain = false;
            for (uint32_t cp : points) {
                const int key = cp < 0x80 ? static_cast<int>(cp) : Charset::fromUnicode(set, cp);
                if (key >= 0) expected.push_back(key);
            }
        }
        if (plain) {
            FUZZ_CHECK(keys == expected, "plain typing of %zu bytes gave %zu keys, expected %zu",
                       fed.size(), keys.size(), expected.size());
        }
    }

    // After a quiet second the decoder is back at its start.
    KeyDecoder::feed('z', now);
    const int z = KeyDecoder::next(now);
    FUZZ_CHECK(z == 'z', "a letter after a quiet second gave %d", z);
    return 0;
}
