// Line and terminal settings commands; their displays are in ui/settings_display.h.
#pragma once
#include <cstdint>

#include "ui/settings_display.h"

void SetParity();
void SetTransferMode();
void SetLinefeeds();
void SetDuplex();
void SetTerminalType();
void SetBaud();
