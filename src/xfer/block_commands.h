// The t and r commands in the block modes (SOLVAR, MODEM7, XMODEM).
#pragma once

void SendBlockFiles();
void ReceiveBlockFiles();
