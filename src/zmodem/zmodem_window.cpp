// The transfer window's fields for the ZMODEM file in hand.
#include "zmodem/zmodem_window.h"

#include "machine/comm_port.h"
#include "ui/transfer_window.h"
#include "zmodem/zmodem.h"
#include "zmodem/zmodem_frame.h"

namespace ZmodemWindow {

namespace {

namespace W = TransferWindow;

int64_t BytesLeft() {
    const ZmodemTransferRecord& z = ZmodemTransfer;
    if (z.file < 0 || z.size < 0) return 0;
    const int64_t left = static_cast<int64_t>(z.size) - z.offset;
    return left > 0 ? left : 0;
}

}  // namespace

int16_t triesLeft() { return static_cast<int16_t>(W::triesLimit - W::triesUsed); }

bool gaveUp() { return W::triesUsed > W::triesLimit; }

void show(const char* status) {
    const ZmodemTransferRecord& z = ZmodemTransfer;
    W::update(z.file >= 0 ? z.fileName : "", z.offset / 1024, triesLeft(), BytesLeft(), status);
}

Outcome fault(const char* status) {
    if (CommPort::lineGone()) {
        show("Line gone");
        ZmodemTransfer.result = -1;
        return Outcome::kLineGone;
    }
    // The user gave up while the reader waited (Zmodem::kGivenUp).
    if (gaveUp()) return Outcome::kGivenUp;
    ++W::triesUsed;
    show(status);
    W::poll();
    return gaveUp() ? Outcome::kGivenUp : Outcome::kAgain;
}

void cancel(const char* reason) {
    Zmodem::Out::cancel();
    show(reason);
    Zmodem::In::swallow();
    ZmodemTransfer.result = -1;
}

bool look() {
    if (gaveUp()) return true;
    W::poll();
    return gaveUp();
}

}  // namespace ZmodemWindow
