// Bit rates through TCGETS2 / TCSETS2 and BOTHER.
#include "platform/real/serial_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace SerialRate {

bool set(int fd, unsigned long rate, unsigned standard) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    const tcflag_t bits = standard != 0 ? static_cast<tcflag_t>(standard) : static_cast<tcflag_t>(BOTHER);
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= bits | (bits << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(rate);
    t.c_ospeed = static_cast<speed_t>(rate);
    if (ioctl(fd, TCSETS2, &t) != 0) return false;
    unsigned long got = get(fd);
    unsigned long difference = got > rate ? got - rate : rate - got;
    return got != 0 && difference * 50 <= rate;
}

unsigned long get(int fd) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
}

}  // namespace SerialRate
