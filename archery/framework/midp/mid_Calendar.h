#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

// Local date and time of day in five fields.
class mid_Calendar : public mid_Object {
 public:
  enum Field : int32_t { DayOfMonth = 0, Month = 1, Year = 2, Hour = 3, Minute = 4 };
  static constexpr int32_t FieldCount = 5;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // A new calendar filled by the platform's calendar peer (from the local
  // time without a platform): month 0 = January, the full year.
  static void getInstance(mid_Calendar** out);
  // The five fields from the local time of this machine.
  static void fillFromLocalTime(mid_Calendar* calendar);

  // A field outside 0 to 4 raises ArrayIndexOutOfBoundsException; get then
  // gives 0 and set changes nothing.
  int32_t get(int32_t field) const;
  void set(int32_t field, int32_t value);

 private:
  int32_t m_fields[FieldCount] = {};
};
