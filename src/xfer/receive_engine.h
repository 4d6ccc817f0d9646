// Receiving one file with the XMODEM block protocol, in a batch after the
// MODEM7 name exchange; a statistics block ahead of the data is taken in
// every mode.
#pragma once
#include <cstdint>

// The free space of the target disk, measured by the receive command.
struct FreeSpaceRecord {
    uint16_t bytesPerCluster;  // 0 stands for 65536
    uint16_t freeClusters;
};
extern FreeSpaceRecord FreeSpace;

// target: in a batch the directory prefix for the received name, otherwise
// the file to create.  0 received, 4 the batch is over, -1 failure.
int16_t ReceiveOneFile(const char* target, bool batch);
