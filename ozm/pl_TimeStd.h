// Clock, calendar and sleep shims.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The C library's calendar record as nine 32-bit fields, in its order.
struct ozm_pl_tm {
  int32_t sec;
  int32_t min;
  int32_t hour;
  int32_t mday;
  int32_t mon;   // 0-11
  int32_t year;  // since 1900
  int32_t wday;
  int32_t yday;
  int32_t isdst;
};

// Monotonic clock in microseconds.
uint64_t ozm_perf_now();
// Wall-clock milliseconds since 1970.
int64_t ozm_pl_time();
int64_t ozm_pl_mktime(ozm_pl_tm* record);
// Uses the C library's shared localtime result: one thread at a time.
int ozm_pl_localtime(ozm_pl_tm* out, const int32_t* time);
// Conversions that need a time-zone name or offset are not supported.
size_t ozm_pl_strftime(char* buffer, size_t size, const char* format, const ozm_pl_tm* record);
// Sleeps once for the whole milliseconds in seconds; the sleep call's result.
int ozm_sleep(float seconds);

}  // extern "C"
