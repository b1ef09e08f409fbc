// Platform print of the engine log.
#pragma once

extern "C" {
// Level 0 goes to standard error, every other level to standard output; no
// line feed is added. A null text prints nothing.
void ozm_pl_print(int level, const char* text);
}
