// ASCII text send and receive.
#pragma once

void SendTextFile();
void ReceiveTextFile();
