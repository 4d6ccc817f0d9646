// File bytes to packet data and back: control, eight-bit and repeat
// prefixing, over the read-ahead and write-behind buffer of KermitFile.
#pragma once
#include <cstdint>

// Sending.
int EncodeData();
void EncodeByte(int byte);
void EncodeChar(int byte);
int ReadFileByte();
// A text (a file name, an error message) into the packet data, prefixed as
// file data are, while the field is shorter than limit; returns its length.
int EncodeText(const char* text, int limit);

// Receiving.  CheckData returns 0 when a data field decodes cleanly, -1 when
// it ends inside a prefix sequence or holds a repeat count below the blank.
int CheckData(const uint8_t* data, int length);
void DecodeData(const uint8_t* data, int length);
// A data field that holds a text (a file name): decoded by the same prefix
// rules into out (size bytes with the terminator; the rest is cut).  The
// decoded length, or -1 when the field is malformed.
int DecodeText(const uint8_t* data, int length, char* out, int size);
void WriteFileByte(uint8_t byte);
void FlushFile();
