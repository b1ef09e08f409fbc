/*
 * Prints log text through fputs, so percent signs stay literal.
 */
#include "pl_DebugStd.h"

#include <cstdio>

extern "C" void ozm_pl_print(int level, const char* text) {
  if (text == nullptr) return;
  std::fputs(text, level == 0 ? stderr : stdout);
}
