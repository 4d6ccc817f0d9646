// Conversation capture.
#pragma once
#include <cstdint>

namespace CaptureBuffer {
extern uint8_t* data;
extern unsigned capacity;
extern unsigned fill;
extern bool xoffSent;
// When the oldest waiting byte came (TickClock::uptime).
extern int32_t firstWaiting;
void init(uint8_t* area, unsigned size);
}  // namespace CaptureBuffer

extern bool Capturing;
extern char CaptureFileName[81];

void CaptureChar(uint8_t ch);
void CaptureCheck();
// The ticks until CaptureCheck writes what waits; kNoTickLimit when nothing does.
int32_t CaptureTicksLeft();
int CaptureFlush();
void StartCapture();
void StopCapture();
// Capture into a named file at once ("+NAME" appends); the report is written
// at the cursor.  False when the file cannot be made.
bool CaptureTo(const char* name);

// The first name of an answer, in upper case (capture and text transfer files).
void TakeUpperName(char* dest, const char* answer);
