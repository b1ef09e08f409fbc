/*
 * Passes each milestone to one process-wide sink, read once per call from an atomic pointer.
 */
#include "kwtvTrace.h"

#include <atomic>

namespace {
std::atomic<kwtvTraceSink> traceSink{nullptr};
}

void kwtv_setTraceSink(kwtvTraceSink sink) { traceSink.store(sink); }

void kwtv_trace(const char* milestone) {
  if (kwtvTraceSink sink = traceSink.load()) sink(milestone);
}
