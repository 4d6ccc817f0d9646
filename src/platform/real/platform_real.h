// The real platform's start-up: host terminal, signals, line and tick.
#pragma once

namespace RealPlatform {

// Descriptors 0 to 2 that the program was started without are opened on
// /dev/null, before anything else is opened: otherwise the next descriptor
// the program opens (the tick's, the line's, a file's) would take their
// place and be read as the keyboard or written as the screen.
void openStandardDescriptors();

// Takes the host terminal (raw mode, signal handlers), names the line from
// VASTREL_LINE and starts the 60 Hz tick.  Without a screen the host
// terminal is left as it is: only the signal handlers are set.
void start(bool screen = true);

// The phone directory file's path: given (--directory) as it is, else name
// (the patch area's) when absolute, else name under $XDG_CONFIG_HOME/vastrel/
// (~/.config/vastrel/).
void settlePhoneDirectory(const char* given, const char* name);

// vastrel --list: the serial ports present, one a line through out: the
// /dev/serial/by-id names with the device each leads to, then the other
// ttyUSB, ttyACM and ttyS devices that answer.
void listPorts(void (*out)(const char* line));

// Whether path names a character device (a link to one included): a word
// such as ttyS0, given where that device lies, is a line and not an entry.
bool isDevice(const char* path);

}  // namespace RealPlatform
