// Prompts and line input shared by every command.
#pragma once

constexpr int kAnswerLength = 80;
extern char AnswerLine[kAnswerLength + 1];

int WaitKey();
void EditLine(char* buffer);
int AskLine(const char* prompt, char* answer);
int AskYesNo(const char* question);
void WaitContinue();
int CheckPause();
// 1 for blank, tab, comma and plus sign.
int IsWordSeparator(int ch);
