// The texts that show each line and terminal setting, shared by the
// settings commands, the status screen and the commands that show the line.
#pragma once
#include <cstdint>

void ShowParity();
void ShowTransferMode();
// The KERMIT link offered beyond the classic exchange.
void ShowKermitOptions();
void ShowLinefeeds();
void ShowDuplex();
void ShowTerminalType();
void ShowBaud();
void ShowCommandKey(uint8_t key);
uint32_t NormaliseBaud(uint32_t value);

// The names of the control codes 1 to 31, ended by a record with code 0.
struct ControlKeyName {
    uint8_t code;
    char name[11];
};
extern const ControlKeyName ControlKeyNames[32];
