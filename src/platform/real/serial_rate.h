// Any bit rate on a serial descriptor, through the kernel's termios2 calls
// (the standard termios calls know only the table of B constants).  Kept in
// a file of its own: the kernel's termios header cannot meet <termios.h>.
#pragma once

namespace SerialRate {

// Sets the input and output rate; true when the kernel took a rate within
// 2% of the one asked for (a UART divides its clock and may round).
// standard: the rate's B constant, or 0 for a rate outside the table (set
// as BOTHER).  The rate itself goes with a standard constant too, so that
// what the kernel keeps for the descriptor reads back the same.
bool set(int fd, unsigned long rate, unsigned standard);

// The output rate set on the descriptor, 0 when it cannot be read.
unsigned long get(int fd);

}  // namespace SerialRate
