// The runtime host's scanf-style engine and its number parsers. The main
// caller is the configuration reader, whose line grammar is written as scan
// formats; it relies on the engine's rules below, not on the C library's.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "runtime/kernel/format_print.h"

namespace k7r {

// Returns the number of conversions that assigned a value; an input that ends
// before the first conversion gives 0, never a negative value.
int scanString(const char* input, const char* format, ...);
// The engine, over a stream of kind 1. Reentrant: every call keeps its own
// work area, so the sound output thread and game threads may scan at once.
int scanWithFormat(FormatStream* stream, const char* format, va_list args);

// Buffers for the allocating forms (%as, %aS, %a[): the runtime routes them
// to its loader heap; until it does, the C library's allocator is used. The
// caller frees the text with the matching free.
struct ScanAllocator {
  void* (*allocate)(uint32_t bytes);
  void* (*reallocate)(void* block, uint32_t bytes);
};
void setScanAllocator(const ScanAllocator* allocator);  // null restores the default

double parseDouble(const char* text, const char** end);
int32_t parseSignedInteger(const char* text, const char** end, int base);
uint32_t parseUnsignedInteger(const char* text, const char** end, int base);
int parseDecimal(const char* text);
int parseDecimalForward(const char* text);

}  // namespace k7r
