// The KERMIT t and r commands.
#pragma once

void SendFiles();
void ReceiveFiles();
// The receive without its question, into the current directory: the start
// a sender's send-init asks for from the remote's shell.
void ReceiveFilesHere();

// The pieces of the commands: the file list and the two state machines.
void NextFile();
void RunSendMachine();
void RunReceiveMachine();
