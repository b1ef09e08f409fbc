/*
 * Keeps running figures in which a negative value lowers the total but never the peak.
 */
#include "common/com_HeapStats.h"

void com_HeapStats::reset() { *this = com_HeapStats{}; }

void com_HeapStats::add(int32_t value) {
  ++count;
  if (value < minimum) minimum = value;
  if (value > maximum) maximum = value;
  total += value;
  if (total > peak) peak = total;
}
