#pragma once

#include <cstdint>

class mid_String;

// Lenient integer parsing: skips spaces, tabs, carriage returns and line
// feeds, takes an optional sign and the decimal digits up to the first
// non-digit. No digits give 0; nothing is raised and overflow wraps.
int32_t com_atoi(const char* text);
// The string's low bytes parsed as com_atoi does; 0 for null.
int32_t com_parseInt(const mid_String* text);
