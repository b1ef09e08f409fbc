/*
 * Gives the engine its clocks, calendar conversions and sleep on top of the POSIX and C library
 * calls. Calendar calls copy the engine's fixed 32-bit record into a std::tm and, for local time,
 * back again, so callers do not depend on the platform's own layout.
 */
#include "pl_TimeStd.h"

#include <sys/time.h>

#include <cerrno>
#include <ctime>

#include "ozm_Cast.h"

namespace {

std::tm toC(const ozm_pl_tm& r) {
  // The braces zero whatever fields the platform's tm has beyond these nine, so mktime and
  // strftime do not read indeterminate values.
  std::tm t{};
  t.tm_sec = r.sec;
  t.tm_min = r.min;
  t.tm_hour = r.hour;
  t.tm_mday = r.mday;
  t.tm_mon = r.mon;
  t.tm_year = r.year;
  t.tm_wday = r.wday;
  t.tm_yday = r.yday;
  t.tm_isdst = r.isdst;
  return t;
}

void fromC(const std::tm& t, ozm_pl_tm* r) {
  r->sec = t.tm_sec;
  r->min = t.tm_min;
  r->hour = t.tm_hour;
  r->mday = t.tm_mday;
  r->mon = t.tm_mon;
  r->year = t.tm_year;
  r->wday = t.tm_wday;
  r->yday = t.tm_yday;
  r->isdst = t.tm_isdst;
}

}  // namespace

extern "C" {

uint64_t ozm_perf_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

int64_t ozm_pl_time() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

int64_t ozm_pl_mktime(ozm_pl_tm* record) {
  // mktime normalises its argument, but here that is the copy: the caller's record stays as it
  // was.
  std::tm t = toC(*record);
  return int64_t(std::mktime(&t));
}

int ozm_pl_localtime(ozm_pl_tm* out, const int32_t* time) {
  std::time_t t = *time;
  const std::tm* local = std::localtime(&t);
  if (local != nullptr) fromC(*local, out);
  return 0;
}

size_t ozm_pl_strftime(char* buffer, size_t size, const char* format, const ozm_pl_tm* record) {
  std::tm t = toC(*record);
  return std::strftime(buffer, size, format, &t);
}

int ozm_sleep(float seconds) {
  // Fractions of a millisecond are dropped before the split: 2.5 becomes 2500 ms, then 2 s and
  // 500000000 ns, keeping tv_nsec below one second as nanosleep requires.
  uint32_t ms = ozm_saturatingCast<uint32_t>(seconds * 1000.0f);
  timespec ts{};
  ts.tv_sec = time_t(ms / 1000);
  ts.tv_nsec = long(ms % 1000) * 1000000L;
  return nanosleep(&ts, nullptr);
}

}  // extern "C"
