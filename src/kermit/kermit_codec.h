// File bytes to packet data and back: control, eight-bit and repeat
// prefixing, over the read-ahead and write-behind buffer of KermitFile.
#pragma once
#include <cstdint>

// Sending.
int EncodeData();
void EncodeByte(int byte);
void EncodeChar(int byte);
int ReadFileByte();

// Receiving.  CheckData returns 0 when a data field decodes cleanly, -1 when
// it ends inside a prefix sequence or holds a repeat count below the blank.
int CheckData(const uint8_t* data, int length);
void DecodeData(const uint8_t* data, int length);
void WriteFileByte(uint8_t byte);
void FlushFile();
