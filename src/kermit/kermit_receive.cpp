// The KERMIT receive command: the target directory and the receive state
// machine.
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

const char kDiskFullText[] = "Disk Full, File Not Transferred";

// The packet just read.
struct Received {
    uint8_t type;
    int length;
    int seq;
};

void UpdateWith(const char* status) {
    const KermitTransferRecord& k = KermitTransfer;
    TransferWindow::update(
        k.fileName, k.packetCount,
        static_cast<int16_t>(TransferWindow::triesLimit - TransferWindow::triesUsed), k.remaining,
        status);
}

Received Take() {
    ++TransferWindow::triesUsed;
    Received r{0, 0, 0};
    r.type = ReadPacket(&r.length, &r.seq, KermitTransfer.inData);
    return r;
}

void Acknowledge(int seq) { SendPacket('Y', seq, 0, KermitTransfer.outData); }

void Refuse() { SendPacket('N', KermitTransfer.seq, 0, KermitTransfer.outData); }

// The rule for whatever a state does not name itself.
uint8_t Otherwise(const Received& r, uint8_t keep) {
    if (r.type == 'E') {
        TakeRemoteMessage();
        return 'A';
    }
    if (r.type == 0) {
        Refuse();
        return keep;
    }
    return 'A';
}

bool IsPrevious(int seq) { return seq == PreviousSeq(KermitTransfer.seq); }

// fileName = the target directory and the name part of the sender's name, in
// upper case.  The name is what follows the last ':', '\' or '/', so that a
// sender can only create files inside the chosen directory; an empty name,
// "." and "..", and a path longer than fileName holds, are refused (0).
int TakeReceivedName(const char* sent) {
    KermitTransferRecord& k = KermitTransfer;
    const char* name = sent;
    for (const char* p = sent; *p != '\0'; ++p) {
        if (*p == ':' || *p == '\\' || *p == '/') name = p + 1;
    }
    if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 0;
    char directory[sizeof k.fileSpec];
    TakeName(directory, k.fileSpec);
    const int written = std::snprintf(k.fileName, sizeof k.fileName, "%s%s", directory, name);
    if (written > kKermitNameLength) {
        k.fileName[0] = '\0';
        return 0;
    }
    for (char* p = k.fileName; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
    return 1;
}

// Creates the file named by the header packet; 0 when it cannot be made.
int CreateReceivedFile() {
    if (!TakeReceivedName(reinterpret_cast<const char*>(KermitTransfer.inData))) return 0;
    char kept[kKeptNameSize];
    const int handle = CreateKeepingBackup(KermitTransfer.fileName, kept);
    if (handle < 0) return 0;
    TransferWindow::showKept(KermitTransfer.fileName, kept);
    KermitFile.handle = static_cast<uint16_t>(handle);
    KermitFile.position = 0;
    KermitFile.count = 0;
    KermitFile.failed = false;
    return 1;
}

// Whatever was decoded reaches the disk, and the file is closed.
void KeepWhatArrived() {
    if (KermitFile.handle == 0) return;
    FlushFile();
    CloseKermitFile();
}

uint8_t ReceiveInitState() {
    KermitTransferRecord& k = KermitTransfer;
    const Received r = Take();
    if (r.type != 'S') return Otherwise(r, 'R');
    AdoptInitParams(k.inData, r.length);
    SendPacket('Y', k.seq, BuildInitParams(k.outData), k.outData);
    TransferWindow::triesUsed = 0;
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    return 'F';
}

uint8_t ReceiveFileState() {
    KermitTransferRecord& k = KermitTransfer;
    k.packetCount = 0;
    const Received r = Take();
    switch (r.type) {
        case 'S':
            if (!IsPrevious(r.seq)) return 'A';
            SendPacket('Y', r.seq, BuildInitParams(k.outData), k.outData);
            return 'F';
        case 'Z':
            if (!IsPrevious(r.seq)) return 'A';
            Acknowledge(r.seq);
            return 'F';
        case 'F':
            if (r.seq != k.seq || !CreateReceivedFile()) return 'A';
            Acknowledge(k.seq);
            TransferWindow::triesUsed = 0;
            k.seq = static_cast<int16_t>(NextSeq(k.seq));
            return 'D';
        case 'B':
            if (r.seq != k.seq) return 'A';
            Acknowledge(k.seq);
            return 'C';
        default: return Otherwise(r, 'F');
    }
}

uint8_t TakeData(const Received& r) {
    KermitTransferRecord& k = KermitTransfer;
    // A field that cannot be decoded is treated as a damaged packet: the
    // sender is asked for it again.
    if (CheckData(k.inData, r.length) < 0) {
        Refuse();
        return 'D';
    }
    DecodeData(k.inData, r.length);
    if (KermitFile.failed) {
        std::strcpy(k.message, kDiskFullText);
        return 'A';
    }
    Acknowledge(k.seq);
    TransferWindow::triesUsed = 0;
    ++k.packetCount;
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    return 'D';
}

uint8_t ReceiveDataState() {
    KermitTransferRecord& k = KermitTransfer;
    const Received r = Take();
    switch (r.type) {
        case 'D':
            if (r.seq == k.seq) return TakeData(r);
            if (!IsPrevious(r.seq)) return 'A';
            Acknowledge(r.seq);
            return 'D';
        case 'F':
            if (!IsPrevious(r.seq)) return 'A';
            Acknowledge(r.seq);
            return 'D';
        case 'Z':
            if (r.seq != k.seq) return 'A';
            // The end of file is acknowledged only once the file is safely on
            // the disk, so that the sender never reports a short file as sent.
            FlushFile();
            if (KermitFile.failed) {
                std::strcpy(k.message, kDiskFullText);
                return 'A';
            }
            Acknowledge(k.seq);
            CloseKermitFile();
            k.seq = static_cast<int16_t>(NextSeq(k.seq));
            return 'F';
        default: return Otherwise(r, 'D');
    }
}

}  // namespace

void RunReceiveMachine() {
    KermitTransferRecord& k = KermitTransfer;
    k.state = 'R';
    TransferWindow::triesUsed = 0;
    k.seq = 0;
    for (;;) {
        TransferWindow::poll();
        if (TransferWindow::triesUsed >= TransferWindow::triesLimit) k.state = kKermitGiveUp;
        switch (k.state) {
            case 'R':
                UpdateWith("Receive Initialization");
                k.state = ReceiveInitState();
                ShowKermitLabels();
                break;
            case 'F':
                UpdateWith("Getting File Name");
                k.state = ReceiveFileState();
                break;
            case 'D':
                UpdateWith("Awaiting Data Block");
                k.state = ReceiveDataState();
                break;
            case 'C':
                TransferWindow::frozen = false;
                UpdateWith("All Files Recieived");
                Beep(2);
                return;
            case 'A':
                Beep(2);
                [[fallthrough]];
            default:
                TransferWindow::frozen = false;
                UpdateWith(k.message);
                Beep(1);
                KeepWhatArrived();
                return;
        }
    }
}

void ReceiveFiles() {
    KermitTransferRecord& k = KermitTransfer;
    MessageLine::shown = false;
    if (RepaintRow < 4) RepaintRow = 4;
    ResetKermitTransfer();
    TransferWindow::open();
    ShowKermitLabels();
    Screen::moveTo(1, 3);
    if (AskLine("Disk or directory to put files in, or * for default: ", AnswerLine) == 0) return;
    MessageLine::shown = true;
    RepaintRow = 0;
    SplitDirectory(k.fileSpec, AnswerLine);
    RunReceiveMachine();
}
