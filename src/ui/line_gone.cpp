// The mark of a gone line on the message row.
#include "ui/line_gone.h"

#include "platform/platform.h"
#include "screen/screen.h"

namespace {

constexpr int kStateSize = 160;
unsigned long goneMessage = 0;  // MessageLine::count when the mark was last shown

}  // namespace

void ShowLineGone(bool bell) {
    char text[kStateSize];
    Platform::lineState(text, sizeof text);
    MessageLine::show(bell ? "Line gone: %.62s\a" : "Line gone: %.62s", text);
    goneMessage = MessageLine::count;
}

bool LineGoneShown() { return MessageLine::shown && goneMessage != 0 && MessageLine::count == goneMessage; }
