// Prompts and line input shared by every command.
#pragma once

constexpr int kAnswerLength = 80;
extern char AnswerLine[kAnswerLength + 1];

// An answer given in advance (a script's transfer): the next EditLine takes
// it as if typed, and reads no key.
extern const char* PromptAnswer;
// No keyboard (a script without a screen): questions are answered no and
// WaitContinue does not wait.
extern bool PromptsWithoutKeys;

int WaitKey();
void EditLine(char* buffer);
int AskLine(const char* prompt, char* answer);
int AskYesNo(const char* question);
void WaitContinue();
int CheckPause();
// 1 for blank, tab, comma and plus sign.
int IsWordSeparator(int ch);
