// Tells AddressSanitizer and ThreadSanitizer about fibre switches, which
// they cannot see: without it they take the new stack for an overflow of the
// old one. Empty in other builds. Used by fibres.cpp only.
#pragma once

#include "runtime/kernel/fibres.h"

#if defined(__SANITIZE_ADDRESS__)
#define QV_FIBRE_ASAN 1
#elif defined(__SANITIZE_THREAD__)
#define QV_FIBRE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_FIBRE_ASAN 1
#elif __has_feature(thread_sanitizer)
#define QV_FIBRE_TSAN 1
#endif
#endif

#if defined(QV_FIBRE_ASAN)
#include <sanitizer/common_interface_defs.h>
#elif defined(QV_FIBRE_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace k7r {

namespace fibre_sanitizer_detail {
#if defined(QV_FIBRE_ASAN)
// The fibre that made the switch the resumed fibre finishes.
inline thread_local Fibre* switchedFrom = nullptr;

inline void finishSwitch(void* fakeStack) {
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(fakeStack, &bottom, &size);
  Fibre* from = switchedFrom;
  if (from != nullptr && from->stackSize == -1) {
    from->sanitizerStackBottom = bottom;
    from->sanitizerStackSize = size;
  }
}

inline void startSwitch(Fibre* from, Fibre* to, bool fromEnds) {
  switchedFrom = from;
  const void* bottom = to->stackSize == -1 ? to->sanitizerStackBottom : to->stackMemory;
  const size_t size = to->stackSize == -1 ? to->sanitizerStackSize : static_cast<size_t>(to->stackSize);
  __sanitizer_start_switch_fiber(fromEnds ? nullptr : &from->sanitizerContext, bottom, size);
}
#elif defined(QV_FIBRE_TSAN)
inline void switchTo(Fibre* from, Fibre* to) {
  if (from->sanitizerContext == nullptr) from->sanitizerContext = __tsan_get_current_fiber();
  if (to->sanitizerContext == nullptr) to->sanitizerContext = __tsan_create_fiber(0);
  __tsan_switch_to_fiber(to->sanitizerContext, 0);
}
#endif
}  // namespace fibre_sanitizer_detail

inline void fibreSanitizerBeforeSwitch(Fibre* from, Fibre* to) {
#if defined(QV_FIBRE_ASAN)
  fibre_sanitizer_detail::startSwitch(from, to, false);
#elif defined(QV_FIBRE_TSAN)
  fibre_sanitizer_detail::switchTo(from, to);
#else
  (void)from;
  (void)to;
#endif
}

inline void fibreSanitizerAfterSwitch(Fibre* self) {
#if defined(QV_FIBRE_ASAN)
  fibre_sanitizer_detail::finishSwitch(self->sanitizerContext);
#else
  (void)self;
#endif
}

inline void fibreSanitizerOnFirstRun() {
#if defined(QV_FIBRE_ASAN)
  fibre_sanitizer_detail::finishSwitch(nullptr);
#endif
}

// The ending fibre is never resumed: its fake stack goes.
inline void fibreSanitizerBeforeExit(Fibre* self, Fibre* to) {
#if defined(QV_FIBRE_ASAN)
  fibre_sanitizer_detail::startSwitch(self, to, true);
#elif defined(QV_FIBRE_TSAN)
  fibre_sanitizer_detail::switchTo(self, to);
#else
  (void)self;
  (void)to;
#endif
}

// A released fibre's ThreadSanitizer fibre goes with it (never the running
// one's, nor the thread's own).
inline void fibreSanitizerRelease(Fibre* fibre) {
#if defined(QV_FIBRE_TSAN)
  if (fibre->sanitizerContext != nullptr && fibre->stackSize != -1) __tsan_destroy_fiber(fibre->sanitizerContext);
#endif
  (void)fibre;
}

}  // namespace k7r
