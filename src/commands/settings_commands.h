// Line and terminal settings commands and their displays.
#pragma once
#include <cstdint>

void SetParity();
void SetTransferMode();
void SetLinefeeds();
void SetDuplex();
void SetTerminalType();
void SetBaud();
void ShowParity();
void ShowTransferMode();
void ShowLinefeeds();
void ShowDuplex();
void ShowTerminalType();
void ShowBaud();
void ShowCommandKey(uint8_t key);
uint16_t NormaliseBaud(uint16_t value);
