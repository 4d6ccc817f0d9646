// The Y command: directory listing with sizes, dates and transfer times.
#pragma once
#include "files/file_names.h"

void ListDirectory();
void FormatFileDate(const FindData* data);
