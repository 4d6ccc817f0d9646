// The KERMIT t and r commands.
#pragma once

void SendFiles();
void ReceiveFiles();
