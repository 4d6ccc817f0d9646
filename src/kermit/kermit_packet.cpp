// KERMIT packets: framing, the one-character checksum, the time limits of
// reading, and the send-init exchange.
#include "kermit/kermit_packet.h"

#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "core/terminal_loop.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "platform/dos.h"
#include "screen/screen.h"
#include "xfer/transfer_window.h"

KermitTransferRecord KermitTransfer;
KermitFileRecord KermitFile;

namespace {

constexpr uint8_t kSoh = 1;
constexpr int kMarkAttempts = 30;
constexpr uint16_t kMarkWait = 100;   // hundredths: one second per attempt
constexpr uint16_t kCharWait = 1000;  // hundredths: ten seconds per character
constexpr int kInitFields = 9;

// ReadBody results besides a packet type.
constexpr int kNoPacket = 0;
constexpr int kRestart = -2;

void Put(uint8_t ch) { CommPort::send(ApplyParity(ch, Settings.parity)); }

uint8_t Fold(uint8_t sum) { return static_cast<uint8_t>((sum + ((sum & 0xC0) >> 6)) & 0x3F); }

// A received character, cut to seven bits when the line has parity; -1 for none.
int Receive(uint16_t hundredths) {
    const int ch = CommPort::receive(hundredths);
    if (ch < 0 || Settings.parity == 0) return ch;
    return ch & 0x7F;
}

// One character of LEN to DATA: summed, or kNoPacket on time-out, or kRestart on SOH.
int TakeSummed(int* ch) {
    *ch = Receive(kCharWait);
    if (*ch < 0) return kNoPacket;
    if (*ch == kSoh) return kRestart;
    KermitTransfer.checksum = static_cast<uint8_t>(KermitTransfer.checksum + *ch);
    return 1;
}

// Waits for the mark; 1 when SOH came, 0 after the attempts or the cancel key.
int WaitForMark() {
    for (int attempt = 0; attempt < kMarkAttempts; ++attempt) {
        if (Receive(kMarkWait) == kSoh) return 1;
        const int key = Console::readKey();
        if (key != 0 && key == Settings.cancelKey) {
            TransferWindow::triesUsed = static_cast<uint16_t>(TransferWindow::triesLimit + 1);
            return 0;
        }
    }
    return 0;
}

// Everything after the mark: the packet type, kNoPacket, or kRestart.
int ReadBody(int* length, int* seq, uint8_t* data) {
    KermitTransfer.checksum = 0;
    int len = 0;
    int sq = 0;
    int type = 0;
    int result = TakeSummed(&len);
    if (result != 1) return result;
    // A length below "#" or beyond the data buffer comes only from a broken
    // line: the packet is bad, and the rest of it is stray characters.
    const int count = UnChar(static_cast<uint8_t>(len)) - 3;
    if (count < 0 || count > kKermitMaxData) return kNoPacket;
    if ((result = TakeSummed(&sq)) != 1) return result;
    if ((result = TakeSummed(&type)) != 1) return result;
    for (int i = 0; i < count; ++i) {
        int ch = 0;
        if ((result = TakeSummed(&ch)) != 1) return result;
        data[i] = static_cast<uint8_t>(ch);
    }
    data[count] = 0;
    const int check = Receive(kCharWait);
    if (check < 0) return kNoPacket;
    if (check == kSoh) return kRestart;
    if (Fold(KermitTransfer.checksum) != UnChar(static_cast<uint8_t>(check))) return kNoPacket;
    *length = count;
    *seq = UnChar(static_cast<uint8_t>(sq));
    return type;
}

bool IsLetter(int ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

void AdoptField(int position, uint8_t ch) {
    KermitTransferRecord& k = KermitTransfer;
    switch (position) {
        case 9: k.repeatPrefix = ch; break;
        case 8: break;  // CHKT: only the one-character check exists here
        case 7: k.binQuote = ch; break;
        case 6: k.ctlQuote = ch; break;
        case 5: k.eol = static_cast<uint8_t>(UnChar(ch)); break;
        case 4: k.padChar = Ctl(ch); break;
        case 3: k.padCount = static_cast<int16_t>(UnChar(ch)); break;
        case 2: TransferWindow::triesLimit = static_cast<uint16_t>(UnChar(ch)); break;
        case 1: {
            const int m = UnChar(ch);
            if (m <= kKermitMaxData) k.peerMaxLength = static_cast<int16_t>(m);
            break;
        }
        default: break;
    }
}

}  // namespace

void ResetKermitTransfer() {
    KermitTransferRecord& k = KermitTransfer;
    const bool parity = Settings.parity != 0;
    k.peerMaxLength = kKermitMaxData;
    k.padCount = 0;
    k.padChar = 0;
    k.eol = 13;
    k.ctlQuote = '#';
    k.binQuote = parity ? '&' : 'N';
    k.binQuoting = parity;
    k.repeatPrefix = '~';
    k.repeating = true;
    k.repeatCount = 0;
    k.fillLimit = 86;
    std::strcpy(k.message, "File Not Transferred");
    k.fileName[0] = '\0';
    k.fileSpec[0] = '\0';
    k.remaining = 0;
    k.current = -1;
    k.lookahead = -1;
    KermitFile.handle = 0;
    KermitFile.position = 0;
    KermitFile.count = 0;
    KermitFile.failed = false;
    TransferWindow::triesLimit = 40;
    TransferWindow::triesUsed = 0;
    TransferWindow::lastStatus[0] = '\0';
    CommPort::purge(0);
}

void SendPacket(uint8_t type, int seq, int length, const uint8_t* data) {
    const KermitTransferRecord& k = KermitTransfer;
    for (int i = 0; i < k.padCount; ++i) Put(k.padChar);
    Put(kSoh);
    uint8_t sum = 0;
    auto summed = [&sum](uint8_t ch) {
        Put(ch);
        sum = static_cast<uint8_t>(sum + ch);
    };
    summed(ToChar(length + 3));
    summed(ToChar(seq));
    summed(type);
    for (int i = 0; i < length; ++i) summed(data[i]);
    // Whatever came in while the packet went out (an echo, a stale reply) is
    // never taken for the answer.
    CommPort::purge(0);
    Put(ToChar(Fold(sum)));
    Put(k.eol);
}

uint8_t ReadPacket(int* length, int* seq, uint8_t* data) {
    if (!WaitForMark()) return 0;
    int result = kRestart;
    while (result == kRestart) result = ReadBody(length, seq, data);
    return static_cast<uint8_t>(result);
}

int BuildInitParams(uint8_t* data) {
    const KermitTransferRecord& k = KermitTransfer;
    data[0] = ToChar(kKermitMaxData);  // MAXL
    data[1] = ToChar(40);              // TIME
    data[2] = ToChar(0);               // NPAD
    data[3] = Ctl(0);                  // PADC
    data[4] = ToChar(13);              // EOL
    data[5] = k.ctlQuote;
    data[6] = static_cast<uint8_t>(k.binQuote);
    data[7] = '1';
    data[8] = static_cast<uint8_t>(k.repeatPrefix);
    data[9] = 0;
    return kInitFields;
}

void AdoptInitParams(const uint8_t* data, int length) {
    KermitTransferRecord& k = KermitTransfer;
    // "&" when this side asks for eight-bit prefixing (the line has parity).
    const uint16_t own = k.binQuote;
    if (length > kInitFields) length = kInitFields;
    k.repeatPrefix = ' ';
    k.binQuoting = false;
    k.repeating = false;
    for (int position = length; position >= 1; --position) AdoptField(position, data[position - 1]);
    if (TransferWindow::triesLimit > 94) TransferWindow::triesLimit = 94;
    if (TransferWindow::triesLimit < 20) TransferWindow::triesLimit = 20;
    k.repeating = k.repeatPrefix != ' ';
    // "Y" only agrees to a prefix that this side asks for: peers answer an
    // offer of "N" with "Y" and then take "&" as an ordinary character.
    if (k.binQuote == 'Y') k.binQuote = own == '&' ? '&' : 'N';
    const uint16_t q = k.binQuote;
    k.binQuoting = !(q < 33 || IsLetter(q) || q == k.ctlQuote ||
                     (k.repeating && q == k.repeatPrefix));
    int fill = k.peerMaxLength - 4;
    if (k.repeating) fill -= 2;
    if (k.binQuoting) fill -= 1;
    // With both prefixings a source byte can take six characters (a run of
    // two eight-bit control characters); one more keeps the field within the
    // peer's MAXL, so that LEN never becomes DEL.
    if (k.repeating && k.binQuoting) fill -= 1;
    // A peer that leaves no room for data (MAXL of a blank, say) still gets
    // one source byte per packet rather than an empty file sent as complete.
    if (fill < 1) fill = 1;
    k.fillLimit = static_cast<int16_t>(fill);
}

void ShowKermitLabels() {
    Screen::moveTo(3, 57);
    Console::print(" (KERMIT) ");
    Console::print(KermitTransfer.binQuoting ? "(ebq) " : "      ");
    Console::print(KermitTransfer.repeating ? "(rpt)" : "     ");
}

void CloseKermitFile() {
    if (KermitFile.handle != 0) Dos::close(KermitFile.handle);
    KermitFile.handle = 0;
}

void TakeRemoteMessage() {
    std::snprintf(KermitTransfer.message, sizeof KermitTransfer.message, "Remote: \"%.94s\"",
                  reinterpret_cast<const char*>(KermitTransfer.inData));
}
