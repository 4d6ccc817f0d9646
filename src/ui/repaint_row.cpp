/*
 * Defines the one shared row number, which starts at zero.
 */
#include "ui/repaint_row.h"

int RepaintRow;
