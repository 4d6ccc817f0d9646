// The KERMIT send command: the file list and the send state machine.
#include <cstdio>
#include <cstring>

#include "commands/command_prompt.h"
#include "commands/prompts.h"
#include "files/file_names.h"
#include "kermit/kermit_codec.h"
#include "kermit/kermit_commands.h"
#include "kermit/kermit_packet.h"
#include "platform/dos.h"
#include "screen/screen.h"
#include "xfer/transfer_window.h"

namespace {

// The search of the current word, kept from its first match to the next ones.
FindData SendFind;
// The found path did not fit in fileName: the file cannot be sent.
bool NameTooLong;

enum Verdict { kAcknowledged, kKeep, kAbort };

void UpdateWith(const char* status) {
    const KermitTransferRecord& k = KermitTransfer;
    TransferWindow::update(
        k.fileName, k.packetCount,
        static_cast<int16_t>(TransferWindow::triesLimit - TransferWindow::triesUsed), k.remaining,
        status);
}

// Reads the receiver's answer and judges it by the rule shared by every
// state.  nakNextIsAck: a NAK for the number after seq acknowledges seq.
Verdict AwaitReply(bool nakNextIsAck, int* length) {
    KermitTransferRecord& k = KermitTransfer;
    int seq = 0;
    *length = 0;
    const uint8_t type = ReadPacket(length, &seq, k.inData);
    switch (type) {
        case 'Y': return seq == k.seq ? kAcknowledged : kKeep;
        case 'N': return nakNextIsAck && PreviousSeq(seq) == k.seq ? kAcknowledged : kKeep;
        case 0: return kKeep;
        case 'E':
            TakeRemoteMessage();
            return kAbort;
        default: return kAbort;
    }
}

// Builds the next data packet; 0 when the file could not be read.
int NextDataPacket() {
    EncodeData();
    KermitTransfer.remaining -= KermitTransfer.consumed;
    return KermitFile.failed ? 0 : 1;
}

uint8_t SendInitState() {
    KermitTransferRecord& k = KermitTransfer;
    ++TransferWindow::triesUsed;
    SendPacket('S', k.seq, BuildInitParams(k.outData), k.outData);
    int length = 0;
    const Verdict verdict = AwaitReply(false, &length);
    if (verdict == kAbort) return 'A';
    if (verdict == kKeep) return 'S';
    AdoptInitParams(k.inData, length);
    if (k.eol == 0) k.eol = 13;
    if (k.ctlQuote == 0) k.ctlQuote = '#';
    TransferWindow::triesUsed = 0;
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    return 'F';
}

// Opens fileName for the encoder; 0 when it cannot be opened.
int OpenSendFile() {
    KermitTransferRecord& k = KermitTransfer;
    if (k.fileName[0] == '\0' || NameTooLong) return 0;
    const int handle = Dos::open(k.fileName, Dos::kRead);
    if (handle < 0) return 0;
    KermitFile.handle = static_cast<uint16_t>(handle);
    KermitFile.position = 0;
    KermitFile.count = 0;
    KermitFile.failed = false;
    k.lookahead = -1;
    k.outLength = 0;
    k.repeatCount = 0;
    return 1;
}

uint8_t SendFileState() {
    KermitTransferRecord& k = KermitTransfer;
    k.packetCount = 0;
    ++TransferWindow::triesUsed;
    if (KermitFile.handle == 0 && !OpenSendFile()) return 'A';
    char name[kKermitNameLength + 1];
    const int namePart = SplitDirectory(name, k.fileName);
    TakeName(name, k.fileName + namePart);
    for (char* p = name; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
    SendPacket('F', k.seq, static_cast<int>(std::strlen(name)),
               reinterpret_cast<const uint8_t*>(name));
    int length = 0;
    const Verdict verdict = AwaitReply(true, &length);
    if (verdict == kAbort) return 'A';
    if (verdict == kKeep) return 'F';
    TransferWindow::triesUsed = 0;
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    return NextDataPacket() ? 'D' : 'A';
}

uint8_t SendDataState() {
    KermitTransferRecord& k = KermitTransfer;
    ++TransferWindow::triesUsed;
    SendPacket('D', k.seq, k.outLength, k.outData);
    int length = 0;
    const Verdict verdict = AwaitReply(true, &length);
    if (verdict == kAbort) return 'A';
    if (verdict == kKeep) return 'D';
    TransferWindow::triesUsed = 0;
    ++k.packetCount;
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    if (!NextDataPacket()) return 'A';
    return k.outLength == 0 ? 'Z' : 'D';
}

uint8_t SendEofState() {
    KermitTransferRecord& k = KermitTransfer;
    ++TransferWindow::triesUsed;
    SendPacket('Z', k.seq, 0, k.outData);
    int length = 0;
    const Verdict verdict = AwaitReply(true, &length);
    if (verdict == kAbort) return 'A';
    if (verdict == kKeep) return 'Z';
    TransferWindow::triesUsed = 0;
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    CloseKermitFile();
    NextFile();
    return k.fileName[0] == '\0' ? 'B' : 'F';
}

uint8_t SendBreakState() {
    KermitTransferRecord& k = KermitTransfer;
    ++TransferWindow::triesUsed;
    SendPacket('B', k.seq, 0, k.outData);
    int length = 0;
    const Verdict verdict = AwaitReply(true, &length);
    if (verdict == kAbort) return 'A';
    if (verdict == kKeep) return 'B';
    TransferWindow::triesUsed = 0;
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    return 'C';
}

bool AtWordEnd(char ch) { return ch == '\0' || IsWordSeparator(static_cast<unsigned char>(ch)); }

void SkipWord() {
    int& c = KermitTransfer.listCursor;
    while (!AtWordEnd(AnswerLine[c])) ++c;
    while (AnswerLine[c] != '\0' && IsWordSeparator(static_cast<unsigned char>(AnswerLine[c]))) ++c;
}

// fileName = the directory of the word followed by the found name.
void TakeFoundName() {
    KermitTransferRecord& k = KermitTransfer;
    char prefix[sizeof k.fileSpec];
    SplitDirectory(prefix, k.fileSpec);
    const int written =
        std::snprintf(k.fileName, sizeof k.fileName, "%s%s", prefix, SendFind.name);
    NameTooLong = written > kKermitNameLength;
}

}  // namespace

void NextFile() {
    KermitTransferRecord& k = KermitTransfer;
    for (;;) {
        while (AnswerLine[k.listCursor] != '\0' &&
               IsWordSeparator(static_cast<unsigned char>(AnswerLine[k.listCursor]))) {
            ++k.listCursor;
        }
        if (AnswerLine[k.listCursor] == '\0') return;
        TakeName(k.fileSpec, AnswerLine + k.listCursor);
        k.remaining = 0;
        k.fileName[0] = '\0';
        NameTooLong = false;
        if (k.matchCount == 0) SendFind.searchAttributes = 0;
        if (FindFile(k.fileSpec, k.matchCount, &SendFind)) {
            ++k.matchCount;
            TakeFoundName();
            k.remaining = static_cast<int32_t>(SendFind.size);
            return;
        }
        if (k.matchCount == 0) {
            TransferWindow::update(k.fileSpec, 0, 0, 0, "");
            if (!AskYesNo("\aFile not Found, try next one?")) return;
        }
        k.matchCount = 0;
        SkipWord();
    }
}

void RunSendMachine() {
    KermitTransferRecord& k = KermitTransfer;
    k.state = 'S';
    TransferWindow::triesUsed = 0;
    k.seq = 0;
    for (;;) {
        TransferWindow::poll();
        if (TransferWindow::triesUsed >= TransferWindow::triesLimit) k.state = kKermitGiveUp;
        switch (k.state) {
            case 'S':
                UpdateWith("Send Initialization");
                k.state = SendInitState();
                ShowKermitLabels();
                break;
            case 'F':
                UpdateWith("Sending Filename");
                k.state = SendFileState();
                break;
            case 'D':
                UpdateWith("Sending Data Block");
                k.state = SendDataState();
                break;
            case 'Z':
                UpdateWith("\aEnd of File");
                k.state = SendEofState();
                break;
            case 'B':
                TransferWindow::frozen = false;
                UpdateWith("\aLast File Sent OK");
                k.state = SendBreakState();
                break;
            case 'C':
                TransferWindow::frozen = false;
                UpdateWith("All Files Sent OK");
                Beep(2);
                return;
            case 'A':
                Beep(2);
                [[fallthrough]];
            default:
                TransferWindow::frozen = false;
                UpdateWith(k.message);
                Beep(1);
                CloseKermitFile();
                return;
        }
    }
}

void SendFiles() {
    KermitTransferRecord& k = KermitTransfer;
    MessageLine::shown = false;
    if (RepaintRow < 4) RepaintRow = 4;
    TransferWindow::open();
    ShowKermitLabels();
    Screen::moveTo(1, 3);
    if (AskLine("File(s) to send: ", AnswerLine) == 0) return;
    k.listCursor = 0;
    ResetKermitTransfer();
    MessageLine::shown = true;
    RepaintRow = 0;
    k.matchCount = 0;
    NextFile();
    RunSendMachine();
}
