#pragma once

// Milestones of the start-up and the shutdown that happen outside the
// platform's calls (threads joined, the GL display ended). Nothing is told
// unless a sink is set; the test module sets one that writes them to the
// platform log, so the call journal shows them in order with the calls.
using kwtvTraceSink = void (*)(const char* milestone);

void kwtv_setTraceSink(kwtvTraceSink sink);
void kwtv_trace(const char* milestone);
