/*
 * Creates calendars whose fields are filled once, from the platform's peer if there is one and
 * otherwise from the C library's local time. After that they are plain numbers: time does not
 * advance them, and set() neither checks a value nor carries it into another field.
 */
#include "midp/mid_Calendar.h"

#include <ctime>

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "midp/mid_Peers.h"
#include "midp/mid_Platform.h"

com_ClassInfo* mid_Calendar::getClassInfo() { return com_ClassInfo::define<mid_Calendar, mid_Object>("mid_Calendar"); }

com_ClassInfo* mid_Calendar::getClass() const { return getClassInfo(); }

void mid_Calendar::getInstance(mid_Calendar** out) {
  mid_Calendar* calendar = new mid_Calendar();
  if (calendar != nullptr) {
    mid_Platform* platform = mid_Platform::get();
    mid_CalendarPeer* peer = platform != nullptr ? platform->getCalendarPeer() : nullptr;
    if (peer != nullptr)
      peer->fill(calendar);
    else
      fillFromLocalTime(calendar);
  }
  com_store(out, calendar);
}

void mid_Calendar::fillFromLocalTime(mid_Calendar* calendar) {
  // The platform's local time is used as it is.
  const std::time_t now = std::time(nullptr);
  // localtime_r writes into this local struct, not into a static buffer shared between threads. If
  // it fails, the calendar's fields keep what they held, which is 0 for a new one.
  std::tm local{};
  if (localtime_r(&now, &local) != nullptr) {
    calendar->m_fields[DayOfMonth] = local.tm_mday;
    calendar->m_fields[Month] = local.tm_mon;
    // tm_year counts from 1900, so 125 becomes 2025; tm_mon already starts at 0 for January.
    calendar->m_fields[Year] = local.tm_year + 1900;
    calendar->m_fields[Hour] = local.tm_hour;
    calendar->m_fields[Minute] = local.tm_min;
  }
}

int32_t mid_Calendar::get(int32_t field) const {
  // Negative fields are refused as well: they would index before the array.
  if (field < 0 || field >= FieldCount) {
    // Raising does not leave the function, so the return below is what prevents the access outside
    // the array.
    com_Exception::raiseFormatted(com_Exception::ArrayIndexOutOfBoundsException);
    com_Exception::formatMessage("mid_Calendar::get(): field = %d", field);
    return 0;
  }
  return m_fields[field];
}

void mid_Calendar::set(int32_t field, int32_t value) {
  if (field < 0 || field >= FieldCount) {
    com_Exception::raiseFormatted(com_Exception::ArrayIndexOutOfBoundsException);
    com_Exception::formatMessage("mid_Calendar::set(): field = %d", field);
    return;
  }
  m_fields[field] = value;
}
