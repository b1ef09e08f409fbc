#pragma once

#include <cstddef>
#include <cstdint>

// The platform allocator under the framework heap. It is safe for concurrent
// use. It serves every request, including those made by static initialisers
// before main runs and by static destructors after it returns: the program's
// global operator new ends here, so a refusal there would be fatal.
void* kwtv_platformMalloc(std::size_t size, const char* sourceFile, int32_t line);
void kwtv_platformFree(void* block);
