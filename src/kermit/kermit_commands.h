// The KERMIT t and r commands.
#pragma once

void SendFiles();
void ReceiveFiles();

// The pieces of the commands: the file list and the two state machines.
void NextFile();
void RunSendMachine();
void RunReceiveMachine();
