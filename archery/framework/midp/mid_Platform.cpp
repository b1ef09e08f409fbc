#include "midp/mid_Platform.h"

namespace {
// Set and cleared on the main thread at start-up and shutdown; read-only in
// between.
mid_Platform* thePlatform = nullptr;
}  // namespace

mid_Platform* mid_Platform::get() { return thePlatform; }

void mid_Platform::set(mid_Platform* platform) { thePlatform = platform; }
