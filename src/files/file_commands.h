// The W, K and U commands.
#pragma once

void TypeFile();
void DeleteFiles();
void RenameFile();
