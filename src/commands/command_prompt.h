// The command prompt, its dispatcher, the menu and the status screen.
#pragma once
#include <cstdint>

#include "ui/repaint_row.h"

void CommandPrompt();
int DispatchCommand(int key);
void ShowMenu();
void ShowStatus();
[[noreturn]] void QuitToDos();
