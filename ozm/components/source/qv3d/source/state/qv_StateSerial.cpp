#include "qv_StateSerial.h"

#include <atomic>

namespace qv {

uint32_t nextStateSerial() {
  static std::atomic<uint32_t> counter{0};
  uint32_t serial = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  // After a wrap, skip the value that means "none".
  if (serial == 0) serial = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  return serial;
}

}  // namespace qv
