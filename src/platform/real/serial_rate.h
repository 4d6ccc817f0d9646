// Any bit rate on a serial descriptor, through the kernel's termios2 calls
// (the standard termios calls know only the table of B constants).  Kept in
// a file of its own: the kernel's termios header cannot meet <termios.h>.
#pragma once

namespace SerialRate {

// Sets the input and output rate; true when the kernel took a rate within
// 2% of the one asked for (a UART divides its clock and may round).
bool set(int fd, unsigned long rate);

// The output rate set on the descriptor, 0 when it cannot be read.
unsigned long get(int fd);

}  // namespace SerialRate
