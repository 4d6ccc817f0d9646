// Dialing a Hayes modem on the line, and hanging it up.  WiFi modems and
// telnet-serial bridges that take ATDT host:port go the same way.
#pragma once
#include "directory/phone_directory.h"

namespace Dialer {

// The line in use was dialed and the modem said CONNECT.
extern bool dialed;

// Seconds between a BUSY or NO CARRIER and the next dial.
constexpr int kRedialPause = 5;
// Seconds the modem has to answer its set-up string.
constexpr int kInitWait = 5;

// The entry's init string (answered OK), then ATDT and its number; waits
// the entry's dial-wait for CONNECT, BUSY, NO CARRIER, NO DIALTONE,
// NO ANSWER or ERROR, the modem's words on the message line; redials after
// BUSY and NO CARRIER.  The cancel key ends it at once.  1 when connected.
int dial(const PhoneDirectory::Entry& entry);

// The X command on a dialed line: DTR dropped for a second; a modem that
// then still answers gets +++ between its guard times and ATH0.
void hangUp();

}  // namespace Dialer
